/*
 * Drives the Telegram sign-in as one coroutine per flow. run opens the login session, polls it on
 * a ticker and hands a confirmed login to onPollSuccess. That either attaches it as an account on
 * a device-plane session or stores a legacy session through withKey or withoutKey. Each step
 * reports progress by replacing phase_, which emits phaseChanged. The flow steps share flow_ and
 * flowOwner_, and nearly every await is followed by a live(flow) check, so a flow stopped by
 * reset, cancel or destruction returns without writing state once it resumes.
 */
#include "core/signin/telegram_login_controller.h"

#include "core/api/env.h"
#include "core/async/delay.h"
#include "core/async/ticker.h"

namespace qor::signin {

// Captures the MeApi by shared pointer, so it lives as long as the enroller. Both error kinds of
// the enrol answer pass through unchanged, and a success is reduced to its credential device id.
DeviceEnroller meApiEnroller(std::shared_ptr<api::MeApi> me) {
  return [me = std::move(me)]() -> async::Task<api::MeResult<QString>> {
    auto answer = co_await me->enroll();
    if (auto* error = std::get_if<api::MeApiError>(&answer)) co_return *error;
    if (auto* error = std::get_if<Error>(&answer)) co_return *error;
    co_return std::get<api::EnrollResponse>(answer).credentialDeviceId;
  };
}

namespace {

// Negative when the clock moved back between the two readings.
qint64 secondsBetween(const QDateTime& from, const QDateTime& to) { return from.secsTo(to); }

// The storage error as text, used only as the detail of a reported failure.
QString storageFailure(const Error& error) { return QString::fromStdString(error.to_string()); }

}  // namespace

TelegramLoginController::TelegramLoginController(TelegramLoginDeps deps, TelegramLoginOptions options)
    : deps_(std::move(deps)), options_(std::move(options)) {
  // Filled here so every later use can dereference opener and api without a check.
  if (!options_.opener) options_.opener = std::make_shared<DesktopUrlOpener>();
  if (!options_.api) options_.api = std::make_shared<TelegramAuthApi>(deps_.apiBaseUrl);
}

TelegramLoginController::~TelegramLoginController() { stopFlow(); }

QDateTime TelegramLoginController::now() const {
  return options_.now ? options_.now() : QDateTime::currentDateTimeUtc();
}

bool TelegramLoginController::onDevicePlane() {
  // With no stored session this answers false, so the poll asks for a legacy login.
  const auto& current = deps_.snapshot->value();
  return current && current->tokenPlane == storage::TokenPlane::device;
}

void TelegramLoginController::setPhase(TgLoginPhase phase) {
  phase_ = std::move(phase);
  Q_EMIT phaseChanged();
}

void TelegramLoginController::stopFlow() {
  // Any coroutine of the old flow that resumes afterwards sees live(flow) false and returns before
  // touching phase_ or storage.
  ++flow_;
  // The flow's coroutine may be the caller; `live` keeps it from acting until it is gone.
  if (flowOwner_) flowOwner_.release()->deleteLater();
}

void TelegramLoginController::start() {
  // Only Idle, Enrolled and Failure let a new flow begin; a second start while one runs is ignored
  // rather than restarting it.
  const bool running = std::holds_alternative<TgLoginPreparing>(phase_) ||
                       std::holds_alternative<TgLoginAwaiting>(phase_) ||
                       std::holds_alternative<TgLoginPolling>(phase_) ||
                       std::holds_alternative<TgLoginEnrolling>(phase_) ||
                       std::holds_alternative<TgLoginActivating>(phase_);
  if (running) return;
  stopFlow();
  flowOwner_ = std::make_unique<QObject>();
  setPhase(TgLoginPreparing{});
  // Spawned on flowOwner_, so deleting that owner ends it; the coroutine takes the current flow_
  // as its own id.
  async::spawn(flowOwner_.get(), run(flow_));
}

void TelegramLoginController::restart() {
  reset();
  start();
}

void TelegramLoginController::reset() {
  stopFlow();
  // start alone leaves the consecutive-failure count as it was; reset zeroes it, so restart counts
  // afresh.
  failures_ = 0;
  upgradeAtStart_.reset();
  setPhase(TgLoginIdle{});
}

void TelegramLoginController::cancel() {
  stopFlow();
  // A finished sign-in keeps its Enrolled phase; any other phase, Idle included, becomes a
  // cancelled failure that is not reported.
  if (std::holds_alternative<TgLoginEnrolled>(phase_)) return;
  fail(QStringLiteral("cancelled"));
}

bool TelegramLoginController::openTelegram() {
  const auto* awaiting = std::get_if<TgLoginAwaiting>(&phase_);
  // Only the Awaiting phase carries the bot link; during the brief Polling phase of each tick this
  // returns false.
  if (awaiting == nullptr) return false;
  return launchTelegram(*options_.opener, awaiting->botLink);
}

void TelegramLoginController::fail(const QString& reason, const std::optional<QString>& error, bool retryable) {
  setPhase(TgLoginFailure{reason, retryable});
  // Cancelling, an expired code and a code used elsewhere are the user's doing, not faults.
  if (reason == QLatin1String("cancelled") || reason == QLatin1String("expired") ||
      reason == QLatin1String("consumed")) {
    return;
  }
  // Example: fail("server", "TgServerError: x") reports "tg_login failed: server — TgServerError:
  // x" as an auth error; with no error text the dash part is left off.
  QString detail = QStringLiteral("tg_login failed: ") + reason;
  if (error) detail += QStringLiteral(" \u2014 ") + *error;
  if (deps_.report) deps_.report(client::DiagnosticKind::authError, detail);
}

async::Task<void> TelegramLoginController::refreshAccountState() {
  // With no hook set this completes at once.
  if (options_.refreshAccountState) co_await options_.refreshAccountState();
}

async::Task<void> TelegramLoginController::run(quint64 flow) {
  // The login becomes an account of the device plane when the session can move there,
  // so the move is tried before the login session is opened.
  const session::V2UpgradeOutcome upgraded = co_await deps_.session->upgradeToV2(true);
  if (!live(flow)) co_return;
  // Kept for onPollSuccess, which refuses a legacy login when this move was disabled or failed
  // transiently.
  upgradeAtStart_ = upgraded;

  TgResult<TgLoginSession> started = co_await options_.api->start();
  if (!live(flow)) co_return;
  // A network failure becomes the network reason; every other start error becomes the server
  // reason, with the error's name, and a server error's detail, in the report.
  if (const auto* error = std::get_if<TgAuthError>(&started)) {
    if (std::holds_alternative<TgNetworkError>(*error)) co_return fail(QStringLiteral("network"));
    const auto* server = std::get_if<TgServerError>(error);
    co_return fail(QStringLiteral("server"), server ? tgAuthErrorName(*error) + QStringLiteral(": ") + server->detail
                                                     : tgAuthErrorName(*error));
  }
  const TgLoginSession login = std::get<TgLoginSession>(std::move(started));
  // The bot link carries the login token behind a "login_" prefix; it is shown in the Awaiting
  // phase and opened by openTelegram.
  const QString botLink = api::Env::telegramBotLink(QStringLiteral("login_") + login.loginToken);
  const QDateTime startedAt = now();
  // Rebuilds the Awaiting phase from the fixed session data, with only the elapsed seconds
  // changing.
  auto awaiting = [&](qint64 seconds) {
    return TgLoginAwaiting{login.loginToken, login.shortCode, login.formattedShortCode(), login.qrPayload,
                           botLink,          seconds,         login.expiresAt};
  };
  setPhase(awaiting(0));

  async::Ticker ticker(options_.tick);
  for (;;) {
    // The first poll comes one tick (1500 ms by default) after the code is shown.
    co_await ticker.tick();
    // Any phase other than Awaiting here means the flow was taken over, so the loop ends without a
    // failure.
    if (!live(flow) || !std::holds_alternative<TgLoginAwaiting>(phase_)) co_return;
    // Checked before every poll, so nothing is sent for a code that has run out.
    if (now() >= login.expiresAt) co_return fail(QStringLiteral("expired"));

    setPhase(TgLoginPolling{login.formattedShortCode(), login.qrPayload, secondsBetween(startedAt, now())});
    // Read from the current snapshot on each poll and passed to onPollSuccess, so the storing path
    // matches what the service was asked for.
    const bool forAccount = onDevicePlane();
    TgResult<TgPollResult> polled =
        co_await options_.api->poll(login.loginToken, deps_.fingerprint->compute(), forAccount);
    if (!live(flow)) co_return;

    if (auto* result = std::get_if<TgPollResult>(&polled)) {
      failures_ = 0;
      co_return co_await onPollSuccess(flow, std::move(*result), forAccount);
    }
    const TgAuthError& error = std::get<TgAuthError>(polled);
    // No active key is the only failure here marked not retryable.
    if (std::holds_alternative<TgNoActiveKeyError>(error)) co_return fail(QStringLiteral("no_active_key"), {}, false);
    if (std::holds_alternative<TgSessionAlreadyConsumedError>(error)) co_return fail(QStringLiteral("consumed"));
    if (std::holds_alternative<TgSessionExpiredError>(error)) co_return fail(QStringLiteral("expired"));
    // Not found and pending mean the user has not confirmed yet and reset the count. Any other
    // error counts, and the fifth in a row ends the flow: counts 1 to 4 keep polling, 5 exceeds 4.
    if (std::holds_alternative<TgSessionNotFoundError>(error) || std::holds_alternative<TgSessionPendingError>(error)) {
      failures_ = 0;
    } else if (++failures_ > 4) {
      co_return fail(QStringLiteral("server"), tgAuthErrorName(error));
    }
    // Returns the sheet to Awaiting with the new elapsed time before the next tick.
    if (std::holds_alternative<TgLoginPolling>(phase_)) setPhase(awaiting(secondsBetween(startedAt, now())));
  }
}

async::Task<void> TelegramLoginController::onPollSuccess(quint64 flow, TgPollResult result, bool forAccount) {
  setPhase(TgLoginEnrolling{});
  // Computed once and used for both the stored session and the activated-key record.
  const QString fingerprint = deps_.fingerprint->compute();

  // Account path: the tokens are attached to the existing device-plane session. An error result
  // fails with the storage error as detail, a false result with the same reason and no detail.
  if (forAccount) {
    session::AccountIdentity identity;
    identity.telegramUserId = result.telegramUserId;
    identity.telegramUsername = result.telegramUsername;
    Result<bool> attached = co_await deps_.session->attachAccountSession(
        result.refreshToken, result.accessToken, identity);
    if (!live(flow)) co_return;
    if (!attached) co_return fail(QStringLiteral("account_attach_raced"), storageFailure(attached.error()));
    if (!*attached) co_return fail(QStringLiteral("account_attach_raced"));
    co_await refreshAccountState();
    if (!live(flow)) co_return;
    co_return setPhase(TgLoginEnrolled{});
  }

  // A legacy login is refused when the move tried at start was disabled or failed transiently.
  if (upgradeAtStart_ == session::V2UpgradeOutcome::disabled ||
      upgradeAtStart_ == session::V2UpgradeOutcome::transientFailure) {
    co_return fail(QStringLiteral("v2_unavailable"));
  }
  // A key id present in the answer, even an empty one, takes the key path; withKey then skips the
  // key record when it is empty.
  if (result.currentAccessKeyId) {
    const QString keyId = *result.currentAccessKeyId;
    co_return co_await withKey(flow, std::move(result), keyId, fingerprint);
  }
  co_await withoutKey(flow, std::move(result), fingerprint);
}

namespace {

// The session a confirmed Telegram login is stored as, on the legacy token plane.
storage::PersistedSession telegramSession(const TgPollResult& result, const QString& keyId, const QString& deviceId,
                                          const QString& fingerprint) {
  // Always on the legacy plane with access code TG_LOGIN; tokens and Telegram identity come from
  // the poll answer, key and device ids from the caller.
  storage::PersistedSession session;
  session.sessionToken = result.accessToken;
  session.accessKeyId = keyId;
  session.deviceId = deviceId;
  session.accessCode = QStringLiteral("TG_LOGIN");
  session.refreshToken = result.refreshToken;
  session.telegramUserId = result.telegramUserId;
  session.telegramUsername = result.telegramUsername;
  session.deviceFingerprint = fingerprint;
  session.tokenPlane = storage::TokenPlane::legacy;
  return session;
}

}  // namespace

async::Task<void> TelegramLoginController::withKey(quint64 flow, TgPollResult result, QString keyId,
                                                   QString fingerprint) {
  auto store = deps_.store;
  storage::SessionStore::TokenUpdate update;
  update.refreshToken = result.refreshToken;
  update.telegramUserId = result.telegramUserId;
  update.telegramUsername = result.telegramUsername;
  // The enrolment below is the new login's call, so its token must be the stored one.
  Status updated = co_await store->updateTokens(result.accessToken, update);
  if (!live(flow)) co_return;
  if (!updated) co_return fail(QStringLiteral("persist_failed"), storageFailure(updated.error()));

  co_await refreshAccountState();
  if (!live(flow)) co_return;
  // Marked active with no details yet; hydrateAccessKey fills them in later.
  deps_.binding->set(access::AccessBinding{access::AccessBindingStatus::active, {}, {}, {}, {}});

  // Without an enroller the new tokens are already stored, yet the sign-in fails as enroll_failed.
  if (!options_.enroll) co_return fail(QStringLiteral("enroll_failed"), QStringLiteral("no enrolment"));
  api::MeResult<QString> enrolled = co_await options_.enroll();
  if (!live(flow)) co_return;
  if (const auto* error = std::get_if<api::MeApiError>(&enrolled)) {
    co_return fail(QStringLiteral("enroll_failed"), api::meApiErrorKind(*error));
  }
  if (const auto* error = std::get_if<Error>(&enrolled)) {
    co_return fail(QStringLiteral("enroll_failed"), storageFailure(*error));
  }

  // The full session is saved only after enrolment, with the device id the enroller returned.
  storage::PersistedSession next = telegramSession(result, keyId, std::get<QString>(enrolled), fingerprint);
  Status saved = co_await store->save(next);
  if (!live(flow)) co_return;
  if (!saved) co_return fail(QStringLiteral("persist_failed"), storageFailure(saved.error()));
  deps_.snapshot->set(std::move(next));

  (void)co_await deps_.session->upgradeToV2();
  if (!live(flow)) co_return;

  // Written only for a non-empty key id, with status active and one timestamp for both activation
  // and last sight.
  if (!keyId.isEmpty()) {
    access::LocalActivatedKey record;
    record.accessKeyId = keyId;
    record.deviceFingerprint = fingerprint;
    record.activatedAt = record.lastSeenAt = now();
    record.status = QStringLiteral("active");
    (void)co_await deps_.activatedKeys->upsert(std::move(record));
    if (!live(flow)) co_return;
  }
  // The key's details only decorate the binding; the sign-in does not wait for them.
  async::spawn(this, hydrateAccessKey());

  const QDateTime waitBegan = now();
  // Asks for readiness up to readinessRounds times, readinessInterval apart, with no wait before
  // the first. With the defaults, 40 rounds take about 39 × 1.5 = 58.5 s of waiting plus call
  // time. A failed call leaves lastAnswer empty and the loop goes on.
  for (int round = 0; round < options_.readinessRounds; ++round) {
    if (round > 0) co_await async::delay(options_.readinessInterval);
    if (!live(flow)) co_return;
    api::MeResult<api::ProfileReady> answer = co_await deps_.me->getProfileReady();
    if (!live(flow)) co_return;
    TgLoginActivating activating{secondsBetween(waitBegan, now()), std::nullopt};
    if (auto* ready = std::get_if<api::ProfileReady>(&answer)) activating.lastAnswer = *ready;
    const bool isReady = activating.lastAnswer && activating.lastAnswer->ready;
    setPhase(std::move(activating));
    if (isReady) break;
  }
  // Reached whether or not the profile reported ready; with readinessRounds at zero it comes
  // straight after the key record.
  setPhase(TgLoginEnrolled{});
}

async::Task<void> TelegramLoginController::withoutKey(quint64 flow, TgPollResult result, QString fingerprint) {
  // No key: the device id comes from the poll answer instead of an enrolment, and the key id is
  // empty.
  storage::PersistedSession next = telegramSession(result, QString(), result.deviceId, fingerprint);
  Status saved = co_await deps_.store->save(next);
  if (!live(flow)) co_return;
  if (!saved) co_return fail(QStringLiteral("persist_failed"), storageFailure(saved.error()));
  deps_.snapshot->set(std::move(next));

  (void)co_await deps_.session->upgradeToV2();
  if (!live(flow)) co_return;
  co_await refreshAccountState();
  if (!live(flow)) co_return;
  // Set unbound, since this login carries no key.
  deps_.binding->set(access::AccessBinding::unbound());
  setPhase(TgLoginEnrolled{});
}

// Spawned on the controller rather than the flow owner, and it checks no flow id, so stopping the
// flow does not end it. A failed call leaves binding and records as they were.
async::Task<void> TelegramLoginController::hydrateAccessKey() {
  api::MeResult<api::MeAccessKey> answer = co_await deps_.me->getAccessKey();
  const auto* key = std::get_if<api::MeAccessKey>(&answer);
  if (key == nullptr) co_return;
  deps_.binding->set(access::accessBindingFromKey(*key));
  access::LocalActivatedKey record;
  record.accessKeyId = key->id;
  record.deviceFingerprint = deps_.fingerprint->compute();
  record.activatedAt = record.lastSeenAt = now();
  // Unlike the record written in withKey, this one carries the key's code, plan, expiry and status
  // from the service.
  record.code = key->code;
  record.plan = key->plan;
  record.validUntil = key->validUntil;
  record.status = key->status;
  (void)co_await deps_.activatedKeys->upsert(std::move(record));
}

}  // namespace qor::signin
