// The client's composition root: the one place that builds the app's objects and hands
// each its collaborators. The window builds one at start-up and gives its views what they
// show, through the accessors below; a headless caller (qorctl, tests) builds the same
// root without a window.
//
// Objects are built once and live as long as the root. The shared plumbing (stores, API
// clients, session, diagnostics) is built with the root; the controllers that start
// loading as soon as they exist (the account screens' states, the key catalog, the
// Telegram-only key watcher) and the VPN and update controllers are built when first
// asked for, so a caller that never shows them makes no requests for them.
//
// The root still builds through the app-wide, account and redeem containers, and the
// boot sequence and the OAuth wait still take the app-wide one (`providers()`): callers
// use only the accessors, so folding those containers in changes no caller.
#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "core/account/account_providers.h"
#include "core/api/device_fingerprint.h"
#include "core/health/sleeper.h"
#include "core/providers/providers.h"
#include "core/redeem/redeem_providers.h"
#include "core/signin/oauth_login.h"
#include "core/signin/telegram_login_controller.h"
#include "core/storage/preferences_store.h"

namespace qor::app {

// What a start may point elsewhere: tests and the demo aim the app at the stand-ins.
struct AppRootOptions {
  QUrl apiBaseUrl;                          // empty: api::apiBaseUrl()
  std::filesystem::path preferencesFile;    // empty: see `preferences`
  std::filesystem::path secureStorageFile;  // empty: the per-user default
  api::DeviceFingerprint::MachineGuidSource machineGuid;  // empty: the platform layer
  // The agent the update controller hands packages to; empty: the agent over its pipe.
  std::shared_ptr<updates::UpdateAgent> updateAgent;
  // Which backend runs the VPN; empty: the agent.
  std::function<vpn::VpnBackend()> vpnBackend;
  // The process-wide instances, passed in rather than reached for. Empty: the preferences
  // of `preferencesFile`, else PreferencesStore::instance(); health::realSleeper().
  std::shared_ptr<storage::PreferencesStore> preferences;
  std::shared_ptr<health::Sleeper> sleeper;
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

  redeem::AccessRedeemController& accessRedeemController();
  redeem::KeySwitcher& keySwitcher();
  redeem::KeyActivationController& keyActivationController();
  redeem::TgOnlyKeyWatcher& tgOnlyKeyWatcher();

  signin::TelegramLoginController& telegramLogin();
  signin::OAuthLoginController& oauthLogin();

  // The app-wide container, which the boot sequence and the OAuth wait still take whole.
  providers::Providers& providers() { return providers_; }

 private:
  redeem::RedeemProviders& redeemProviders();
  async::Task<void> refreshAccountState();

  // Declared in the order of building and destroyed in reverse: a watcher goes first.
  AppRootOptions options_;
  providers::Providers providers_;
  account::AccountProviders account_;
  std::unique_ptr<redeem::RedeemProviders> redeem_;
  std::unique_ptr<signin::TelegramLoginController> telegram_;
  std::unique_ptr<signin::OAuthLoginController> oauth_;
};

}  // namespace qor::app
