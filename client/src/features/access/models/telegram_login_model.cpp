/*
 * Turns the Telegram sign-in phase into the strings and flags the sheet binds to, and hands the
 * sheet's taps to the injected actions, each of which is skipped when unset. setPhase is the only
 * place the phase changes, and each getter reads whichever variant alternative it covers,
 * returning empty text, zero or false for the rest. Entering the enrolled phase starts a
 * single-shot precise timer that emits finished(true). Leaving that phase, reopening the sheet or
 * closing it stops the timer.
 */
#include "telegram_login_model.h"

#include "features/access/logic/telegram_texts.h"

namespace qor::sheets {

using namespace signin;

TelegramLoginModel::TelegramLoginModel(TelegramLoginActions actions, QObject* parent)
    : QObject(parent), actions_(std::move(actions)) {
  closeTimer_.setSingleShot(true);
  closeTimer_.setInterval(kCloseAfterEnrolledMs);
  // A coarse timer may fire up to 5% early; the sheet stays the full 350 ms.
  closeTimer_.setTimerType(Qt::PreciseTimer);
  // The timer is single-shot, so one enrolment emits finished(true) at most once.
  connect(&closeTimer_, &QTimer::timeout, this, [this] { Q_EMIT finished(true); });
}

void TelegramLoginModel::setPhase(TgLoginPhase phase) {
  const bool wasEnrolled = std::holds_alternative<TgLoginEnrolled>(phase_);
  phase_ = std::move(phase);
  const bool enrolled = std::holds_alternative<TgLoginEnrolled>(phase_);
  // The timer starts only on the change into enrolled, so a repeated enrolled phase does not
  // restart the 350 ms count. Any other phase cancels a pending close.
  if (enrolled && !wasEnrolled) closeTimer_.start();
  if (!enrolled) closeTimer_.stop();
  // This is emitted on every call, even when the new phase equals the old one.
  Q_EMIT changed();
}

QString TelegramLoginModel::view() const {
  // Awaiting and polling share the QR screen. Every other alternative, such as idle, preparing,
  // enrolling and activating, falls through to "spinner".
  if (std::holds_alternative<TgLoginAwaiting>(phase_) || std::holds_alternative<TgLoginPolling>(phase_)) {
    return QStringLiteral("awaiting");
  }
  if (std::holds_alternative<TgLoginEnrolled>(phase_)) return QStringLiteral("enrolled");
  if (std::holds_alternative<TgLoginFailure>(phase_)) return QStringLiteral("failure");
  return QStringLiteral("spinner");
}

QString TelegramLoginModel::spinnerText() const {
  if (std::holds_alternative<TgLoginEnrolling>(phase_)) return QStringLiteral("Получаем сессию…");
  // The activating line is built from the seconds since the wait began and the last answer. Every
  // other phase, including idle and preparing, gets the preparing text.
  if (const auto* activating = std::get_if<TgLoginActivating>(&phase_)) {
    return tgActivatingLine(activating->secondsSinceWaitBegan, activating->lastAnswer);
  }
  return QStringLiteral("Готовим вход через Telegram…");
}

// This is zero outside awaiting and polling, but waitingLine and lateNote only call it while the
// view is "awaiting".
qint64 TelegramLoginModel::secondsWaiting() const {
  if (const auto* awaiting = std::get_if<TgLoginAwaiting>(&phase_)) return awaiting->secondsSinceStart;
  if (const auto* polling = std::get_if<TgLoginPolling>(&phase_)) return polling->secondsSinceStart;
  return 0;
}

QString TelegramLoginModel::waitingLine() const {
  return view() == QLatin1String("awaiting") ? tgWaitingLine(secondsWaiting()) : QString();
}

QString TelegramLoginModel::lateNote() const {
  return view() == QLatin1String("awaiting") ? tgLateNote(secondsWaiting()) : QString();
}

QString TelegramLoginModel::qrPayload() const {
  // Both waiting alternatives carry the payload, so the QR stays the same when awaiting turns into
  // polling.
  if (const auto* awaiting = std::get_if<TgLoginAwaiting>(&phase_)) return awaiting->qrPayload;
  if (const auto* polling = std::get_if<TgLoginPolling>(&phase_)) return polling->qrPayload;
  return {};
}

QString TelegramLoginModel::shortCode() const {
  if (const auto* awaiting = std::get_if<TgLoginAwaiting>(&phase_)) return awaiting->formattedShortCode;
  if (const auto* polling = std::get_if<TgLoginPolling>(&phase_)) return polling->formattedShortCode;
  return {};
}

QString TelegramLoginModel::failureTitle() const {
  const auto* failure = std::get_if<TgLoginFailure>(&phase_);
  // The title and the text both come from the same tgFailureText(reason) lookup.
  return failure ? tgFailureText(failure->reason).title : QString();
}

QString TelegramLoginModel::failureText() const {
  const auto* failure = std::get_if<TgLoginFailure>(&phase_);
  return failure ? tgFailureText(failure->reason).text : QString();
}

bool TelegramLoginModel::retryable() const {
  const auto* failure = std::get_if<TgLoginFailure>(&phase_);
  return failure && failure->retryable;
}

void TelegramLoginModel::open() {
  // This stops a close left over from an earlier enrolment before the flow restarts, so a reopened
  // sheet is not closed by a stale timeout.
  closeTimer_.stop();
  if (actions_.start) actions_.start();
}

void TelegramLoginModel::openTelegram() {
  if (actions_.openTelegram) actions_.openTelegram();
}

void TelegramLoginModel::cancel() {
  if (actions_.cancel) actions_.cancel();
}

void TelegramLoginModel::restart() {
  if (actions_.restart) actions_.restart();
}

void TelegramLoginModel::copyCode() {
  const QString code = shortCode();
  // With no code on screen nothing is copied. Otherwise the copyable form of the formatted code
  // goes out with its notice.
  if (!code.isEmpty() && actions_.copy) actions_.copy(copyableShortCode(code), QStringLiteral("Код скопирован"));
}

void TelegramLoginModel::closed() {
  // Stopping here keeps finished from firing after the sheet is already gone.
  closeTimer_.stop();
  // A sheet closed while the login is still being prepared or awaited stops its polling;
  // one closed while the confirmed login is being stored lets it finish.
  const bool waiting = std::holds_alternative<TgLoginPreparing>(phase_) || view() == QLatin1String("awaiting");
  if (waiting && actions_.cancel) actions_.cancel();
}

}  // namespace qor::sheets
