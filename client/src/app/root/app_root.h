// The client's composition root: the one place that builds the app's objects and hands
// each its collaborators. The window builds one at start-up and gives its views what they
// show, through the accessors below; a headless caller (qorctl, tests) builds the same
// root without a window.
//
// Objects are built once and live as long as the root. The shared plumbing (stores, API
// clients, session, diagnostics) is built with the root, in the order it depends on
// itself; the controllers that start loading as soon as they exist (the account screens'
// states, the key catalog, the Telegram-only key watcher) and the VPN, update, redeem and
// sign-in controllers are built when first asked for, so a caller that never shows them
// makes no requests for them. Nothing below the root reaches back into it: each object
// gets the parts it uses in its constructor.
#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "core/access/access_binding_notifier.h"
#include "core/access/activated_keys_store.h"
#include "core/account/account_deletion.h"
#include "core/account/key_catalog_controller.h"
#include "core/account/linked_keys_controller.h"
#include "core/account/profile_controller.h"
#include "core/account/sessions_controller.h"
#include "core/api/account_api_client.h"
#include "core/api/api_client.h"
#include "core/api/auth_v2_api.h"
#include "core/api/device_fingerprint.h"
#include "core/api/me_api.h"
#include "core/api/server_clock.h"
#include "core/boot/boot_sequence.h"
#include "core/diagnostics/diagnostics_reporter.h"
#include "core/health/ping_controller.h"
#include "core/health/sleeper.h"
#include "core/redeem/access_redeem_controller.h"
#include "core/redeem/key_activation_controller.h"
#include "core/redeem/key_switch.h"
#include "core/redeem/tg_only_key_watcher.h"
#include "core/session/session_controller.h"
#include "core/session/session_snapshot.h"
#include "core/signin/oauth_login.h"
#include "core/signin/telegram_login_controller.h"
#include "core/storage/preferences_store.h"
#include "core/storage/secure_storage.h"
#include "core/storage/session_store.h"
#include "core/updates/update_apply_controller.h"
#include "core/updates/update_check_controller.h"
#include "core/vpn/vpn_controller.h"

namespace qor::app {

// What a start may point elsewhere: tests and the demo aim the app at the stand-ins.
struct AppRootOptions {
  QUrl apiBaseUrl;                          // empty: api::apiBaseUrl()
  std::filesystem::path preferencesFile;    // used when `preferences` is empty
  std::filesystem::path secureStorageFile;  // empty: the per-user default
  api::DeviceFingerprint::MachineGuidSource machineGuid;  // empty: the platform layer
  // The agent the update controller hands packages to; empty: the agent over its pipe.
  std::shared_ptr<updates::UpdateAgent> updateAgent;
  // Which backend runs the VPN; empty: the agent.
  std::function<vpn::VpnBackend()> vpnBackend;
  // The process-wide instances, passed in by the program (PreferencesStore::instance(),
  // health::realSleeper()). Empty preferences: a store of its own on `preferencesFile`,
  // else the process's one store; an empty sleeper: the real one.
  std::shared_ptr<storage::PreferencesStore> preferences;
  std::shared_ptr<health::Sleeper> sleeper;
  // Where failures are reported; empty: the root's diagnostics reporter.
  std::function<void(client::DiagnosticKind, const QString&)> reportDiagnostic;
  // What follows a session the service no longer accepts; empty: the session
  // controller's sign-out with the server logout skipped.
  std::function<async::Task<void>()> signOutAfterSessionLost;
  // The profile's activation after the service answers "no active credential"; empty:
  // enrolment on the current key and the wait for its profile.
  account::ProfileController::PostSwitchActivator postSwitchActivator;
  // What deleting the account does on this device. Empty steps: the VPN disconnects and
  // the device signs out through the root's controllers; going home is the window's.
  account::AccountDeletionSteps deletionSteps;
};

class AppRoot {
 public:
  explicit AppRoot(AppRootOptions options = {});
  AppRoot(const AppRoot&) = delete;
  AppRoot& operator=(const AppRoot&) = delete;
  ~AppRoot();

  const QUrl& apiBaseUrl() const;
  storage::PreferencesStore& preferences();
  storage::SessionStore& sessionStore();
  health::Sleeper& sleeper();

  // The shared plumbing, for the parts a caller builds itself (a command's own key
  // switch, a test's controller).
  const std::shared_ptr<storage::PreferencesStore>& sharedPreferences() const { return preferences_; }
  const std::shared_ptr<storage::SessionStore>& sharedSessionStore() const { return sessionStore_; }
  const std::shared_ptr<api::DeviceFingerprint>& deviceFingerprint() const { return fingerprint_; }
  const std::shared_ptr<api::ServerClock>& serverClock() const { return clock_; }
  const std::shared_ptr<api::ApiClient>& apiClient() const { return apiClient_; }
  const std::shared_ptr<api::AccountApiClient>& accountApiClient() const { return accountApiClient_; }
  const std::shared_ptr<api::MeApi>& meApi() const { return meApi_; }
  const std::shared_ptr<api::AuthV2Api>& authV2Api() const { return authV2Api_; }
  const std::shared_ptr<access::ActivatedKeysStore>& activatedKeys() const { return activatedKeys_; }
  const std::shared_ptr<client::AgentClient>& agentClient() const { return agent_; }

  // Start-up supplies the session it restored before anything watches the snapshot.
  void setRestoredSession(std::optional<storage::PersistedSession> session);
  session::SessionSnapshotNotifier& sessionSnapshot();
  access::AccessBindingNotifier& accessBinding();
  session::SessionController& sessionController();

