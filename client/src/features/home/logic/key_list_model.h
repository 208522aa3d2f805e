// The rows of the home key list for the view: one per listed key, rebuilt whole when
// the catalogue or the activation state changes.
#pragma once

#include <QtCore/QAbstractListModel>
#include <QtCore/QList>

#include "features/home/logic/key_rows.h"

namespace qor::home {

class KeyListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role {
    KeyIdRole = Qt::UserRole + 1,
    TitleRole,
    TitleIsCodeRole,
    SubtitleRole,
    ConnectableRole,
    TapRole,       // "none", "activate", "renew"
    TrailingRole,  // "none", "spinner", "connect", "renew", "revoked"
  };

  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // Replaces the rows when they differ; true when they did.
  bool setRows(QList<KeyRowView> rows);
  const QList<KeyRowView>& rows() const { return rows_; }

 private:
  QList<KeyRowView> rows_;
};

}  // namespace qor::home
