/*
 * Builds each shared service of the client lazily and caches it in the container, so every caller
 * of the same provider gets the same instance. Providers call each other for their dependencies;
 * for example, the session store pulls in secure storage and preferences, and the API client pulls
 * in the session store, fingerprint and clock. Cycles, such as the API client's session-lost path
 * needing the session controller that is built from the API client, are broken by callbacks that
 * call a provider only when they run. Several callbacks capture this, so they must not run after
 * the container is destroyed.
 */
#include "core/providers/providers.h"

#include "core/api/api_config.h"
#include "core/vpn/app_vpn_context.h"

namespace qor::providers {

Providers::Providers(ProvidersOptions options) : options_(std::move(options)) {
  // Resolved once here, so every client built below reads the same base URL from options_.
  if (options_.apiBaseUrl.isEmpty()) options_.apiBaseUrl = api::apiBaseUrl();
}

std::shared_ptr<storage::PreferencesStore> Providers::preferencesStoreProvider() {
  // Order of choice: the injected instance, then a store on preferencesFile, then the process-wide
  // instance.
  if (!preferences_) preferences_ = options_.preferences;
  if (!preferences_) {
    preferences_ = options_.preferencesFile.empty()
                       ? storage::PreferencesStore::instance()
                       : std::make_shared<storage::PreferencesStore>(options_.preferencesFile);
  }
  return preferences_;
}

std::shared_ptr<health::Sleeper> Providers::sleeperProvider() {
  // The default sleeper is stored back into options_, so every later call returns that same one.
  if (!options_.sleeper) options_.sleeper = health::realSleeper();
  return options_.sleeper;
}

std::shared_ptr<storage::SecureStorage> Providers::secureStorageProvider() {
  if (!secure_) {
    // An empty path means the storage's own default location.
    auto file = options_.secureStorageFile.empty() ? storage::FileSecureStorage::defaultPath()
                                                   : options_.secureStorageFile;
    secure_ = std::make_shared<storage::FileSecureStorage>(file);
  }
  return secure_;
}

std::shared_ptr<storage::SessionStore> Providers::sessionStoreProvider() {
  if (!sessionStore_) {
    sessionStore_ = std::make_shared<storage::SessionStore>(secureStorageProvider(), preferencesStoreProvider());
  }
  return sessionStore_;
}

std::shared_ptr<api::DeviceFingerprint> Providers::deviceFingerprintProvider() {
  if (!fingerprint_) {
    fingerprint_ = std::make_shared<api::DeviceFingerprint>(preferencesStoreProvider(), options_.machineGuid);
  }
  return fingerprint_;
}

std::shared_ptr<api::ServerClock> Providers::serverClockProvider() {
  if (!clock_) clock_ = std::make_shared<api::ServerClock>();
  return clock_;
}

std::shared_ptr<api::ApiClient> Providers::apiClientProvider() {
  if (!apiClient_) {
    api::ApiClientCallbacks callbacks;
    // Prefers the injected callback, so a test can observe wipes without the real diagnostics
    // reporter and its upload.
    callbacks.onWiped = [this](const QString& reason) {
      const QString detail = QStringLiteral("session wiped: %1").arg(reason);
      if (options_.reportDiagnostic) {
        options_.reportDiagnostic(QStringLiteral("authError"), detail);
      } else {
        diagnosticsReporterProvider()->report(client::DiagnosticKind::authError, detail);
      }
    };
    // Resolves the session controller only when a session is actually lost; asking for it while
    // building the API client would recurse, since the controller is built from this API client.
    callbacks.onSessionLost = [this] { return onSessionLost(); };
    apiClient_ = std::make_shared<api::ApiClient>(sessionStoreProvider(), deviceFingerprintProvider(),
                                                  serverClockProvider(), std::move(callbacks),
                                                  options_.apiBaseUrl);
  }
  return apiClient_;
}

// Several requests can meet the same rejected refresh; the sign-out runs once at a time.
async::Task<void> Providers::onSessionLost() {
  // A caller arriving while a sign-out runs returns at once, without waiting for that sign-out to
  // finish.
  if (signingOut_) co_return;
  signingOut_ = true;
  try {
    if (options_.signOut) {
      co_await options_.signOut();
    } else {
      session::SignOutOptions signOut;
      signOut.skipServerLogout = true;
      (void)co_await sessionControllerProvider()->signOut(signOut);
    }
  } catch (...) {
    // Cleared before rethrowing, so a failed sign-out does not block every later one.
    signingOut_ = false;
    throw;
  }
  signingOut_ = false;
}

std::shared_ptr<api::AccountApiClient> Providers::accountApiClientProvider() {
  if (!accountApiClient_) {
    // Hands over republishSession as a callback, so the account client can refresh what screens
    // see without holding the snapshot itself.
    accountApiClient_ = std::make_shared<api::AccountApiClient>(
        sessionStoreProvider(), deviceFingerprintProvider(), [this] { return republishSession(); },
        options_.apiBaseUrl);
  }
  return accountApiClient_;
}

// After the account plane is dropped, screens must see the session without it.
async::Task<void> Providers::republishSession() {
  auto loaded = co_await sessionStoreProvider()->load();
  // Only a load that yields a session replaces the snapshot; otherwise the snapshot keeps its
  // current value.
  if (loaded) sessionSnapshotProvider().set(std::move(*loaded));
}

std::shared_ptr<api::MeApi> Providers::meApiProvider() {
  if (!meApi_) meApi_ = std::make_shared<api::MeApi>(apiClientProvider());
  return meApi_;
}

std::shared_ptr<api::AuthV2Api> Providers::authV2ApiProvider() {
  if (!authV2Api_) authV2Api_ = std::make_shared<api::AuthV2Api>(apiClientProvider(), accountApiClientProvider());
  return authV2Api_;
}

std::shared_ptr<access::ActivatedKeysStore> Providers::activatedKeysStoreProvider() {
  if (!activatedKeys_) activatedKeys_ = std::make_shared<access::ActivatedKeysStore>(preferencesStoreProvider());
  return activatedKeys_;
}

std::shared_ptr<client::DiagnosticsReporter> Providers::diagnosticsReporterProvider() {
  if (!reporter_) {
    client::DiagnosticsSources sources;
    sources.sessionStore = sessionStoreProvider();
    sources.meApi = meApiProvider();
    sources.serverClock = serverClockProvider();
    // A plain function pointer: the log tail needs no instance of the agent client.
    sources.agentLogTail = &client::AgentClient::agentLogTail;
    // The settings store reaches preferences through a getter bound to the instance resolved at
    // this moment.
    client::AppVpnContext::Parts vpn{vpn::VpnSettingsStore([prefs = preferencesStoreProvider()] { return prefs; }),
                                     agentClientProvider(),
                                     [this]() -> std::optional<QString> {
                                       // Reads vpnController_ without creating it, so building the
                                       // reporter never builds the VPN controller.
                                       if (!vpnController_) return std::nullopt;
                                       return vpn::vpnStateTypeName(vpnController_->state().value());
                                     },
                                     {}};
    sources.vpn = std::make_shared<client::AppVpnContext>(std::move(vpn));
    auto upload = std::make_shared<client::DiagnosticsApi>(options_.apiBaseUrl, sessionStoreProvider(),
                                                           deviceFingerprintProvider());
    reporter_ = std::make_shared<client::DiagnosticsReporter>(std::move(sources), std::move(upload));
  }
  return reporter_;
}

std::shared_ptr<health::PingController> Providers::pingControllerProvider() {
  if (!ping_) ping_ = std::make_shared<health::PingController>();
  return ping_;
}

void Providers::setRestoredSession(std::optional<storage::PersistedSession> session) {
  restored_ = std::move(session);
  // Before the snapshot exists, the session only waits in restored_ to become its first value;
  // afterwards it is pushed so watchers hear it.
  if (snapshot_) snapshot_->set(restored_);
}

session::SessionSnapshotNotifier& Providers::sessionSnapshotProvider() {
  if (!snapshot_) snapshot_ = std::make_unique<session::SessionSnapshotNotifier>(restored_);
  return *snapshot_;
}

// A restored session's key is unknown until validation asks the server; until then the
// home screen treats it as usable rather than flashing a "no key" state.
access::AccessBindingNotifier& Providers::accessBindingProvider() {
  if (!accessBinding_) {
    // restored_ is read only here, at creation: a session restored after the first call leaves the
    // binding as it started.
    accessBinding_ = std::make_unique<access::AccessBindingNotifier>(
        restored_ ? access::AccessBinding::validating() : access::AccessBinding::unbound());
  }
  return *accessBinding_;
}

std::shared_ptr<session::SessionController> Providers::sessionControllerProvider() {
  if (!sessionController_) {
    sessionController_ = std::make_shared<session::SessionController>(
        sessionStoreProvider(), apiClientProvider(), meApiProvider(), authV2ApiProvider(), sessionSnapshotProvider(),
        accessBindingProvider());
  }
  return sessionController_;
}

std::shared_ptr<updates::UpdateCheckController> Providers::updateCheckProvider() {
  if (!updateCheck_) {
    updates::UpdateCheckController::Options options;
    options.apiBaseUrl = options_.apiBaseUrl;
    updateCheck_ = std::make_shared<updates::UpdateCheckController>(std::move(options));
    // Started only on creation, so later calls return the running controller without starting it
    // again.
    updateCheck_->start();
  }
  return updateCheck_;
}

std::shared_ptr<updates::UpdateApplyController> Providers::updateApplyProvider() {
  if (!updateApply_) {
    updates::UpdateApplyController::Options options;
    options.agent = options_.updateAgent;
    // Built on the container's agent client, so updates and the VPN reach the agent through one
    // client.
    if (!options.agent) options.agent = std::make_shared<updates::AgentClientUpdateAgent>(*agentClientProvider());
    options.vpnBackend = options_.vpnBackend;
    // Asked at each start, so the release is whatever is announced at that moment.
    options.availableUpdate = [this]() -> std::optional<updates::LatestUpdate> {
      // Calls updateCheckProvider at each start, which also starts the check if nothing has asked
      // for it yet.
      const auto& available = updateCheckProvider()->state();
      if (!available) return std::nullopt;
      return available->update;
    };
    updateApply_ = std::make_shared<updates::UpdateApplyController>(std::move(options));
  }
  return updateApply_;
}

}  // namespace qor::providers
