#include "app/app_wiring.h"

#include "core/providers/providers.h"

namespace qor::app {

struct AppWiring::Core {
  explicit Core(providers::ProvidersOptions options) : providers(std::move(options)) {}
  providers::Providers providers;
};

namespace {

providers::ProvidersOptions providersOptions(const AppWiringOptions& options) {
  providers::ProvidersOptions out;
  out.apiBaseUrl = options.apiBaseUrl;
  out.preferencesFile = options.preferencesFile;
  out.secureStorageFile = options.secureStorageFile;
  out.updateAgent = options.updateAgent;
  return out;
}

}  // namespace

AppWiring::AppWiring(AppWiringOptions options, QObject* parent)
    : QObject(parent), core_(std::make_unique<Core>(providersOptions(options))) {
  auto& snapshot = core_->providers.sessionSnapshotProvider();
  connect(&snapshot, &providers::SessionSnapshotNotifier::changed, this,
          [this, &snapshot] { Q_EMIT sessionChanged(snapshot.value().has_value()); });
}

AppWiring::~AppWiring() = default;

std::unique_ptr<boot::BootSequence> AppWiring::bootSequence(boot::BootHost& host, boot::BootOptions options) {
  return std::make_unique<boot::BootSequence>(core_->providers, host, client::NetworkLog::instance(),
                                              std::move(options));
}

std::unique_ptr<HomeFeed> AppWiring::homeFeed(HomeShell shell) {
  return std::make_unique<HomeFeed>(core_->providers, std::move(shell));
}

updates::UpdateCheckController& AppWiring::updateCheck() { return *core_->providers.updateCheckProvider(); }
updates::UpdateApplyController& AppWiring::updateApply() { return *core_->providers.updateApplyProvider(); }

bool AppWiring::hasSession() const {
  return core_->providers.sessionSnapshotProvider().value().has_value();
}

bool AppWiring::vpnConnected() const {
  return std::holds_alternative<vpn::VpnConnected>(core_->providers.vpnControllerProvider()->state().value());
}

void AppWiring::hydrateVpnSettings() { core_->providers.vpnControllerProvider()->hydrateSettings(); }

void AppWiring::disconnectVpn(std::function<void(bool)> done) {
  auto controller = core_->providers.vpnControllerProvider();
  async::spawn(this, controller->disconnect(), [controller, done = std::move(done)] {
    if (done) done(!std::holds_alternative<vpn::VpnError>(controller->state().value()));
  });
}

async::Task<Status> AppWiring::signOut() {
  co_return co_await core_->providers.sessionControllerProvider()->signOut();
}

void AppWiring::report(client::DiagnosticKind kind, const QString& detail) {
  core_->providers.diagnosticsReporterProvider()->report(kind, detail);
}

}  // namespace qor::app