  vpn::VpnController& vpnController();
  vpn::VpnSettingsState& vpnSettings();
  state::Observable<std::optional<vpn::ClashApiEndpoint>>& clashEndpoint();
  state::Observable<bool>& settingsSwitchInFlight();
  state::Observable<std::optional<QString>>& settingsWarning();

  updates::UpdateCheckController& updateCheck();
  updates::UpdateApplyController& updateApply();
  client::DiagnosticsReporter& diagnosticsReporter();
  health::PingController& pingController();

  account::ProfileController& profileController();
  account::LinkedKeysController& linkedKeysController();
  account::SessionsController& sessionsController();
  account::KeyCatalogController& keyCatalog();
  account::AccountDeletion& accountDeletion();
  // After a sign-in or a key switch the profile and linked-keys states start afresh. The
  // controllers stay the same objects, so whoever watches them keeps watching.
  void invalidateProfile();
  void invalidateLinkedKeys();

  redeem::AccessRedeemController& accessRedeemController();
  redeem::KeySwitcher& keySwitcher();
  redeem::KeyActivationController& keyActivationController();
  redeem::TgOnlyKeyWatcher& tgOnlyKeyWatcher();
  // What a redeem controller of a caller's own (a command's second redeem) is built from.
  redeem::AccessRedeemDeps accessRedeemDeps() const;
  // Enrols this device on the current key and waits until its VPN profile is ready
  // (true) or gives up (false).
  std::function<async::Task<bool>()> activateForCurrentKey();

  // What the sign-ins are built from, for a caller that builds its own (a test's).
  signin::TelegramLoginDeps telegramLoginDeps();
  signin::OAuthLoginDeps oauthLoginDeps();
  signin::OAuthWaitDeps oauthWaitDeps() const;
  signin::TelegramLoginController& telegramLogin();
  signin::OAuthLoginController& oauthLogin();
  // A wait for one OAuth sign-in, storing through oauthLogin(); it lives as long as its dialog.
  std::unique_ptr<signin::OAuthLoginWait> oauthLoginWait(QString providerId, signin::OAuthWaitOptions options = {});

  // The start-up sequence, run against the window (or a test's host), and what it uses.
  boot::BootDeps bootDeps() const;
  std::unique_ptr<boot::BootSequence> bootSequence(boot::BootHost& host, client::NetworkLog& log,
                                                   boot::BootOptions options = {});

 private:
  void report(client::DiagnosticKind kind, const QString& detail);
  async::Task<void> onSessionLost();
  async::Task<void> republishSession();
  async::Task<void> refreshAccountState();
  vpn::VpnHolders& vpnHolders();
  // The session's stores and holders, under the names every flow's deps give them.
  template <class Deps>
  Deps sessionParts() const {
    Deps deps;
    deps.me = meApi_;
    deps.store = sessionStore_;
    deps.snapshot = snapshot_.get();
    deps.binding = accessBinding_.get();
    deps.activatedKeys = activatedKeys_;
    return deps;
  }

  // Declared in the order of building and destroyed in reverse: a watcher goes before
  // what it watches.
  AppRootOptions options_;
  std::shared_ptr<storage::PreferencesStore> preferences_;
  std::shared_ptr<health::Sleeper> sleeper_;
  std::shared_ptr<storage::SecureStorage> secure_;
  std::shared_ptr<storage::SessionStore> sessionStore_;
  std::shared_ptr<api::DeviceFingerprint> fingerprint_;
  std::shared_ptr<api::ServerClock> clock_;
  std::unique_ptr<session::SessionSnapshotNotifier> snapshot_;
  std::unique_ptr<access::AccessBindingNotifier> accessBinding_;
  std::shared_ptr<api::ApiClient> apiClient_;
  std::shared_ptr<api::AccountApiClient> accountApiClient_;
  std::shared_ptr<api::MeApi> meApi_;
  std::shared_ptr<api::AuthV2Api> authV2Api_;
  std::shared_ptr<access::ActivatedKeysStore> activatedKeys_;
  std::shared_ptr<session::SessionController> sessionController_;
  bool signingOut_ = false;
  std::shared_ptr<client::AgentClient> agent_;
  std::unique_ptr<vpn::VpnSettingsState> vpnSettings_;
  std::unique_ptr<vpn::VpnHolders> vpnHolders_;
  std::shared_ptr<vpn::VpnController> vpnController_;
  std::shared_ptr<client::DiagnosticsReporter> reporter_;
  std::shared_ptr<health::PingController> ping_;
  std::shared_ptr<updates::UpdateCheckController> updateCheck_;
  std::shared_ptr<updates::UpdateApplyController> updateApply_;

  std::unique_ptr<account::ProfileController> profile_;
  std::unique_ptr<account::LinkedKeysController> linkedKeys_;
  std::unique_ptr<account::SessionsController> sessions_;
  std::unique_ptr<account::KeyCatalogController> catalog_;
  std::unique_ptr<account::AccountDeletion> deletion_;

  std::unique_ptr<redeem::AccessRedeemController> redeem_;
  std::unique_ptr<redeem::KeySwitcher> switcher_;
  std::unique_ptr<redeem::KeyActivationController> activation_;
  std::unique_ptr<redeem::TgOnlyKeyWatcher> watcher_;

  std::unique_ptr<signin::TelegramLoginController> telegram_;
  std::unique_ptr<signin::OAuthLoginController> oauth_;
};

}  // namespace qor::app
