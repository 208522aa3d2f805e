// The application picker's state while it is open: the installed applications, the
// search text and the selected ids. The selection survives filtering; "Готово ({n})"
// counts it. The split-tunnel model makes one per opening and reads the selection back.
#pragma once

#include <QtCore/QObject>
#include <QtQml/qqmlregistration.h>

#include <set>
#include <string>
#include <vector>

#include "core/vpn/installed_apps.h"
#include "features/settings/models/row_list_model.h"

namespace qor::settings {

class AppPickerModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the picker is opened by the split-tunnel model")
  Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY changed)
  // Rows: appId, label, iconUrl (a data URL of the PNG, or "" for the generic icon), selected.
  Q_PROPERTY(QObject* apps READ apps CONSTANT)
  Q_PROPERTY(bool empty READ empty CONSTANT)
  Q_PROPERTY(int selectedCount READ selectedCount NOTIFY changed)
  Q_PROPERTY(QString doneText READ doneText NOTIFY changed)
 public:
  AppPickerModel(std::vector<vpn::InstalledApp> installed, std::set<std::string> selected,
                 QObject* parent = nullptr);

  QString search() const { return search_; }
  void setSearch(const QString& search);
  RowListModel* apps() { return &rows_; }
  bool empty() const { return installed_.empty(); }
  int selectedCount() const { return static_cast<int>(selected_.size()); }
  QString doneText() const;

  // Ticks or unticks the application of the shown row `row`.
  Q_INVOKABLE void toggle(int row);
  // Ticks or unticks by id (tests and the accessibility bus name rows by label).
  void setSelected(const std::string& id, bool selected);

  const std::vector<vpn::InstalledApp>& installed() const { return installed_; }
  const std::set<std::string>& selected() const { return selected_; }

 Q_SIGNALS:
  void changed();

 private:
  void refresh();

  std::vector<vpn::InstalledApp> installed_;
  std::set<std::string> selected_;
  QString search_;
  std::vector<vpn::InstalledApp> shown_;
  RowListModel rows_;
};

}  // namespace qor::settings
