/*
 * Turns a login phase into the name and JSON the sign-in sheet reads, and maps a failure reason to
 * the title and text shown for it.
 */
#include "core/signin/telegram_login_phase.h"

namespace qor::signin {

QString tgLoginPhaseName(const TgLoginPhase& phase) {
  // Indexed by the variant's alternative index, so these eight names must stay in the order of
  // TgLoginPhase's alternatives.
  static const char* const names[] = {"TgLoginIdle",     "TgLoginPreparing",  "TgLoginAwaiting",
                                      "TgLoginPolling",  "TgLoginEnrolling",  "TgLoginActivating",
                                      "TgLoginEnrolled", "TgLoginFailure"};
  return QLatin1String(names[phase.index()]);
}

QJsonObject tgLoginPhaseJson(const TgLoginPhase& phase) {
  // Every phase gets its name; only Awaiting, Polling, Activating and Failure add fields.
  QJsonObject out{{"phase", tgLoginPhaseName(phase)}};
  if (const auto* awaiting = std::get_if<TgLoginAwaiting>(&phase)) {
    out.insert("short_code", awaiting->formattedShortCode);
    out.insert("qr_payload", awaiting->qrPayload);
    out.insert("bot_link", awaiting->botLink);
    out.insert("seconds", awaiting->secondsSinceStart);
    // Converted to UTC before formatting, so the text is the same whatever zone expiresAt was made
    // in.
    out.insert("expires_at", awaiting->expiresAt.toUTC().toString(Qt::ISODate));
  } else if (const auto* polling = std::get_if<TgLoginPolling>(&phase)) {
    out.insert("seconds", polling->secondsSinceStart);
  } else if (const auto* activating = std::get_if<TgLoginActivating>(&phase)) {
    out.insert("seconds", activating->secondsSinceWaitBegan);
    // After a failed readiness call there is no answer, so ready and reason are left out.
    if (activating->lastAnswer) {
      out.insert("ready", activating->lastAnswer->ready);
      out.insert("reason", activating->lastAnswer->reason);
    }
  } else if (const auto* failure = std::get_if<TgLoginFailure>(&phase)) {
    out.insert("reason", failure->reason);
    out.insert("retryable", failure->retryable);
    const TgLoginFailureWords words = tgLoginFailureWords(failure->reason);
    // The message is the reason's title, a period and a space, then its text.
    out.insert("message", words.title + QStringLiteral(". ") + words.text);
  }
  return out;
}

TgLoginFailureWords tgLoginFailureWords(const QString& reason) {
  struct Row {
    const char* reason;
    const char* title;
    const char* text;
  };
  static const Row rows[] = {
      {"expired", "Код просрочен", "Код живёт около 10 минут. Запустите вход заново."},
      {"consumed", "Код уже использован", "Этот код уже был обменен на доступ. Запустите вход заново."},
      {"no_active_key", "Нет активного ключа",
       "У этого Telegram-аккаунта нет активного QOR-ключа. Купите доступ в боте или получите подарочный код."},
      {"cancelled", "Отменено", "Вход через Telegram отменён."},
      {"enroll_failed", "Не удалось привязать устройство",
       "Сессия получена, но устройство не зарегистрировалось. Попробуйте ещё раз или войдите ключом вручную."},
      {"v2_unavailable", "Не удалось подготовить вход",
       "Не получилось подготовить безопасный вход. Туннель и ключи не тронуты — попробуйте ещё раз."},
      {"persist_failed", "Не удалось сохранить сессию",
       "Не получилось записать токены в безопасное хранилище. Попробуйте ещё раз — возможно, временный сбой "
       "keychain."},
      {"network", "Нет связи с сервером", "Проверьте интернет и попробуйте снова."},
      {"server", "Сервер недоступен",
       "Несколько попыток подряд завершились ошибкой. Попробуйте через минуту или войдите ключом вручную."},
  };
  // A linear search of nine rows. A reason not listed, such as account_attach_raced, falls through
  // to the generic words below.
  for (const Row& row : rows) {
    if (reason == QLatin1String(row.reason)) return {QString::fromUtf8(row.title), QString::fromUtf8(row.text)};
  }
  return {QStringLiteral("Что-то пошло не так"), QStringLiteral("Попробуйте ещё раз или войдите ключом вручную.")};
}

}  // namespace qor::signin
