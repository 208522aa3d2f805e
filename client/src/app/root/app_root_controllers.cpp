// The root's controllers, each built when first asked for from the plumbing the
// constructor built: the VPN and updates, the account screens' states, the ways onto a
// key, and the sign-ins.
#include "app/root/app_root.h"

#include "core/health/dns_timing_probe.h"
#include "core/health/ping_probe.h"
#include "core/redeem/post_switch_activator.h"

namespace qor::app {

// The callable holds its own shared pointers to the me API and the sleeper, so it does not depend
// on the root's members afterwards. Each call starts a new activation.
std::function<async::Task<bool>()> AppRoot::activateForCurrentKey() {
  return [me = meApi_, sleeper = sleeper_] { return redeem::activateForCurrentKey(*me, *sleeper); };
}

// --- The VPN and updates -------------------------------------------------------------

vpn::VpnSettingsState& AppRoot::vpnSettings() {
  // Built on first use, and the same object is returned to every caller after that.
  if (!vpnSettings_) vpnSettings_ = std::make_unique<vpn::VpnSettingsState>();
  return *vpnSettings_;
}

// The holders are built lazily on their own, separately from the controller. The observables below
// can therefore be watched before the VPN controller exists.
vpn::VpnHolders& AppRoot::vpnHolders() {
  if (!vpnHolders_) vpnHolders_ = std::make_unique<vpn::VpnHolders>();
  return *vpnHolders_;
}
state::Observable<std::optional<vpn::ClashApiEndpoint>>& AppRoot::clashEndpoint() {
  return vpnHolders().clashEndpointProvider;
}
state::Observable<bool>& AppRoot::settingsSwitchInFlight() { return vpnHolders().settingsSwitchInFlightProvider; }
state::Observable<std::optional<QString>>& AppRoot::settingsWarning() { return vpnHolders().settingsWarningProvider; }

vpn::VpnController& AppRoot::vpnController() {
  // Built once. Later calls return the same controller that the diagnostics lambda and the key
  // switcher see.
  if (vpnController_) return *vpnController_;
  vpn::VpnControllerParts parts;
  parts.access = accessBinding_.get();
  parts.meApi = meApi_;
  parts.serverClock = clock_;
  parts.agent = agent_;
  parts.launcher = std::make_shared<vpn::SingboxLauncher>();
  parts.sleeper = sleeper_;
  // Settings and holders come through their lazy accessors, so the controller shares the very
  // objects that the settings screen and the endpoint watchers use.
  parts.settings = &vpnSettings();
  parts.store = vpn::VpnSettingsStore([prefs = preferences_] { return prefs; });
  parts.holders = &vpnHolders();
  parts.activateForCurrentKey = activateForCurrentKey();
  // Reads the snapshot each time it is called, not once at build time.
  parts.hasSession = [this] { return snapshot_->value().has_value(); };
  parts.report = [this](client::DiagnosticKind kind, const QString& detail) { report(kind, detail); };
  auto probe = std::make_shared<health::PingProbe>();
  // Each probe is kept alive by the lambda that captures it, for as long as the controller holds
  // the callable.
  parts.ping = [probe](int samples) { return probe->measure(samples); };
  auto dns = std::make_shared<health::DnsTimingProbe>();
  parts.dnsTiming = [dns] { return dns->measure(); };
  vpnController_ = std::make_shared<vpn::VpnController>(std::move(parts));
  return *vpnController_;
}

// The check starts (first poll, stream, periodic poll) when first asked for.
updates::UpdateCheckController& AppRoot::updateCheck() {
  // The check is built and started only once; every later call returns the running controller.
  if (!updateCheck_) {
    updates::UpdateCheckController::Options options;
    options.apiBaseUrl = options_.apiBaseUrl;
    updateCheck_ = std::make_shared<updates::UpdateCheckController>(std::move(options));
    updateCheck_->start();
  }
  return *updateCheck_;
}

updates::UpdateApplyController& AppRoot::updateApply() {
  if (!updateApply_) {
    updates::UpdateApplyController::Options options;
    options.agent = options_.updateAgent;
    // The default agent is built over *agent_. agent_ is declared before updateApply_, so it is
    // destroyed after the controller that uses it.
    if (!options.agent) options.agent = std::make_shared<updates::AgentClientUpdateAgent>(*agent_);
    options.vpnBackend = options_.vpnBackend;
    // Asked at each start, so the release is whatever is announced at that moment.
    options.availableUpdate = [this]() -> std::optional<updates::LatestUpdate> {
      // Calling updateCheck() here builds and starts the check if nothing has asked for it yet.
      const auto& available = updateCheck().state();
      // With no announced state, no update is offered.
      if (!available) return std::nullopt;
      return available->update;
    };
    updateApply_ = std::make_shared<updates::UpdateApplyController>(std::move(options));
  }
  return *updateApply_;
}

// --- The account screens' states -----------------------------------------------------

account::ProfileController& AppRoot::profileController() {
  if (!profile_) {
    // An activator given in the options takes precedence over enrolment on the current key.
    auto activator = options_.postSwitchActivator ? options_.postSwitchActivator : activateForCurrentKey();
    profile_ = std::make_unique<account::ProfileController>(meApi_, *snapshot_, *accessBinding_, std::move(activator));
  }
  return *profile_;
}

account::LinkedKeysController& AppRoot::linkedKeysController() {
  if (!linkedKeys_) {
    linkedKeys_ = std::make_unique<account::LinkedKeysController>(meApi_, authV2Api_, *snapshot_, *accessBinding_);
  }
  return *linkedKeys_;
}

account::SessionsController& AppRoot::sessionsController() {
  if (!sessions_) sessions_ = std::make_unique<account::SessionsController>(meApi_, *snapshot_);
  return *sessions_;
}

account::KeyCatalogController& AppRoot::keyCatalog() {
  if (!catalog_) {
    // Building the catalog builds the linked-keys controller first, if needed, and shares it with
    // the account screens.
    catalog_ = std::make_unique<account::KeyCatalogController>(activatedKeys_, linkedKeysController(), *snapshot_,
                                                               *accessBinding_);
  }
  return *catalog_;
}

account::AccountDeletion& AppRoot::accountDeletion() {
  if (!deletion_) {
    account::AccountDeletionSteps steps = options_.deletionSteps;
    // Only steps left empty in the options are filled. The default disconnect builds the VPN
    // controller only when the step runs.
    if (!steps.disconnectVpn) steps.disconnectVpn = [this] { return vpnController().disconnect(); };
    if (!steps.signOut) {
      // The sign-out result is discarded; the deletion only waits for it to finish.
      steps.signOut = [this]() -> async::Task<void> { (void)co_await sessionController_->signOut(); };
    }
    deletion_ = std::make_unique<account::AccountDeletion>(meApi_, authV2Api_, *snapshot_, std::move(steps));
  }
  return *deletion_;
}

void AppRoot::invalidateProfile() {
  // A controller that has never been asked for is not built just to be refreshed. The task is
  // spawned on the controller itself.
  if (profile_) async::spawn(profile_.get(), profile_->refresh());
}

void AppRoot::invalidateLinkedKeys() {
  if (linkedKeys_) async::spawn(linkedKeys_.get(), linkedKeys_->refresh());
}

// --- The ways onto a key ---------------------------------------------------------------

redeem::AccessRedeemDeps AppRoot::accessRedeemDeps() const {
  auto deps = sessionParts<redeem::AccessRedeemDeps>();
  // Each call makes a fresh access API client, so a caller's own redeem controller does not share
  // one with the root's.
  deps.access = std::make_shared<redeem::AccessApiClient>(options_.apiBaseUrl);
  deps.apiClient = apiClient_;
  deps.sleeper = sleeper_;
  return deps;
}

redeem::AccessRedeemController& AppRoot::accessRedeemController() {
  if (!redeem_) redeem_ = std::make_unique<redeem::AccessRedeemController>(accessRedeemDeps());
  return *redeem_;
}

redeem::KeySwitcher& AppRoot::keySwitcher() {
  if (!switcher_) {
    auto deps = sessionParts<redeem::KeySwitchDeps>();
    // Building the switcher also builds the VPN controller.
    deps.vpn = &vpnController();
    deps.activate = activateForCurrentKey();
    // The catalog is built if needed when a refresh is asked for, and the refresh task is spawned
    // on the switcher.
    deps.refreshCatalog = [this] { async::spawn(switcher_.get(), keyCatalog().refresh()); };
    deps.invalidateProfile = [this] { invalidateProfile(); };
    deps.sleeper = sleeper_;
    switcher_ = std::make_unique<redeem::KeySwitcher>(std::move(deps));
  }
  return *switcher_;
}

redeem::KeyActivationController& AppRoot::keyActivationController() {
  if (!activation_) {
    // Building activation also builds the root's redeem controller, which the two then share.
    activation_ = std::make_unique<redeem::KeyActivationController>(accessRedeemController(), *fingerprint_);
  }
  return *activation_;
}

redeem::TgOnlyKeyWatcher& AppRoot::tgOnlyKeyWatcher() {
  if (!watcher_) {
    // Starts from the shared session parts; the watcher gets the v2 API and invalidation hooks
    // that only refresh controllers already built.
    auto deps = sessionParts<redeem::TgOnlyKeyWatcherDeps>();
    deps.v2 = authV2Api_;
    deps.activate = activateForCurrentKey();
    deps.invalidateProfile = [this] { invalidateProfile(); };
    deps.invalidateLinkedKeys = [this] { invalidateLinkedKeys(); };
    watcher_ = std::make_unique<redeem::TgOnlyKeyWatcher>(std::move(deps));
  }
  return *watcher_;
}

// --- The sign-ins ------------------------------------------------------------------------

// After a sign-in the profile and linked-keys states start afresh.
async::Task<void> AppRoot::refreshAccountState() {
  // Both invalidations only spawn their refreshes. This coroutine finishes without waiting for
  // either of them.
  invalidateProfile();
  invalidateLinkedKeys();
  co_return;
}

signin::TelegramLoginDeps AppRoot::telegramLoginDeps() {
  auto deps = sessionParts<signin::TelegramLoginDeps>();
  deps.apiBaseUrl = options_.apiBaseUrl;
  deps.session = sessionController_.get();
  deps.fingerprint = fingerprint_;
  deps.report = [this](client::DiagnosticKind kind, const QString& detail) { report(kind, detail); };
  return deps;
}

signin::TelegramLoginController& AppRoot::telegramLogin() {
  if (!telegram_) {
    signin::TelegramLoginOptions options;
    // Enrolment after a Telegram sign-in goes through the root's me API.
    options.enroll = signin::meApiEnroller(meApi_);
    options.refreshAccountState = [this] { return refreshAccountState(); };
    telegram_ = std::make_unique<signin::TelegramLoginController>(telegramLoginDeps(), std::move(options));
  }
  return *telegram_;
}

signin::OAuthLoginDeps AppRoot::oauthLoginDeps() {
  signin::OAuthLoginDeps deps;
  deps.store = sessionStore_;
  deps.snapshot = snapshot_.get();
  deps.session = sessionController_.get();
  deps.refreshAccountState = [this] { return refreshAccountState(); };
  return deps;
}

signin::OAuthLoginController& AppRoot::oauthLogin() {
  // Built on first use; every OAuth wait below stores through this one controller.
  if (!oauth_) oauth_ = std::make_unique<signin::OAuthLoginController>(oauthLoginDeps());
  return *oauth_;
}

signin::OAuthWaitDeps AppRoot::oauthWaitDeps() const {
  signin::OAuthWaitDeps deps;
  deps.apiBaseUrl = options_.apiBaseUrl;
  deps.fingerprint = fingerprint_;
  deps.session = sessionController_.get();
  deps.snapshot = snapshot_.get();
  return deps;
}

std::unique_ptr<signin::OAuthLoginWait> AppRoot::oauthLoginWait(QString providerId, signin::OAuthWaitOptions options) {
  // Each call makes a new wait that the caller owns. All waits share oauthLogin(), which is built
  // here if needed.
  return std::make_unique<signin::OAuthLoginWait>(oauthWaitDeps(), oauthLogin(), std::move(providerId),
                                                  std::move(options));
}

}  // namespace qor::app
