// A list of rows for a view: each row is a fixed set of named values (the roles), and
// the list is replaced whole when what it shows changes. The settings screens' lists are
// short (rules, installed applications), so a whole reset costs nothing and keeps each
// list a plain function of the state it shows.
#pragma once

#include <QtCore/QAbstractListModel>
#include <QtCore/QList>
#include <QtCore/QVariant>

namespace qor::settings {

class RowListModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)
 public:
  // `roles` names the values of each row, in the order the rows give them.
  explicit RowListModel(QList<QByteArray> roles, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  int count() const { return static_cast<int>(rows_.size()); }
  // Replaces the rows when they differ.
  void setRows(QList<QVariantList> rows);
  const QList<QVariantList>& rows() const { return rows_; }
  // The value of `role` in `row`; invalid outside the list.
  Q_INVOKABLE QVariant value(int row, const QString& role) const;

 Q_SIGNALS:
  void countChanged();

 private:
  QList<QByteArray> roles_;
  QList<QVariantList> rows_;
};

}  // namespace qor::settings
