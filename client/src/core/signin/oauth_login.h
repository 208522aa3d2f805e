// The OAuth sign-in (Google, Apple): the browser opens the provider's start page on the
// service with a random poll token, and the app polls the service every 2 s, for at most
// 180 s, until a session was minted for that token. The wait lives as long as its
// dialog and ends exactly once: signed in, failed with a message for the user, or
// cancelled; a poll answer that arrives after the end changes nothing.
#pragma once

#include <QtCore/QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/api/device_fingerprint.h"
#include "core/session/session_controller.h"
#include "core/session/session_snapshot.h"
#include "core/storage/session_store.h"
#include "core/signin/oauth_verify_api.h"
#include "core/signin/telegram_launcher.h"

namespace qor::signin {

struct OAuthLoginDeps {
  std::shared_ptr<storage::SessionStore> store;
  session::SessionSnapshotNotifier* snapshot = nullptr;
  session::SessionController* session = nullptr;
  // Reloads the profile and the linked keys after the session changed; empty: nothing.
  std::function<async::Task<void>()> refreshAccountState;
};

// Stores a minted session the way the device's token plane needs it.
class OAuthLoginController {
 public:
  explicit OAuthLoginController(OAuthLoginDeps deps);

  // On the `device` plane the login becomes the session's account (nothing is stored
  // without a refresh token); otherwise it is a new `legacy` session, moved to the
  // device plane at once where the service allows. Fails only when storing failed.
  async::Task<Status> persistSession(OAuthSession session, QString fingerprint, bool forAccount, QString providerId);

 private:
  OAuthLoginDeps deps_;
};

struct OAuthLoginResult {
  enum class Kind { ok, failed, cancelled };
  Kind kind = Kind::ok;
  QString message;  // for `failed`: what the user is told
};
QString oauthLoginResultName(OAuthLoginResult::Kind kind);  // "OAuthLoginOk", …

// What a wait reads: the service's address for the start page, the device's identity,
// the session it may move to the device plane first and the plane it is on.
struct OAuthWaitDeps {
  QUrl apiBaseUrl;
  std::shared_ptr<api::DeviceFingerprint> fingerprint;
  session::SessionController* session = nullptr;
  const session::SessionSnapshotNotifier* snapshot = nullptr;
};

struct OAuthWaitOptions {
  std::chrono::milliseconds pollEvery{2000};
  std::chrono::milliseconds deadline{180000};
  int networkFailuresAllowed = 7;  // the eighth in a row ends the wait
  std::function<QDateTime()> now;  // empty: the system clock
  std::shared_ptr<UrlOpener> opener;  // empty: the desktop's
  std::shared_ptr<OAuthVerifyApi> api;  // empty: one on the deps' base URL
};

class OAuthLoginWait : public QObject {
  Q_OBJECT
 public:
  OAuthLoginWait(OAuthWaitDeps deps, OAuthLoginController& controller, QString providerId,
                 OAuthWaitOptions options = {});
  ~OAuthLoginWait() override;

  // Prepares, opens the browser and starts polling.
  void begin();
  // Ends the wait as cancelled (the user closed the dialog); nothing when it has ended.
  void cancel();

  const std::optional<OAuthLoginResult>& result() const { return result_; }
  // Known once the browser was asked to open it.
  const QUrl& startUrl() const { return startUrl_; }
  const QString& pollToken() const { return pollToken_; }

 Q_SIGNALS:
  // The browser was sent to the start page; polling has begun.
  void waiting();
  void finished();
  // For logs and the command line: one poll's outcome ("pending", "ready", "network", …).
  void polled(const QString& answer);

 private:
  async::Task<void> prepare();
  async::Task<void> tickLoop(QDateTime deadline);
  async::Task<void> round();
  void end(OAuthLoginResult result);
  QDateTime now() const;

  OAuthWaitDeps deps_;
  OAuthLoginController& controller_;
  QString providerId_;
  OAuthWaitOptions options_;
  QString fingerprint_;
  QString pollToken_;
  QUrl startUrl_;
  int networkFailures_ = 0;
  bool inFlight_ = false;
  bool done_ = false;
  std::optional<OAuthLoginResult> result_;
  std::unique_ptr<QObject> timerOwner_;  // the tick loop dies with it
  // Last, so a round still out goes before the state it writes to.
  std::unique_ptr<QObject> roundOwner_ = std::make_unique<QObject>();
};

}  // namespace qor::signin
