// The split-tunnel page's view model: the default mode, the Russian-domains switch, and
// for the direction being edited its application rows and domain chips, with the
// picker and the two dialogs' results turned into rule lists by the settings logic.
// Every change leaves through the actions (the VPN controller's setters), which store it
// and reconnect a live tunnel; the page shows the stored state as it comes back.
#pragma once

#include <QtCore/QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <vector>

#include "features/settings/models/app_picker_model.h"
#include "core/vpn/installed_apps.h"
#include "core/vpn/split_types.h"
#include "features/settings/models/row_list_model.h"

namespace qor::settings {

struct SplitInputs {
  vpn::SplitMode mode = vpn::SplitMode::defaultVpn;
  bool bypassRu = true;
  std::vector<vpn::UrlRule> urlRules;
  std::vector<vpn::AppRule> appRules;
  friend bool operator==(const SplitInputs&, const SplitInputs&) = default;
};

struct SplitActions {
  std::function<void(vpn::SplitMode)> setMode;
  std::function<void(bool)> setBypassRu;
  std::function<void(std::vector<vpn::UrlRule>)> setUrlRules;
  std::function<void(std::vector<vpn::AppRule>)> setAppRules;
  // The installed applications, delivered on the event loop (the scan runs elsewhere).
  std::function<void(std::function<void(std::vector<vpn::InstalledApp>)> done)> loadInstalledApps;
  std::function<void(const QString& text)> showSnack;  // 4 s
};

class SplitTunnelModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the split-tunnel model is made by the app")
  Q_PROPERTY(QString mode READ mode NOTIFY changed)  // "defaultVpn" or "defaultDirect"
  Q_PROPERTY(QString ruSubtitle READ ruSubtitle NOTIFY changed)
  Q_PROPERTY(bool ruChecked READ ruChecked NOTIFY changed)
  Q_PROPERTY(bool ruEnabled READ ruEnabled NOTIFY changed)
  Q_PROPERTY(QString direction READ direction NOTIFY changed)  // "bypass" or "vpn"
  Q_PROPERTY(QString appsSubtitle READ appsSubtitle NOTIFY changed)
  Q_PROPERTY(QString appsEmptyText READ appsEmptyText NOTIFY changed)
  Q_PROPERTY(QString domainsSubtitle READ domainsSubtitle NOTIFY changed)
  // Rows: label, appId, showId.
  Q_PROPERTY(QObject* apps READ apps CONSTANT)
  // Rows: pattern, kind ("exact", "suffix", "regex"), tooltip.
  Q_PROPERTY(QObject* domains READ domains CONSTANT)
  Q_PROPERTY(QString domainError READ domainError NOTIFY changed)
  Q_PROPERTY(bool loadingApps READ loadingApps NOTIFY changed)
  // The open picker, or null.
  Q_PROPERTY(QObject* picker READ picker NOTIFY pickerChanged)
 public:
  explicit SplitTunnelModel(SplitActions actions, QObject* parent = nullptr);
  ~SplitTunnelModel() override;

  void setInputs(SplitInputs inputs);
  const SplitInputs& inputs() const { return inputs_; }

  QString mode() const;
  QString ruSubtitle() const;
  bool ruChecked() const;
  bool ruEnabled() const;
  QString direction() const;
  QString appsSubtitle() const;
  QString appsEmptyText() const;
  QString domainsSubtitle() const;
  RowListModel* apps() { return &apps_; }
  RowListModel* domains() { return &domains_; }
  QString domainError() const { return domainError_; }
  bool loadingApps() const { return loadingApps_; }
  AppPickerModel* picker() const { return picker_.get(); }

  Q_INVOKABLE void setMode(const QString& mode);
  Q_INVOKABLE void setBypassRu(bool on);
  // Only changes which lists are shown.
  Q_INVOKABLE void setDirection(const QString& direction);
  Q_INVOKABLE void removeApp(int row);
  Q_INVOKABLE void removeDomain(int row);
  // The single field: true when the rule was stored (the field clears and keeps focus);
  // otherwise domainError says why.
  Q_INVOKABLE bool addDomain(const QString& text);
  Q_INVOKABLE void clearDomainError();
  // The bulk dialog's text; a blank text does nothing.
  Q_INVOKABLE void addDomainList(const QString& text);
  // The manual dialog's "Добавить": false while the text is blank (the dialog stays),
  // otherwise the name is added (or refused with a snack bar) and true returned.
  Q_INVOKABLE bool submitManualExe(const QString& text);
  // "Добавить приложения": loads the installed applications, then opens the picker.
  Q_INVOKABLE void openPicker();
  // The picker's "Готово" (true) or "Отмена" (false); closes it.
  Q_INVOKABLE void finishPicker(bool accepted);

  vpn::SplitDirection directionValue() const { return direction_; }

 Q_SIGNALS:
  void changed();
  void pickerChanged();

 private:
  void refresh();

  SplitActions actions_;
  SplitInputs inputs_;
  vpn::SplitDirection direction_ = vpn::SplitDirection::bypass;
  QString domainError_;
  bool loadingApps_ = false;
  std::vector<vpn::AppRule> shownApps_;
  std::vector<vpn::UrlRule> shownDomains_;
  RowListModel apps_;
  RowListModel domains_;
  std::unique_ptr<AppPickerModel> picker_;
  vpn::SplitDirection pickerDirection_ = vpn::SplitDirection::bypass;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qor::settings
