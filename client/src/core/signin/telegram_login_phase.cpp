#include "core/signin/telegram_login_phase.h"

namespace qor::signin {

QString tgLoginPhaseName(const TgLoginPhase& phase) {
  static const char* const names[] = {"TgLoginIdle",     "TgLoginPreparing",  "TgLoginAwaiting",
                                      "TgLoginPolling",  "TgLoginEnrolling",  "TgLoginActivating",
                                      "TgLoginEnrolled", "TgLoginFailure"};
  return QLatin1String(names[phase.index()]);
}

QJsonObject tgLoginPhaseJson(const TgLoginPhase& phase) {
  QJsonObject out{{"phase", tgLoginPhaseName(phase)}};
  if (const auto* awaiting = std::get_if<TgLoginAwaiting>(&phase)) {
    out.insert("short_code", awaiting->formattedShortCode);
    out.insert("qr_payload", awaiting->qrPayload);
    out.insert("bot_link", awaiting->botLink);
    out.insert("seconds", awaiting->secondsSinceStart);
    out.insert("expires_at", awaiting->expiresAt.toUTC().toString(Qt::ISODate));
  } else if (const auto* polling = std::get_if<TgLoginPolling>(&phase)) {
    out.insert("seconds", polling->secondsSinceStart);
  } else if (const auto* activating = std::get_if<TgLoginActivating>(&phase)) {
    out.insert("seconds", activating->secondsSinceWaitBegan);
    if (activating->lastAnswer) {
      out.insert("ready", activating->lastAnswer->ready);
      out.insert("reason", activating->lastAnswer->reason);
    }
  } else if (const auto* failure = std::get_if<TgLoginFailure>(&phase)) {
    out.insert("reason", failure->reason);
    out.insert("retryable", failure->retryable);
  }
  return out;
}

}  // namespace qor::signin
