// The root's shared plumbing: stores, API clients, the session and diagnostics, built in
// the constructor in the order they depend on each other.
#include "app/root/app_root.h"

#include "core/api/api_config.h"
#include "core/vpn/app_vpn_context.h"

namespace qor::app {

namespace {

// Chooses the store in this order: a store passed in, then the process-wide store when no file is
// named, then a new store on the named file.
std::shared_ptr<storage::PreferencesStore> preferencesFrom(const AppRootOptions& options) {
  if (options.preferences) return options.preferences;
  // Never a second store on the process's own file: two stores of one file lose writes.
  if (options.preferencesFile.empty()) return storage::PreferencesStore::instance();
  return std::make_shared<storage::PreferencesStore>(options.preferencesFile);
}

std::shared_ptr<storage::SecureStorage> secureStorageFrom(const AppRootOptions& options) {
  // An empty path falls back to the per-user default file. A file-backed store is built either
  // way.
  auto file = options.secureStorageFile.empty() ? storage::FileSecureStorage::defaultPath()
                                                 : options.secureStorageFile;
  return std::make_shared<storage::FileSecureStorage>(file);
}

}  // namespace

// Members are initialised in their declaration order. Each initialiser reads options_ (the
// moved-in member), never the parameter, which is already moved from. The later plumbing is built
// in the body because it needs the base URL filled in and the callbacks that capture this.
AppRoot::AppRoot(AppRootOptions options)
    : options_(std::move(options)),
      preferences_(preferencesFrom(options_)),
      sleeper_(options_.sleeper ? options_.sleeper : health::realSleeper()),
      secure_(secureStorageFrom(options_)),
      sessionStore_(std::make_shared<storage::SessionStore>(secure_, preferences_)),
      fingerprint_(std::make_shared<api::DeviceFingerprint>(preferences_, options_.machineGuid)),
      clock_(std::make_shared<api::ServerClock>()),
      snapshot_(std::make_unique<session::SessionSnapshotNotifier>(std::nullopt)),
      accessBinding_(std::make_unique<access::AccessBindingNotifier>(access::AccessBinding::unbound())) {
  // Filled in before any client below is given options_.apiBaseUrl, so an empty option reaches
  // none of them.
  if (options_.apiBaseUrl.isEmpty()) options_.apiBaseUrl = api::apiBaseUrl();

  api::ApiClientCallbacks callbacks;
  // A wiped session is recorded as an authError diagnostic carrying the reason.
  callbacks.onWiped = [this](const QString& reason) {
    report(client::DiagnosticKind::authError, QStringLiteral("session wiped: %1").arg(reason));
  };
  // Every request that meets a rejected session funnels into onSessionLost(), which guards against
  // running twice.
  callbacks.onSessionLost = [this] { return onSessionLost(); };
  apiClient_ = std::make_shared<api::ApiClient>(sessionStore_, fingerprint_, clock_, std::move(callbacks),
                                                options_.apiBaseUrl);
  // After the account plane is dropped, this client calls back into republishSession().
  accountApiClient_ = std::make_shared<api::AccountApiClient>(
      sessionStore_, fingerprint_, [this] { return republishSession(); }, options_.apiBaseUrl);
  meApi_ = std::make_shared<api::MeApi>(apiClient_);
  authV2Api_ = std::make_shared<api::AuthV2Api>(apiClient_, accountApiClient_);
  activatedKeys_ = std::make_shared<access::ActivatedKeysStore>(preferences_);
  // The session controller publishes through the same snapshot and binding notifiers that the
  // screens watch.
  sessionController_ = std::make_shared<session::SessionController>(sessionStore_, apiClient_, meApi_, authV2Api_,
                                                                    *snapshot_, *accessBinding_);
  agent_ = std::make_shared<client::AgentClient>();

  client::DiagnosticsSources sources;
  sources.sessionStore = sessionStore_;
  sources.meApi = meApi_;
  sources.serverClock = clock_;
  sources.agentLogTail = &client::AgentClient::agentLogTail;
  client::AppVpnContext::Parts vpn{vpn::VpnSettingsStore([prefs = preferences_] { return prefs; }), agent_,
                                   [this]() -> std::optional<QString> {
                                     // The VPN controller exists only once something asked for it.
                                     if (!vpnController_) return std::nullopt;
                                     // The lambda reads vpnController_ each time it is called, so
                                     // a controller built later shows up in diagnostics without
                                     // rewiring.
                                     return vpn::vpnStateTypeName(vpnController_->state().value());
                                   },
                                   {}};
  sources.vpn = std::make_shared<client::AppVpnContext>(std::move(vpn));
  auto upload = std::make_shared<client::DiagnosticsApi>(options_.apiBaseUrl, sessionStore_, fingerprint_);
  reporter_ = std::make_shared<client::DiagnosticsReporter>(std::move(sources), std::move(upload));
  ping_ = std::make_shared<health::PingController>();
}

AppRoot::~AppRoot() = default;

const QUrl& AppRoot::apiBaseUrl() const { return options_.apiBaseUrl; }
storage::PreferencesStore& AppRoot::preferences() { return *preferences_; }
storage::SessionStore& AppRoot::sessionStore() { return *sessionStore_; }
health::Sleeper& AppRoot::sleeper() { return *sleeper_; }

void AppRoot::report(client::DiagnosticKind kind, const QString& detail) {
  // A reporter given in the options takes every report, and reporter_ then receives none, though
  // it is still built.
  if (options_.reportDiagnostic) return options_.reportDiagnostic(kind, detail);
  reporter_->report(kind, detail);
}

// Several requests can meet the same rejected refresh; the sign-out runs once at a time.
async::Task<void> AppRoot::onSessionLost() {
  // A second caller that arrives while the first sign-out is suspended returns at once without
  // waiting for it. For example, with two rejected requests, the first sets the flag and awaits,
  // and the second finds it set and returns.
  if (signingOut_) co_return;
  signingOut_ = true;
  try {
    if (options_.signOutAfterSessionLost) {
      co_await options_.signOutAfterSessionLost();
    } else {
      session::SignOutOptions signOut;
      signOut.skipServerLogout = true;
      (void)co_await sessionController_->signOut(signOut);
    }
  } catch (...) {
    // The flag is cleared before rethrowing, so one failed sign-out does not block every later
    // one.
    signingOut_ = false;
    throw;
  }
  signingOut_ = false;
}

// After the account plane is dropped, screens must see the session without it.
async::Task<void> AppRoot::republishSession() {
  // If the store yields nothing, the snapshot keeps its previous value instead of being cleared.
  auto loaded = co_await sessionStore_->load();
  if (loaded) snapshot_->set(std::move(*loaded));
}

void AppRoot::setRestoredSession(std::optional<storage::PersistedSession> session) {
  const bool restored = session.has_value();
  // The snapshot is set even when the session is empty.
  snapshot_->set(std::move(session));
  // A restored session's key is unknown until validation asks the server; until then the
  // home screen treats it as usable rather than flashing a "no key" state.
  if (restored && accessBinding_->value().status == access::AccessBindingStatus::unbound) {
    accessBinding_->set(access::AccessBinding::validating());
  }
}
session::SessionSnapshotNotifier& AppRoot::sessionSnapshot() { return *snapshot_; }
access::AccessBindingNotifier& AppRoot::accessBinding() { return *accessBinding_; }
session::SessionController& AppRoot::sessionController() { return *sessionController_; }

client::DiagnosticsReporter& AppRoot::diagnosticsReporter() { return *reporter_; }
health::PingController& AppRoot::pingController() { return *ping_; }

boot::BootDeps AppRoot::bootDeps() const {
  // Starts from the shared session parts and adds what only the boot sequence takes.
  auto deps = sessionParts<boot::BootDeps>();
  deps.apiBaseUrl = options_.apiBaseUrl;
  deps.fingerprint = fingerprint_;
  deps.session = sessionController_.get();
  return deps;
}

std::unique_ptr<boot::BootSequence> AppRoot::bootSequence(boot::BootHost& host, client::NetworkLog& log,
                                                          boot::BootOptions options) {
  // Each call builds a new sequence, owned by the caller, over fresh deps.
  return std::make_unique<boot::BootSequence>(bootDeps(), host, log, std::move(options));
}

}  // namespace qor::app
