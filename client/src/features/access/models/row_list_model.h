// Rows of plain values for a list the view repeats (key cards, device rows, key tiles):
// each row is a map from role name to value, the role names fixed when the model is
// made. The rows are replaced whole, and only when they differ, so a view keeps its
// delegates while nothing changed.
#pragma once

#include <QtCore/QAbstractListModel>
#include <QtCore/QList>
#include <QtCore/QVariantMap>

namespace qor::sheets {

class RowListModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)
 public:
  explicit RowListModel(QList<QByteArray> roles, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  void setRows(QList<QVariantMap> rows);
  const QList<QVariantMap>& rows() const { return rows_; }
  int count() const { return static_cast<int>(rows_.size()); }
  // The row's value of a role, for tests and for what a tap on a row does.
  Q_INVOKABLE QVariant value(int row, const QString& role) const;

 Q_SIGNALS:
  void countChanged();

 private:
  QList<QByteArray> roles_;
  QList<QVariantMap> rows_;
};

}  // namespace qor::sheets
