#include "app/root/app_root.h"

namespace qor::app {

namespace {

providers::ProvidersOptions providersOptions(const AppRootOptions& options) {
  providers::ProvidersOptions out;
  out.apiBaseUrl = options.apiBaseUrl;
  out.preferencesFile = options.preferencesFile;
  out.preferences = options.preferences;
  out.secureStorageFile = options.secureStorageFile;
  out.machineGuid = options.machineGuid;
  out.updateAgent = options.updateAgent;
  out.vpnBackend = options.vpnBackend;
  out.sleeper = options.sleeper;
  return out;
}

}  // namespace

AppRoot::AppRoot(AppRootOptions options)
    : options_(std::move(options)), providers_(providersOptions(options_)), account_(providers_) {
  // The objects every screen and command shares, in the order they depend on each other.
  // The controllers (VPN, updates, account, redeem, sign-in) follow when first asked for.
  (void)providers_.sessionStoreProvider();
  (void)providers_.deviceFingerprintProvider();
  (void)providers_.apiClientProvider();
  (void)providers_.accountApiClientProvider();
  (void)providers_.meApiProvider();
  (void)providers_.authV2ApiProvider();
  (void)providers_.activatedKeysStoreProvider();
  (void)providers_.sessionControllerProvider();
  (void)providers_.agentClientProvider();
  (void)providers_.diagnosticsReporterProvider();
  (void)providers_.pingControllerProvider();
}

AppRoot::~AppRoot() = default;

const QUrl& AppRoot::apiBaseUrl() const { return providers_.apiBaseUrl(); }
storage::PreferencesStore& AppRoot::preferences() { return *providers_.preferencesStoreProvider(); }
storage::SessionStore& AppRoot::sessionStore() { return *providers_.sessionStoreProvider(); }
health::Sleeper& AppRoot::sleeper() { return *providers_.sleeperProvider(); }

void AppRoot::setRestoredSession(std::optional<storage::PersistedSession> session) {
  const bool restored = session.has_value();
  providers_.setRestoredSession(std::move(session));
  // A restored session's key is unknown until validation asks the server; until then the
  // home screen treats it as usable rather than flashing a "no key" state.
  if (restored && accessBinding().value().status == access::AccessBindingStatus::unbound) {
    accessBinding().set(access::AccessBinding::validating());
  }
}
session::SessionSnapshotNotifier& AppRoot::sessionSnapshot() { return providers_.sessionSnapshotProvider(); }
access::AccessBindingNotifier& AppRoot::accessBinding() { return providers_.accessBindingProvider(); }
session::SessionController& AppRoot::sessionController() { return *providers_.sessionControllerProvider(); }

vpn::VpnController& AppRoot::vpnController() { return *providers_.vpnControllerProvider(); }
vpn::VpnSettingsState& AppRoot::vpnSettings() { return providers_.vpnSettingsProvider(); }
state::Observable<std::optional<vpn::ClashApiEndpoint>>& AppRoot::clashEndpoint() {
  return providers_.clashEndpointProvider();
}
state::Observable<bool>& AppRoot::settingsSwitchInFlight() { return providers_.settingsSwitchInFlightProvider(); }
state::Observable<std::optional<QString>>& AppRoot::settingsWarning() { return providers_.settingsWarningProvider(); }

updates::UpdateCheckController& AppRoot::updateCheck() { return *providers_.updateCheckProvider(); }
updates::UpdateApplyController& AppRoot::updateApply() { return *providers_.updateApplyProvider(); }
client::DiagnosticsReporter& AppRoot::diagnosticsReporter() { return *providers_.diagnosticsReporterProvider(); }
health::PingController& AppRoot::pingController() { return *providers_.pingControllerProvider(); }

account::ProfileController& AppRoot::profileController() { return account_.profileControllerProvider(); }
account::LinkedKeysController& AppRoot::linkedKeysController() { return account_.linkedKeysControllerProvider(); }
account::SessionsController& AppRoot::sessionsController() { return account_.sessionsControllerProvider(); }
account::KeyCatalogController& AppRoot::keyCatalog() { return account_.keyCatalogProvider(); }
account::AccountDeletion& AppRoot::accountDeletion() { return account_.accountDeletionProvider(); }

redeem::RedeemProviders& AppRoot::redeemProviders() {
  if (!redeem_) redeem_ = std::make_unique<redeem::RedeemProviders>(providers_, account_, vpnController());
  return *redeem_;
}
redeem::AccessRedeemController& AppRoot::accessRedeemController() {
  return redeemProviders().accessRedeemControllerProvider();
}
redeem::KeySwitcher& AppRoot::keySwitcher() { return redeemProviders().keySwitcherProvider(); }
redeem::KeyActivationController& AppRoot::keyActivationController() {
  return redeemProviders().keyActivationControllerProvider();
}
redeem::TgOnlyKeyWatcher& AppRoot::tgOnlyKeyWatcher() { return redeemProviders().tgOnlyKeyWatcherProvider(); }

signin::TelegramLoginController& AppRoot::telegramLogin() {
  if (!telegram_) {
    signin::TelegramLoginOptions options;
    options.enroll = signin::meApiEnroller(providers_.meApiProvider());
    options.refreshAccountState = [this] { return refreshAccountState(); };
    telegram_ = std::make_unique<signin::TelegramLoginController>(providers_, std::move(options));
  }
  return *telegram_;
}

signin::OAuthLoginController& AppRoot::oauthLogin() {
  if (!oauth_) {
    oauth_ = std::make_unique<signin::OAuthLoginController>(providers_, [this] { return refreshAccountState(); });
  }
  return *oauth_;
}

// After a sign-in the profile and linked-keys states start afresh.
async::Task<void> AppRoot::refreshAccountState() {
  account_.invalidateProfile();
  account_.invalidateLinkedKeys();
  co_return;
}

}  // namespace qor::app
