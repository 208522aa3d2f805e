// The notification-area icon of the app on both systems: its tooltip and VPN toggle
// follow the VPN state, its update item follows the update controllers, clicking it
// brings the window back, and closing the window hides it there instead of ending the
// app. "Выход" in its menu is the one way out: it disconnects first, so the tunnel and
// the kill-switch are released before the app goes.
//
// Without a tray (none on this desktop, or the icon cannot be created) a hidden window
// could not be brought back, so closing the window quits the same way "Выход" does.
//
// Lives on the event loop; it only reads the VPN state and calls the VPN controller.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <chrono>

#include "core/async/task.h"
#include "core/netlog/network_log.h"
#include "core/vpn/vpn_control.h"
#include "desktop/app_window.h"
#include "desktop/tray_surface.h"
#include "desktop/update_watch.h"

namespace qor::desktop {

class TrayController : public QObject {
  Q_OBJECT
 public:
  struct Parts {
    TraySurface* tray = nullptr;
    AppWindow* window = nullptr;
    vpn::VpnControl* vpn = nullptr;
    UpdateWatch* updates = nullptr;
    QString iconFile;  // the tray icon image
    // Some trays take a menu only after the icon has settled.
    std::chrono::milliseconds menuDelay{50};
    client::NetworkLog* log = &client::NetworkLog::instance();
  };

  explicit TrayController(Parts parts, QObject* parent = nullptr);
  ~TrayController() override;

  // Once; later calls do nothing.
  void init();
  // The window manager's close: hides to the tray, or quits when there is no tray or the
  // person chose that closing quits.
  void onWindowClose();
  // Whether closing the window hides it to the tray (the default) or quits.
  void setCloseToTray(bool on) { closeToTray_ = on; }
  bool closeToTray() const { return closeToTray_; }
  // Disconnects (waiting for it), removes the icon and closes the window for good.
  async::Task<void> quit();

  // Whether the icon is shown (false before init, without a tray and after quit).
  bool trayShown() const { return trayShown_; }

 private:
  void buildMenu();
  void onTrayEvent(TrayEvent event);
  void onToggleClicked();
  void onOpenClicked();
  void onUpdateClicked();
  void showAndFocus();
  void refreshVpn();
  void refreshUpdate();
  void closeSubscriptions();
  void removeTray();

  Parts parts_;
  bool started_ = false;
  bool trayShown_ = false;
  bool quitting_ = false;
  bool listening_ = false;  // registered as the window's close listener
  bool closeToTray_ = true;
  TraySurface::ItemId toggleItem_ = -1;
  TraySurface::ItemId openItem_ = -1;
  TraySurface::ItemId updateItem_ = -1;
  TraySurface::ItemId quitItem_ = -1;
  QMetaObject::Connection vpnChanged_;
};

}  // namespace qor::desktop
