// Tells the person, while the window is hidden, that the VPN connected or failed: one
// notification per change of the state's kind, so a second failure in a row says
// nothing new. Each kind has its own notification id, so a newer one replaces the
// older of its kind instead of piling up. The state at start-up is never announced.
//
// When notifications cannot be set up the service stays off; the app is unaffected.
#pragma once

#include <QtCore/QObject>

#include <optional>

#include "core/netlog/network_log.h"
#include "core/vpn/vpn_control.h"
#include "desktop/app_window.h"
#include "desktop/desktop_notifier.h"

namespace qor::desktop {

struct VpnNotification {
  QString title;
  QString body;
  friend bool operator==(const VpnNotification&, const VpnNotification&) = default;
};

// What a change to `state` announces; nothing for the states that are not announced.
std::optional<VpnNotification> vpnNotificationFor(const vpn::VpnState& state);
// The notification id of the state's kind.
int vpnNotificationId(const vpn::VpnState& state);

class VpnNotificationService : public QObject {
  Q_OBJECT
 public:
  struct Parts {
    DesktopNotifier* notifier = nullptr;
    AppWindow* window = nullptr;
    vpn::VpnControl* vpn = nullptr;
    NotificationIdentity identity;
    client::NetworkLog* log = &client::NetworkLog::instance();
  };

  explicit VpnNotificationService(Parts parts, QObject* parent = nullptr);
  ~VpnNotificationService() override;

  // Once; later calls do nothing.
  void init();
  bool started() const { return started_; }

 private:
  void onStateChanged();

  Parts parts_;
  bool started_ = false;
  std::optional<std::size_t> lastKind_;  // the variant index of the last state handled
  QMetaObject::Connection vpnChanged_;
};

}  // namespace qor::desktop
