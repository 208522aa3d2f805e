// The window app as one object: the core's objects (through AppWiring), the shell's
// models and window, the start-up sequence that fills it, and the ways the app ends.
// main builds one; the view tests build one per case on their own folders.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

#include "app/access_feed.h"
#include "app/app_actions.h"
#include "app/clipboard_service.h"
#include "app/app_wiring.h"
#include "app/router.h"
#include "app/settings_feed.h"
#include "app/shell_host.h"
#include "app/snack_bars.h"
#include "app/update_button_model.h"
#include "app/update_reactions.h"
#include "desktop/desktop_integration.h"

namespace qor::app {

struct ClientAppOptions {
  AppWiringOptions wiring;
  boot::BootOptions boot;
  // The external browser; empty: the desktop's.
  std::function<void(const QString& url)> openUrl;
  // Ends the event loop; empty: QCoreApplication::quit.
  std::function<void()> exit;
  // Opens a link the person tapped (the support mail); false when nothing opened it.
  // Called off the event loop. Empty: the desktop's handler.
  std::function<bool(const QString& url)> openLink;
};

class ClientApp : public QObject {
  Q_OBJECT
 public:
  explicit ClientApp(ClientAppOptions options = {}, QObject* parent = nullptr);
  ~ClientApp() override;

  // Runs the start-up; the window shows after its first frame.
  void start();
  // The app goes away ("Выход", the window closed, the session ending): the VPN is
  // disconnected first, within a few seconds at most, then the event loop ends.
  void quit();
  // A command from another start of the app (the desktop entry, the jump list).
  void handleCommand(const QString& command);

  AppWiring& wiring() { return wiring_; }
  Router& router() { return router_; }
  SnackBars& snackBars() { return snackBars_; }
  UpdateButtonModel& updateButton() { return updateButton_; }
  ShellHost& host() { return host_; }
  SettingsFeed& settingsFeed() { return settings_; }
  // The access sheets and the profile tab.
  AccessFeed& access() { return *access_; }
  boot::BootSequence& boot() { return *boot_; }
  // The tray, the notifications and the command bridge; null until the first frame.
  desktop::DesktopIntegration* desktop() { return desktop_.get(); }

 private:
  // After the first frame: the tray, the notifications and the command bridge.
  void startDesktop();

  ClientAppOptions options_;
  AppWiring wiring_;
  Router router_;
  SnackBars snackBars_;
  UpdateButtonModel updateButton_;
  UpdateReactions updateReactions_;
  AppActions actions_;
  ClipboardService clipboard_;
  std::unique_ptr<AccessFeed> access_;
  std::unique_ptr<HomeFeed> home_;
  SettingsFeed settings_;
  ShellHost host_;
  std::unique_ptr<boot::BootSequence> boot_;
  std::unique_ptr<desktop::DesktopIntegration> desktop_;
  QStringList pendingCommands_;
  bool quitting_ = false;
};

}  // namespace qor::app
