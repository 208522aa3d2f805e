/*
 * A flat list model. Its roles are numbered from Qt::UserRole + 1 in the order given, and data
 * reads each row map under that role's name.
 */
#include "row_list_model.h"

namespace qor::sheets {

RowListModel::RowListModel(QList<QByteArray> roles, QObject* parent)
    : QAbstractListModel(parent), roles_(std::move(roles)) {}

int RowListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant RowListModel::data(const QModelIndex& index, int role) const {
  // Qt::UserRole + 3 maps to the third name; an unknown role or an out-of-range row gives an
  // invalid QVariant.
  const int column = role - Qt::UserRole - 1;
  if (!index.isValid() || index.row() >= count() || column < 0 || column >= roles_.size()) return {};
  return rows_[index.row()].value(QString::fromLatin1(roles_[column]));
}

QHash<int, QByteArray> RowListModel::roleNames() const {
  QHash<int, QByteArray> names;
  for (int i = 0; i < roles_.size(); ++i) names.insert(Qt::UserRole + 1 + i, roles_[i]);
  return names;
}

void RowListModel::setRows(QList<QVariantMap> rows) {
  // Equal rows skip the reset, so delegates survive a rebuild that brings nothing new; any
  // difference resets the whole model.
  if (rows == rows_) return;
  const bool countChanges = rows.size() != rows_.size();
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
  // countChanged follows the end of the reset, so anything reading count already sees the new
  // rows.
  if (countChanges) Q_EMIT countChanged();
}

QVariant RowListModel::value(int row, const QString& role) const {
  if (row < 0 || row >= count()) return {};
  return rows_[row].value(role);
}

}  // namespace qor::sheets
