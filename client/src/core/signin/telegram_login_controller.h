// The Telegram sign-in: opens a login session on the service, polls it every 1500 ms
// until the user confirms in Telegram, then stores the session the way the device's
// token plane needs it (a new `legacy` session with or without a key, or the account
// attached to a `device`-plane session), enrols the device and waits for its VPN profile.
//
// One lives for the app's lifetime; the sign-in sheet resets and starts it each time it
// opens and watches `phase`. Every failure ends as a TgLoginFailure phase, never as an
// error to the caller.
#pragma once

#include <QtCore/QObject>

#include <chrono>
#include <functional>
#include <memory>

#include "core/access/access_binding_notifier.h"
#include "core/access/activated_keys_store.h"
#include "core/api/device_fingerprint.h"
#include "core/api/me_api.h"
#include "core/diagnostics/diagnostic_kind.h"
#include "core/session/session_controller.h"
#include "core/session/session_snapshot.h"
#include "core/storage/session_store.h"
#include "core/signin/telegram_auth_api.h"
#include "core/signin/telegram_launcher.h"
#include "core/signin/telegram_login_phase.h"

namespace qor::signin {

// POST /me/devices/me/enroll: the credential's device id, or why not.
using DeviceEnroller = std::function<async::Task<api::MeResult<QString>>()>;
// The enrolment through the device API, answering the credential's device id.
DeviceEnroller meApiEnroller(std::shared_ptr<api::MeApi> me);

// What the sign-in reads and writes: the stored session and its snapshot, the key's
// binding, the device's identity and keys, and where failures are reported.
struct TelegramLoginDeps {
  QUrl apiBaseUrl;  // for the login calls when the options bring no API
  std::shared_ptr<storage::SessionStore> store;
  session::SessionSnapshotNotifier* snapshot = nullptr;
  access::AccessBindingNotifier* binding = nullptr;
  session::SessionController* session = nullptr;
  std::shared_ptr<api::MeApi> me;
  std::shared_ptr<api::DeviceFingerprint> fingerprint;
  std::shared_ptr<access::ActivatedKeysStore> activatedKeys;
  // DiagnosticsReporter.report(kind, detail).
  std::function<void(client::DiagnosticKind, const QString&)> report;
};

struct TelegramLoginOptions {
  std::chrono::milliseconds tick{1500};
  std::chrono::milliseconds readinessInterval{1500};
  int readinessRounds = 40;
  std::function<QDateTime()> now;  // empty: the system clock
  DeviceEnroller enroll;
  // Reloads the profile and the linked keys after the session changed; empty: nothing.
  std::function<async::Task<void>()> refreshAccountState;
  std::shared_ptr<UrlOpener> opener;  // empty: the desktop's
  std::shared_ptr<TelegramAuthApi> api;  // empty: one on the deps' base URL
};

class TelegramLoginController : public QObject {
  Q_OBJECT
 public:
  TelegramLoginController(TelegramLoginDeps deps, TelegramLoginOptions options);
  ~TelegramLoginController() override;

  const TgLoginPhase& phase() const { return phase_; }

  void start();
  void restart();
  void reset();
  void cancel();
  // Opens the bot link of the login being awaited; false when there is none or it
  // could not be opened.
  bool openTelegram();

 Q_SIGNALS:
  void phaseChanged();

 private:
  async::Task<void> run(quint64 flow);
  async::Task<void> onPollSuccess(quint64 flow, TgPollResult result, bool forAccount);
  async::Task<void> withKey(quint64 flow, TgPollResult result, QString keyId, QString fingerprint);
  async::Task<void> withoutKey(quint64 flow, TgPollResult result, QString fingerprint);
  async::Task<void> hydrateAccessKey();
  async::Task<void> refreshAccountState();
  void fail(const QString& reason, const std::optional<QString>& error = std::nullopt, bool retryable = true);
  void setPhase(TgLoginPhase phase);
  void stopFlow();
  bool live(quint64 flow) const { return flow == flow_; }
  QDateTime now() const;
  bool onDevicePlane();

  TelegramLoginDeps deps_;
  TelegramLoginOptions options_;
  TgLoginPhase phase_ = TgLoginIdle{};
  std::optional<session::V2UpgradeOutcome> upgradeAtStart_;
  int failures_ = 0;
  quint64 flow_ = 0;                   // bumped whenever a running flow must stop
  std::unique_ptr<QObject> flowOwner_;  // the running flow's coroutines die with it
};

}  // namespace qor::signin
