// The app's desktop integration in one object: the tray, the VPN notifications and the
// desktop-command bridge over the Qt tray, the app's window and this system's notifier.
// The app builds it once and starts it after its first frame; commands that other
// starts of the app hand over go to handleCommand.
#pragma once

#include <QtCore/QObject>
#include <QtGui/QWindow>

#include <memory>
#include <optional>

#include "core/updates/update_apply_controller.h"
#include "core/updates/update_check_controller.h"
#include "core/vpn/vpn_control.h"
#include "desktop/jump_list_bridge.h"
#include "desktop/qt_app_window.h"
#include "desktop/qt_tray_surface.h"
#include "desktop/tray_controller.h"
#include "desktop/update_watch.h"
#include "desktop/vpn_notification_service.h"

namespace qor::desktop {

struct DesktopIntegrationParts {
  vpn::VpnControl& vpn;
  updates::UpdateCheckController& updateCheck;
  updates::UpdateApplyController& updateApply;
  QWindow* window = nullptr;  // the app's main window
  QString trayIconFile;       // trayIconFile(the executable's folder) in the app
};

class DesktopIntegration : public QObject {
  Q_OBJECT
 public:
  explicit DesktopIntegration(DesktopIntegrationParts parts, QObject* parent = nullptr);
  ~DesktopIntegration() override;

  // Once, after the first frame: the tray icon, the notifications, the command bridge.
  void start();
  // A command another start of the app handed over ("disconnect").
  void handleCommand(const QString& command) { bridge_.deliver(command); }
  // "Выход": disconnects, then closes the window for good.
  void quit();

  bool trayShown() const { return tray_.trayShown(); }
  void setCloseToTray(bool on) { tray_.setCloseToTray(on); }
  // The program that shows the tray icon, once it has been asked (after start).
  const std::optional<QString>& trayHost() const { return trayHost_; }

 Q_SIGNALS:
  // The tray came up (or did not) and, later, its host was found.
  void trayChanged();

 private:
  QtAppWindow window_;
  QtTraySurface traySurface_;
  std::unique_ptr<DesktopNotifier> notifier_;
  UpdateControllersWatch updates_;
  TrayController tray_;
  VpnNotificationService notifications_;
  JumpListBridge bridge_;
  std::optional<QString> trayHost_;
};

}  // namespace qor::desktop
