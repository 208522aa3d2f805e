// The app's reach into the core: the one place that builds the core's objects for the
// window and hands the shell what it uses. Everything else in the app takes these
// collaborators in its constructor.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QUrl>

#include <filesystem>
#include <functional>
#include <memory>

#include "app/access_feed.h"
#include "app/home_feed.h"
#include "app/root/app_root.h"
#include "core/boot/boot_sequence.h"
#include "core/diagnostics/diagnostic_kind.h"
#include "core/updates/update_apply_controller.h"
#include "core/updates/update_check_controller.h"
#include "core/vpn/vpn_controller.h"

namespace qor::app {

// What a start may point elsewhere (the stand-ins of tests and the demo): the root's own options.
using AppWiringOptions = AppRootOptions;

class AppWiring : public QObject {
  Q_OBJECT
 public:
  explicit AppWiring(AppWiringOptions options = {}, QObject* parent = nullptr);
  ~AppWiring() override;

  // The start-up sequence of the core, run against the shell.
  std::unique_ptr<boot::BootSequence> bootSequence(boot::BootHost& host, boot::BootOptions options);

  // The home tab's view model, fed from the core, with what the shell does for it.
  std::unique_ptr<HomeFeed> homeFeed(HomeShell shell);
  // The access sheets and the profile tab, fed from the core.
  std::unique_ptr<AccessFeed> accessFeed(AccessShell shell);

  // The composition root, for the feeds of the screens.
  AppRoot& root();
  updates::UpdateCheckController& updateCheck();
  vpn::VpnController& vpn();
  updates::UpdateApplyController& updateApply();
  bool hasSession() const;
  bool vpnConnected() const;
  // Loads the stored VPN settings into the controller (after the first frame).
  void hydrateVpnSettings();
  // Disconnects the VPN, whatever the caller: the app going away, the jump list.
  void disconnectVpn(std::function<void(bool ok)> done = {});
  void report(client::DiagnosticKind kind, const QString& detail);
  // Signs this device out (server logout, then the stored session wiped); the router
  // follows through sessionChanged.
  async::Task<Status> signOut();

 Q_SIGNALS:
  // The stored session appeared or went away.
  void sessionChanged(bool hasSession);

 private:
  struct Core;
  std::unique_ptr<Core> core_;
};

}  // namespace qor::app
