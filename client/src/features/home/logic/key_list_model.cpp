/*
 * Exposes the home key rows to the view as a flat list model, naming the tap and trailing enums as
 * strings. setRows is the only writer and chooses between an in-place update and a full reset.
 */
#include "features/home/logic/key_list_model.h"

namespace qor::home {

int KeyListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant KeyListModel::data(const QModelIndex& index, int role) const {
  // An index outside the rows yields an empty QVariant.
  if (!index.isValid() || index.row() < 0 || index.row() >= rows_.size()) return {};
  const KeyRowView& row = rows_.at(index.row());
  switch (role) {
    case KeyIdRole: return row.accessKeyId;
    case Qt::DisplayRole:
    case TitleRole: return row.title;
    case TitleIsCodeRole: return row.titleIsCode;
    case SubtitleRole: return row.subtitle;
    case ConnectableRole: return row.connectable;
    case TapRole: return keyRowTapName(row.tap);
    case TrailingRole: return keyRowTrailingName(row.trailing);
    default: return {};
  }
}

QHash<int, QByteArray> KeyListModel::roleNames() const {
  return {{KeyIdRole, "keyId"},          {TitleRole, "title"},           {TitleIsCodeRole, "titleIsCode"},
          {SubtitleRole, "subtitle"},    {ConnectableRole, "connectable"}, {TapRole, "tap"},
          {TrailingRole, "trailing"}};
}

bool KeyListModel::setRows(QList<KeyRowView> rows) {
  // Equal rows change nothing and emit no signal.
  if (rows == rows_) return false;
  // The same count with the same ids in order keeps the view's delegates. Any other difference
  // resets the whole list.
  if (rows.size() == rows_.size()) {
    // Same keys in the same places: change the rows in place so the view keeps its items.
    bool sameKeys = true;
    for (qsizetype i = 0; i < rows.size() && sameKeys; ++i) sameKeys = rows[i].accessKeyId == rows_[i].accessKeyId;
    if (sameKeys) {
      rows_ = std::move(rows);
      // The list is never empty here: two empty lists would have compared equal above, so
      // index(size - 1) is a real row.
      Q_EMIT dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1));
      return true;
    }
  }
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
  return true;
}

}  // namespace qor::home
