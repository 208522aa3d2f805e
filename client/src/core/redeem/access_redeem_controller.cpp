/*
 * Runs the access code redeem as a sequence of phases that screens watch: the redeem call, the
 * swap to the new session, then device enrolment and a bounded wait for the VPN profile. redeem
 * picks the route from the current session's token plane and stores the returned session while an
 * auth transition holds the API client. It then records the key in the background and marks the
 * binding active before enrollAndActivate moves through enrolling and activating to enrolled.
 * Expected failures end as a phase with a successful Status; only storage failures and unexpected
 * readiness errors come back as errors. retryEnroll reruns enrolment with the code kept from the
 * last redeem.
 */
#include "core/redeem/access_redeem_controller.h"

#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>

namespace qor::redeem {
namespace {

qint64 monotonicMs() {
  // Started at the first call and never reset, so the values count from that moment and are
  // meaningful only as differences.
  static QElapsedTimer started = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return started.elapsed();
}

// Gives the whole chain of contexts, whereas root_cause gives only the innermost message.
QString errorText(const Error& error) { return QString::fromStdString(error.to_string()); }

// The binding of the key a redeem answered with, in the given status.
access::AccessBinding redeemedKeyBinding(const RedeemResponse& answer, const QString& code,
                                         access::AccessBindingStatus status) {
  access::AccessBinding binding;
  // The caller picks the status: active after the redeem, inactive when enrolment fails; every
  // other field comes from the answer's key.
  binding.status = status;
  binding.plan = answer.accessKey.plan;
  binding.validUntil = answer.accessKey.validUntil;
  binding.code = code;
  binding.buyerTelegramId = answer.accessKey.purchasedByTelegramId;
  return binding;
}

}  // namespace

QString redeemPhaseName(const RedeemPhase& phase) {
  struct Name {
    QString operator()(const RedeemIdle&) const { return QStringLiteral("RedeemIdle"); }
    QString operator()(const RedeemLoading&) const { return QStringLiteral("RedeemLoading"); }
    QString operator()(const RedeemFailure&) const { return QStringLiteral("RedeemFailure"); }
    QString operator()(const RedeemEnrolling&) const { return QStringLiteral("RedeemEnrolling"); }
    QString operator()(const RedeemActivating&) const { return QStringLiteral("RedeemActivating"); }
    QString operator()(const RedeemEnrolled&) const { return QStringLiteral("RedeemEnrolled"); }
    QString operator()(const EnrollPostRedeemFailure&) const { return QStringLiteral("EnrollPostRedeemFailure"); }
  };
  // Each phase alternative needs an overload here, or the visit fails to compile.
  return std::visit(Name{}, phase);
}

QString maskAccessCode(const QString& code) {
  // Keeps the first and last four characters, e.g. the 12-character code ABCD1234WXYZ logs as
  // ABCD…WXYZ; a code shorter than 8 characters shows nothing of itself.
  if (code.size() < 8) return QStringLiteral("***");
  return code.left(4) + QStringLiteral("…") + code.right(4);
}

AccessRedeemController::AccessRedeemController(AccessRedeemDeps deps)
    : deps_(std::move(deps)), log_(deps_.log ? *deps_.log : client::NetworkLog::instance()) {
  if (!deps_.sleeper) deps_.sleeper = health::realSleeper();
  // nowMs can be injected, so a test controls the elapsed seconds that the activating phase shows.
  if (!deps_.nowMs) deps_.nowMs = monotonicMs;
}

void AccessRedeemController::setPhase(RedeemPhase phase) {
  phase_ = std::move(phase);
  Q_EMIT phaseChanged();
}

async::Task<Status> AccessRedeemController::redeem(QString code, QString fingerprint) {
  const QString channel = QString::fromLatin1(kRedeemLogChannel);
  // Kept so that retryEnroll can enrol again with the same code.
  lastCode_ = code;
  setPhase(RedeemLoading{});
  log_.info(channel, QStringLiteral("start code=%1 platform=%2")
                         .arg(maskAccessCode(code), QString::fromLatin1(kRedeemPlatform)));

  // Copied before the call, so later steps work from the session as it was when the redeem
  // started, even if the snapshot changes meanwhile.
  const std::optional<storage::PersistedSession> old = deps_.snapshot->value();
  RedeemResponse answer;
  bool onDevicePlane = false;
  {
    // From the first request until the new session is published, a refresh of the old
    // session's token must neither run nor write over what this flow stores.
    api::AuthTransitionScope transition(*deps_.apiClient);
    RedeemCallResult result = co_await callRedeem(old, code, fingerprint, onDevicePlane);
    if (auto* failure = std::get_if<RedeemError>(&result)) {
      log_.info(channel, QStringLiteral("redeem failed: %1").arg(redeemErrorKind(*failure)));
      setPhase(RedeemFailure{*failure});
      // A refused code is a normal outcome: the phase carries the refusal and the Status is
      // success.
      co_return Status{};
    }
    if (auto* unexpected = std::get_if<Error>(&result)) {
      // Errors here are values, so the chain of what was being done stands in for a trace.
      log_.error(channel, QStringLiteral("unexpected error: %1\n%2")
                              .arg(QString::fromStdString(unexpected->root_cause()), errorText(*unexpected)));
      // Screens see a plain server error; the detail goes only to the log.
      setPhase(RedeemFailure{RedeemServerError{}});
      co_return Status{};
    }
    answer = std::get<RedeemResponse>(std::move(result));
    log_.info(channel, QStringLiteral("redeem ok device=%1 key=%2 plane=%3")
                           .arg(answer.deviceId, answer.accessKey.id,
                                onDevicePlane ? QStringLiteral("device") : QStringLiteral("legacy")));
    Status swapped = co_await swapSession(old, answer, code, fingerprint, onDevicePlane);
    // The phase stays at loading here, and the transition scope ends as the error leaves the
    // block.
    if (!swapped) co_return std::move(swapped).error().context("redeem: store the new session");
  }

  const QDateTime now = QDateTime::currentDateTimeUtc();
  access::LocalActivatedKey record;
  record.accessKeyId = answer.accessKey.id;
  record.deviceFingerprint = fingerprint;
  record.activatedAt = now;
  record.lastSeenAt = now;
  record.code = code;
  record.plan = answer.accessKey.plan;
  record.validUntil = answer.accessKey.validUntil;
  record.status = answer.accessKey.status;
  // The local record is a convenience for later; the flow does not wait for it.
  async::spawn(this, deps_.activatedKeys->upsert(std::move(record)), [](Status) {});

  // Set only after the new session is stored, so the binding never shows a key whose session
  // failed to save.
  deps_.binding->set(redeemedKeyBinding(answer, code, access::AccessBindingStatus::active));

  co_return co_await enrollAndActivate(code, std::move(answer));
}

async::Task<RedeemCallResult> AccessRedeemController::callRedeem(const std::optional<storage::PersistedSession>& old,
                                                                 const QString& code, const QString& fingerprint,
                                                                 bool& onDevicePlane) {
  // Reset first, so every return below leaves it false unless the device route answered with a
  // response.
  onDevicePlane = false;
  // The current session's token: the stored one (a refresh may have renewed it since the
  // session was published), and only while a session is current.
  std::optional<QString> sessionToken;
  if (old) {
    auto token = co_await deps_.store->readToken();
    // Falls back to the published token when the read fails or finds no token.
    sessionToken = token && *token ? **token : old->sessionToken;
  }

  // The device route is tried only for a current session on the device plane; without a session,
  // or on the legacy plane, only the legacy route is called.
  if (old && old->tokenPlane == storage::TokenPlane::device) {
    RedeemCallResult result = co_await deps_.access->redeemDevice(code, fingerprint);
    if (!std::holds_alternative<RedeemV2RouteUnavailable>(result)) {
      // A device-route failure other than a missing route is returned as is, with no fallback to
      // legacy.
      onDevicePlane = std::holds_alternative<RedeemResponse>(result);
      co_return result;
    }
    log_.warn(QString::fromLatin1(kRedeemLogChannel), QStringLiteral("v2 device redeem unavailable — retrying via v1"));
  }
  RedeemCallResult result = co_await deps_.access->redeemLegacy(code, fingerprint, sessionToken);
  // The legacy route never reports the device route missing; anything else is its own answer.
  if (std::holds_alternative<RedeemV2RouteUnavailable>(result)) co_return RedeemError(RedeemServerError{});
  co_return result;
}

async::Task<Status> AccessRedeemController::swapSession(const std::optional<storage::PersistedSession>& old,
                                                        const RedeemResponse& answer, const QString& code,
                                                        const QString& fingerprint, bool onDevicePlane) {
  // Example: an old legacy session that holds an account token gives true, so the telegram and
  // user ids stay the old ones whatever the answer says.
  const bool separateAccountPlane =
      onDevicePlane || (old && (old->tokenPlane == storage::TokenPlane::device || old->hasAccountToken()));
  // Keeping identity copies the old account fields; dropping it leaves them empty and clears the
  // stored account plane after the save.
  const bool keepIdentity = separateAccountPlane || (answer.telegramUserId && !answer.telegramUserId->isEmpty()) ||
                            (answer.userId && !answer.userId->isEmpty());

  storage::PersistedSession next;
  next.sessionToken = answer.sessionToken;
  next.refreshToken = answer.refreshToken;
  next.accessKeyId = answer.accessKey.id;
  next.deviceId = answer.deviceId;
  next.accessCode = code;
  next.deviceFingerprint = fingerprint;
  next.tokenPlane = onDevicePlane ? storage::TokenPlane::device : storage::TokenPlane::legacy;
  if (separateAccountPlane) {
    if (old) {
      next.telegramUserId = old->telegramUserId;
      next.telegramUsername = old->telegramUsername;
      next.userId = old->userId;
    }
  } else {
    next.telegramUserId = answer.telegramUserId;
    // The username is kept only when the answer names the same telegram user, e.g. old id 42 and
    // answer 42; a different id starts with no username.
    if (old && answer.telegramUserId && answer.telegramUserId == old->telegramUserId) {
      next.telegramUsername = old->telegramUsername;
    }
    next.userId = answer.userId;
  }
  if (keepIdentity && old) {
    next.accountProvider = old->accountProvider;
    next.accountEmail = old->accountEmail;
    next.accountPicture = old->accountPicture;
    next.accountToken = old->accountToken;
    next.accountRefresh = old->accountRefresh;
  }

  // Saved before the account plane is cleared, so a failed save leaves both the old stored session
  // and the snapshot untouched.
  Status saved = co_await deps_.store->save(next);
  if (!saved) co_return saved;
  if (!keepIdentity) {
    Status cleared = co_await deps_.store->clearAccountPlane();
    if (!cleared) co_return cleared;
  }
  // Published last, and only after every store step has succeeded.
  deps_.snapshot->set(next);
  log_.info(QString::fromLatin1(kRedeemLogChannel),
            QStringLiteral("session persisted (identity=%1)")
                .arg(keepIdentity ? QStringLiteral("kept") : QStringLiteral("dropped")));
  co_return Status{};
}

async::Task<Status> AccessRedeemController::retryEnroll() {
  const auto* failed = std::get_if<EnrollPostRedeemFailure>(&phase_);
  // Outside the enrolment failure phase there is nothing to retry, and the call succeeds without
  // doing anything.
  if (failed == nullptr) co_return Status{};
  // Copied out first: setPhase in enrollAndActivate replaces phase_, which would leave failed
  // pointing into a destroyed alternative.
  RedeemResponse response = failed->response;
  co_return co_await enrollAndActivate(lastCode_, std::move(response));
}

async::Task<Status> AccessRedeemController::enrollAndActivate(QString code, RedeemResponse response) {
  const QString channel = QString::fromLatin1(kRedeemLogChannel);
  setPhase(RedeemEnrolling{});
  log_.info(channel, QStringLiteral("enrolling device"));

  auto enrolled = co_await deps_.me->enroll();
  if (!std::holds_alternative<api::EnrollResponse>(enrolled)) {
    if (auto* failure = std::get_if<api::MeApiError>(&enrolled)) {
      log_.info(channel, QStringLiteral("enroll failed: %1").arg(api::meApiErrorKind(*failure)));
    } else {
      const Error& unexpected = std::get<Error>(enrolled);
      log_.error(channel, QStringLiteral("enroll unexpected: %1\n%2")
                              .arg(QString::fromStdString(unexpected.root_cause()), errorText(unexpected)));
    }
    // The redeem stands; only the binding says that the key is not usable yet.
    deps_.binding->set(redeemedKeyBinding(response, code, access::AccessBindingStatus::inactive));
    // The response travels in the phase, so retryEnroll can enrol again without a second redeem.
    setPhase(EnrollPostRedeemFailure{std::move(response)});
    co_return Status{};
  }
  log_.info(channel, QStringLiteral("enroll ok gateway=%1").arg(std::get<api::EnrollResponse>(enrolled).gatewayId));

  log_.info(channel, QStringLiteral("smart-wait start (max ~60s)"));
  const qint64 began = deps_.nowMs();
  // Polls at most kReadinessRounds times with kReadinessPause between polls, and also pauses after
  // the last poll before giving up.
  for (int attempt = 1; attempt <= kReadinessRounds; ++attempt) {
    auto ready = co_await deps_.me->getProfileReady();
    // Whole seconds since the wait began, truncated, e.g. began=1000 and now=13500 gives 12.
    const qint64 seconds = (deps_.nowMs() - began) / 1000;
    if (auto* answer = std::get_if<api::ProfileReady>(&ready)) {
      // Each real answer, ready or not, is published, so screens can show the server's progress.
      setPhase(RedeemActivating{seconds, *answer});
      if (answer->ready) {
        log_.info(channel, QStringLiteral("smart-wait ready after %1s (attempt %2)").arg(seconds).arg(attempt));
        setPhase(RedeemEnrolled{std::move(response)});
        co_return Status{};
      }
    } else if (auto* blip = std::get_if<api::MeApiError>(&ready)) {
      log_.warn(channel,
                QStringLiteral("smart-wait blip attempt=%1 err=%2").arg(attempt).arg(api::meApiErrorKind(*blip)));
      // A MeApi error keeps the loop going and shows no readiness data for that round.
      setPhase(RedeemActivating{seconds, std::nullopt});
    } else {
      // Any other error ends the flow with the phase left at activating.
      co_return std::get<Error>(ready).context("redeem: readiness wait");
    }
    co_await deps_.sleeper->sleep(kReadinessPause);
  }
  log_.warn(channel, QStringLiteral("smart-wait timed out after 60s — surfacing as enrolled"));
  // Running out of rounds still reports enrolled, so the flow ends without an error.
  setPhase(RedeemEnrolled{std::move(response)});
  co_return Status{};
}

}  // namespace qor::redeem
