// The app-wide container of state holders. Each holder is created on first use and
// lives as long as the container; the composition root (the app's main, or a test)
// builds one container and hands it down.
//
// Collaborators that belong to later features (the diagnostics reporter, the sign-out)
// are injected as callbacks, so this container does not depend on them.
#pragma once

#include <QtCore/QUrl>

#include <functional>
#include <memory>
#include <optional>

#include "core/access/access_binding_notifier.h"
#include "core/access/activated_keys_store.h"
#include "core/api/account_api_client.h"
#include "core/api/api_client.h"
#include "core/api/auth_v2_api.h"
#include "core/api/device_fingerprint.h"
#include "core/api/me_api.h"
#include "core/api/server_clock.h"
#include "core/diagnostics/diagnostics_reporter.h"
#include "core/health/ping_controller.h"
#include "core/health/sleeper.h"
#include "core/session/session_snapshot.h"
#include "core/session/session_controller.h"
#include "core/storage/preferences_store.h"
#include "core/storage/secure_storage.h"
#include "core/storage/session_store.h"
#include "core/updates/update_apply_controller.h"
#include "core/updates/update_check_controller.h"
#include "core/vpn/vpn_controller.h"

namespace qor::providers {

struct ProvidersOptions {
  QUrl apiBaseUrl;  // empty: api::apiBaseUrl()
  std::filesystem::path preferencesFile;  // empty: the per-user default
  std::filesystem::path secureStorageFile;  // empty: the per-user default
  api::DeviceFingerprint::MachineGuidSource machineGuid;  // empty: the platform layer
  // DiagnosticsReporter.report(kind, detail); failures are the reporter's own business.
  // Empty: the container's own diagnosticsReporterProvider().
  std::function<void(const QString& kind, const QString& detail)> reportDiagnostic;
  // The sign-out with the server logout skipped; empty: the session controller's.
  std::function<async::Task<void>()> signOut;
  // The agent the update controller hands packages to; empty: the agent over its pipe.
  std::shared_ptr<updates::UpdateAgent> updateAgent;
  // Which backend runs the VPN (the VPN settings); empty: the agent.
  std::function<vpn::VpnBackend()> vpnBackend;
  // The process-wide instances, passed in by the composition root. Empty: the preferences
  // of `preferencesFile` or else PreferencesStore::instance(), and the real sleeper.
  std::shared_ptr<storage::PreferencesStore> preferences;
  std::shared_ptr<health::Sleeper> sleeper;
};

class Providers {
 public:
  explicit Providers(ProvidersOptions options = {});
  Providers(const Providers&) = delete;
  Providers& operator=(const Providers&) = delete;

  std::shared_ptr<storage::PreferencesStore> preferencesStoreProvider();
  std::shared_ptr<health::Sleeper> sleeperProvider();
  std::shared_ptr<storage::SecureStorage> secureStorageProvider();
  std::shared_ptr<storage::SessionStore> sessionStoreProvider();
  std::shared_ptr<api::DeviceFingerprint> deviceFingerprintProvider();
  std::shared_ptr<api::ServerClock> serverClockProvider();
  std::shared_ptr<api::ApiClient> apiClientProvider();
  std::shared_ptr<api::AccountApiClient> accountApiClientProvider();
  std::shared_ptr<api::MeApi> meApiProvider();
  std::shared_ptr<api::AuthV2Api> authV2ApiProvider();
  std::shared_ptr<access::ActivatedKeysStore> activatedKeysStoreProvider();
  // The app's diagnostics reporter, uploading to the API base URL. Its VPN context has
  // no connection state until the VPN controller's holder supplies one.
  std::shared_ptr<client::DiagnosticsReporter> diagnosticsReporterProvider();
  // The home screen's on-demand ping, on the configured targets.
  std::shared_ptr<health::PingController> pingControllerProvider();

  // Start-up supplies the session it restored before anything watches the snapshot.
  void setRestoredSession(std::optional<storage::PersistedSession> session);
  const std::optional<storage::PersistedSession>& restoredSessionProvider() const { return restored_; }
  session::SessionSnapshotNotifier& sessionSnapshotProvider();
  // Starts as `validating` when a session was restored before first use, else `unbound`.
  access::AccessBindingNotifier& accessBindingProvider();
  // The one SessionController of the app.
  std::shared_ptr<session::SessionController> sessionControllerProvider();
  const QUrl& apiBaseUrl() const { return options_.apiBaseUrl; }

  // Release announcements; the check starts (first poll, stream, periodic poll) on first use.
  std::shared_ptr<updates::UpdateCheckController> updateCheckProvider();
  // The update in progress, for the release the check controller has announced.
  std::shared_ptr<updates::UpdateApplyController> updateApplyProvider();
  // The VPN side (providers_vpn.cpp). The agent client is shared by the controller and
  // the diagnostics report; the settings holders start with their initial values until
  // the controller's hydrateSettings loads the stored ones.
  std::shared_ptr<client::AgentClient> agentClientProvider();
  vpn::VpnSettingsState& vpnSettingsProvider();
  state::Observable<std::optional<vpn::ClashApiEndpoint>>& clashEndpointProvider();
  state::Observable<bool>& settingsSwitchInFlightProvider();
  state::Observable<std::optional<QString>>& settingsWarningProvider();
  // The one VpnController of the app; its 403 recovery activates the current key.
  std::shared_ptr<vpn::VpnController> vpnControllerProvider();
  // Enrols this device on the current key and waits until its VPN profile is ready
  // (true) or gives up (false): the VPN controller's 403 recovery, the profile check
  // and the key switch all use it.
  std::function<async::Task<bool>()> activateForCurrentKeyProvider();

 private:
  async::Task<void> onSessionLost();
  async::Task<void> republishSession();

  ProvidersOptions options_;
  std::shared_ptr<storage::PreferencesStore> preferences_;
  std::shared_ptr<storage::SecureStorage> secure_;
  std::shared_ptr<storage::SessionStore> sessionStore_;
  std::shared_ptr<api::DeviceFingerprint> fingerprint_;
  std::shared_ptr<api::ServerClock> clock_;
  std::shared_ptr<api::ApiClient> apiClient_;
  std::shared_ptr<api::AccountApiClient> accountApiClient_;
  std::shared_ptr<api::MeApi> meApi_;
  std::shared_ptr<api::AuthV2Api> authV2Api_;
  std::shared_ptr<access::ActivatedKeysStore> activatedKeys_;
  std::shared_ptr<client::DiagnosticsReporter> reporter_;
  std::shared_ptr<health::PingController> ping_;
  std::optional<storage::PersistedSession> restored_;
  std::unique_ptr<session::SessionSnapshotNotifier> snapshot_;
  std::unique_ptr<access::AccessBindingNotifier> accessBinding_;
  std::shared_ptr<session::SessionController> sessionController_;
  bool signingOut_ = false;
  std::shared_ptr<updates::UpdateCheckController> updateCheck_;
  std::shared_ptr<updates::UpdateApplyController> updateApply_;
  std::shared_ptr<client::AgentClient> agent_;
  std::unique_ptr<vpn::VpnSettingsState> vpnSettings_;
  std::unique_ptr<vpn::VpnHolders> vpnHolders_;
  std::shared_ptr<vpn::VpnController> vpnController_;
};

}  // namespace qor::providers
