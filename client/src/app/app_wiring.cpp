/*
 * Owns the composition root inside a heap-held Core and hands out the root's controllers, plus the
 * feeds and boot sequence built on it. The constructor relays each change of the session snapshot
 * as sessionChanged, carrying whether a session is now stored. The access feed keeps a reference
 * to the root, so it must not outlive this object. The VPN and session helpers here only forward
 * to the root's controllers and read their states.
 */
#include "app/app_wiring.h"

namespace qor::app {

// Holding the root behind a unique_ptr keeps its address fixed for as long as this object lives,
// which the references handed out rely on.
struct AppWiring::Core {
  explicit Core(AppRootOptions options) : root(std::move(options)) {}
  AppRoot root;
};

AppWiring::AppWiring(AppWiringOptions options, QObject* parent)
    : QObject(parent), core_(std::make_unique<Core>(std::move(options))) {
  auto& snapshot = core_->root.sessionSnapshot();
  connect(&snapshot, &session::SessionSnapshotNotifier::changed, this,
          [this, &snapshot] { Q_EMIT sessionChanged(snapshot.value().has_value()); });
}

AppWiring::~AppWiring() = default;

std::unique_ptr<boot::BootSequence> AppWiring::bootSequence(boot::BootHost& host, boot::BootOptions options) {
  // The boot sequence always logs to the process-wide network log.
  return core_->root.bootSequence(host, client::NetworkLog::instance(), std::move(options));
}

std::unique_ptr<HomeFeed> AppWiring::homeFeed(HomeShell shell) {
  return std::make_unique<HomeFeed>(core_->root, std::move(shell));
}

AppRoot& AppWiring::root() { return core_->root; }
std::unique_ptr<AccessFeed> AppWiring::accessFeed(AccessShell shell) {
  return std::make_unique<AccessFeed>(core_->root, std::move(shell));
}

updates::UpdateCheckController& AppWiring::updateCheck() { return core_->root.updateCheck(); }
updates::UpdateApplyController& AppWiring::updateApply() { return core_->root.updateApply(); }
vpn::VpnController& AppWiring::vpn() { return core_->root.vpnController(); }

bool AppWiring::hasSession() const {
  return core_->root.sessionSnapshot().value().has_value();
}

bool AppWiring::vpnConnected() const {
  // Only the VpnConnected alternative counts as connected; every other alternative reads as false.
  return std::holds_alternative<vpn::VpnConnected>(core_->root.vpnController().state().value());
}

void AppWiring::hydrateVpnSettings() { core_->root.vpnController().hydrateSettings(); }

void AppWiring::disconnectVpn(std::function<void(bool)> done) {
  vpn::VpnController* controller = &core_->root.vpnController();
  // The completion captures the controller rather than this. It reports success unless the
  // controller's state is VpnError once the disconnect finishes.
  async::spawn(this, controller->disconnect(), [controller, done = std::move(done)] {
    if (done) done(!std::holds_alternative<vpn::VpnError>(controller->state().value()));
  });
}

async::Task<Status> AppWiring::signOut() {
  co_return co_await core_->root.sessionController().signOut();
}

void AppWiring::report(client::DiagnosticKind kind, const QString& detail) {
  core_->root.diagnosticsReporter().report(kind, detail);
}

}  // namespace qor::app
