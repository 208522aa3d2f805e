// The settings tab's and the split-tunnel page's view models fed from the core: the VPN
// settings holders, the transport switch in flight, the autostart entry, the tray's
// state and the support address flow in; the screens' taps go out to the VPN
// controller's setters (which store and reconnect), the autostart entry, the tray and
// the mail link. It also shows the settings warning once as a snack bar and clears it.
// It lives as long as the app.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>

#include "features/settings/models/settings_model.h"
#include "features/settings/models/split_tunnel_model.h"

namespace qor::app {

class AppRoot;

// The preferences key of "Сворачивать в трей при закрытии" (a boolean, true when absent).
inline constexpr const char* kCloseToTrayKey = "qor.desktop.close_to_tray";
// The support address: QOR_SUPPORT_EMAIL when it holds an address, else this one.
inline constexpr char kDefaultSupportEmail[] = "support@qor-vpn.com";
QString supportEmailAddress();

// What the settings screens ask of the shell and the desktop.
struct SettingsShell {
  std::function<void()> openSplitTunnel;
  std::function<void(const QString& text)> showSnack;  // 4 s
  std::function<void()> clearSnacks;
  // Opens a link in the desktop's handler; false when nothing opened it. Runs off the
  // event loop (the desktop's helper may take a moment).
  std::function<bool(const QString& url)> openLink;
  // The executable the autostart entry starts.
  QString executable;
};

// What the tray tells the settings: shown or not, its host, and the close choice.
struct TrayFacts {
  bool shown = false;
  std::optional<QString> host;
};

class SettingsFeed : public QObject {
  Q_OBJECT
 public:
  SettingsFeed(AppRoot& core, SettingsShell shell, QObject* parent = nullptr);
  ~SettingsFeed() override;

  settings::SettingsModel& settings() { return *settings_; }
  settings::SplitTunnelModel& splitTunnel() { return *split_; }

  // The person's choice of hiding to the tray, as stored.
  bool closeToTray() const;
  void setTray(TrayFacts facts);

 Q_SIGNALS:
  // The person changed "Сворачивать в трей при закрытии".
  void closeToTrayChanged(bool on);

 private:
  void refresh();
  void onWarning();
  void setLaunchAtLogin(bool on);
  void setCloseToTray(bool on);
  void openSupport();
  void loadInstalledApps(std::function<void(std::vector<vpn::InstalledApp>)> done);

  AppRoot& core_;
  SettingsShell shell_;
  TrayFacts tray_;
  bool launchAtLogin_ = false;
  std::unique_ptr<settings::SettingsModel> settings_;
  std::unique_ptr<settings::SplitTunnelModel> split_;
};

}  // namespace qor::app
