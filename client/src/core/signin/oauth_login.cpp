/*
 * Stores an OAuth session and runs the wait that produces it. begin spawns prepare under
 * timerOwner_. prepare computes the fingerprint, tries the device-plane upgrade, makes the poll
 * token, opens the browser and then runs the tick loop. On each tick the loop spawns one round
 * under roundOwner_, and the round's answer goes to persistSession or ends the wait. end is the
 * single exit and the shared done_ flag makes it run once. Every step re-checks done_ after each
 * await, so a cancel or an earlier end wins over any answer that arrives late.
 */
#include "core/signin/oauth_login.h"

#include "core/async/ticker.h"

namespace qor::signin {
namespace {

OAuthLoginResult failed(const char* message) {
  return {OAuthLoginResult::Kind::failed, QString::fromUtf8(message)};
}

}  // namespace

QString oauthLoginResultName(OAuthLoginResult::Kind kind) {
  switch (kind) {
    case OAuthLoginResult::Kind::ok: return QStringLiteral("OAuthLoginOk");
    case OAuthLoginResult::Kind::failed: return QStringLiteral("OAuthLoginFailed");
    case OAuthLoginResult::Kind::cancelled: return QStringLiteral("OAuthLoginCancelled");
  }
  return {};
}

OAuthLoginController::OAuthLoginController(OAuthLoginDeps deps) : deps_(std::move(deps)) {}

async::Task<Status> OAuthLoginController::persistSession(OAuthSession session, QString fingerprint, bool forAccount,
                                                         QString providerId) {
  // forAccount attaches the login to the current session rather than saving a new one.
  if (forAccount) {
    // Without a refresh token the account could not outlive its first access token.
    if (!session.refreshToken || session.refreshToken->isEmpty()) co_return Status{};
    session::AccountIdentity identity;
    identity.userId = session.userId;
    identity.accountProvider = providerId;
    identity.accountEmail = session.email;
    identity.accountPicture = session.picture;
    Result<bool> attached = co_await deps_.session->attachAccountSession(
        *session.refreshToken, session.accessToken, identity);
    if (!attached) co_return std::move(attached).error().context("oauth sign-in");
    // False means nothing was attached; this still counts as success, and the account state is not
    // refreshed.
    if (!*attached) co_return Status{};
  } else {
    storage::PersistedSession next;
    next.sessionToken = session.accessToken;
    next.accessKeyId = session.currentAccessKeyId.value_or(QString());
    next.deviceId = session.deviceId;
    next.accessCode = QStringLiteral("OAUTH_LOGIN");
    next.refreshToken = session.refreshToken;
    next.deviceFingerprint = fingerprint;
    next.userId = session.userId;
    next.accountProvider = providerId;
    next.accountEmail = session.email;
    next.accountPicture = session.picture;
    next.tokenPlane = storage::TokenPlane::legacy;
    Status saved = co_await deps_.store->save(next);
    if (!saved) co_return std::move(saved).error().context("oauth sign-in: save the session");
    // The snapshot changes only after the store accepted the session, so screens never see a
    // session that was not saved.
    deps_.snapshot->set(std::move(next));
    (void)co_await deps_.session->upgradeToV2();
  }
  // Both branches reach this point only after a successful store; the early returns above skip the
  // refresh.
  if (deps_.refreshAccountState) co_await deps_.refreshAccountState();
  co_return Status{};
}

OAuthLoginWait::OAuthLoginWait(OAuthWaitDeps deps, OAuthLoginController& controller, QString providerId,
                               OAuthWaitOptions options)
    : deps_(std::move(deps)), controller_(controller), providerId_(std::move(providerId)), options_(std::move(options)) {
  // Defaults for the injectable options; a test can pass its own opener and API.
  if (!options_.opener) options_.opener = std::make_shared<DesktopUrlOpener>();
  if (!options_.api) options_.api = std::make_shared<OAuthVerifyApi>(deps_.apiBaseUrl);
}

// The tick loop is stopped first, before roundOwner_ and the state a round writes to are
// destroyed.
OAuthLoginWait::~OAuthLoginWait() { timerOwner_.reset(); }

QDateTime OAuthLoginWait::now() const { return options_.now ? options_.now() : QDateTime::currentDateTimeUtc(); }

void OAuthLoginWait::begin() {
  // A second begin, or a begin after end, does nothing; after end timerOwner_ has been released,
  // but done_ is set.
  if (timerOwner_ || done_) return;
  timerOwner_ = std::make_unique<QObject>();
  async::spawn(timerOwner_.get(), prepare());
}

void OAuthLoginWait::cancel() { end({OAuthLoginResult::Kind::cancelled, {}}); }

void OAuthLoginWait::end(OAuthLoginResult result) {
  if (done_) return;
  done_ = true;
  // The timer's coroutine may be the caller: it goes once the event loop is back.
  if (timerOwner_) timerOwner_.release()->deleteLater();
  result_ = std::move(result);
  Q_EMIT finished();
}

async::Task<void> OAuthLoginWait::prepare() {
  Result<QString> fingerprint = deps_.fingerprint->computeForAuth();
  // An empty fingerprint counts as a failure too, since polls are sent with it.
  if (!fingerprint || fingerprint->isEmpty()) co_return end(failed("Не удалось определить устройство"));
  fingerprint_ = *fingerprint;

  const session::V2UpgradeOutcome upgraded = co_await deps_.session->upgradeToV2(true);
  // A cancel during the upgrade has already ended the wait; nothing more is done.
  if (done_) co_return;
  // Only these two outcomes stop the sign-in; every other outcome goes on.
  if (upgraded == session::V2UpgradeOutcome::disabled || upgraded == session::V2UpgradeOutcome::transientFailure) {
    co_return end(failed("Не удалось подготовить безопасный вход, попробуйте ещё раз"));
  }

  Result<QString> token = newOAuthPollToken();
  if (!token) co_return end(failed("Не удалось подготовить безопасный вход, попробуйте ещё раз"));
  pollToken_ = *token;
  startUrl_ = oauthStartUrl(deps_.apiBaseUrl, providerId_, pollToken_);
  if (!options_.opener->open(startUrl_)) co_return end(failed("Не удалось открыть браузер"));

  // The deadline counts from the moment the browser was opened. With the default 180000 ms,
  // polling gives up three minutes later.
  const QDateTime deadline = now().addMSecs(options_.deadline.count());
  Q_EMIT waiting();
  co_await tickLoop(deadline);
}

async::Task<void> OAuthLoginWait::tickLoop(QDateTime deadline) {
  async::Ticker ticker(options_.pollEvery);
  for (;;) {
    co_await ticker.tick();
    if (done_) co_return;
    // At most one poll is out at a time. While one is out the deadline is not checked, so a slow
    // round can push the end past the deadline.
    if (inFlight_) continue;
    if (now() > deadline) co_return end(failed("Вход не завершён — попробуйте ещё раз"));
    // Each round runs on its own, so that ending the wait stops the timer while a poll
    // is still out; its late answer then meets the ended wait and is dropped.
    inFlight_ = true;
    async::spawn(roundOwner_.get(), round());
  }
}

async::Task<void> OAuthLoginWait::round() {
  const auto& current = deps_.snapshot->value();
  const bool forAccount = current && current->tokenPlane == storage::TokenPlane::device;
  // A round runs until its answer is handled, storing a minted session included.
  struct InFlight {
    bool& flag;
    ~InFlight() { flag = false; }
  } inFlight{inFlight_};
  OAuthPollAnswer answer = co_await options_.api->poll(pollToken_, fingerprint_, forAccount);
  // The wait ended while the poll was out, so this answer is dropped.
  if (done_) co_return;

  if (auto* ready = std::get_if<OAuthPollReady>(&answer)) {
    Q_EMIT polled(QStringLiteral("ready"));
    Status persisted = co_await controller_.persistSession(std::move(ready->session), fingerprint_, forAccount,
                                                           providerId_);
    // Storing can take a while; a cancel meanwhile keeps its own result rather than ok.
    if (done_) co_return;
    if (!persisted) co_return end({OAuthLoginResult::Kind::failed, QString::fromStdString(persisted.error().to_string())});
    co_return end({OAuthLoginResult::Kind::ok, {}});
  }
  if (std::holds_alternative<OAuthPollPending>(answer)) {
    Q_EMIT polled(QStringLiteral("pending"));
    // Resetting here makes the allowance count network failures in a row only.
    networkFailures_ = 0;
    co_return;
  }
  const OAuthVerifyError error = std::get<OAuthPollFailed>(answer).error;
  Q_EMIT polled(oauthVerifyErrorName(error));
  switch (error) {
    case OAuthVerifyError::network:
      // The failure is counted before the comparison. With the default of 7, failures one to seven
      // keep polling and the eighth ends the wait.
      if (++networkFailures_ > options_.networkFailuresAllowed) end(failed("Нет связи с сервером"));
      break;
    case OAuthVerifyError::invalidToken: end(failed("Токен отклонён, попробуйте ещё раз")); break;
    case OAuthVerifyError::providerDisabled: end(failed("Этот способ входа временно отключён")); break;
    case OAuthVerifyError::server: end(failed("Ошибка сервера, попробуйте позже")); break;
  }
}

}  // namespace qor::signin
