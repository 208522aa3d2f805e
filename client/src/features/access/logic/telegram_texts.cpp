/*
 * Holds the fixed wording of the Telegram sign-in and activation waits. A table maps the
 * controller's failure reason to a title and body. Small functions build the waiting, late and
 * activating lines from whole elapsed seconds and the last readiness answer. Nothing here keeps
 * state; each call builds its text from its arguments alone.
 */
#include "features/access/logic/telegram_texts.h"

#include <array>

namespace qor::sheets {
namespace {

// Past this the bot has normally answered; the user is told how to recover if it did.
constexpr qint64 kLateNoteAfterSeconds = 60;

// One row of the failure table; the UTF-8 literals become QStrings only when a row is matched.
struct FailureRow {
  const char* reason;
  const char* title;
  const char* text;
};

// Searched in order by exact, case-sensitive reason.
constexpr std::array kFailures = {
    FailureRow{"expired", "Код просрочен", "Код живёт около 10 минут. Запустите вход заново."},
    FailureRow{"consumed", "Код уже использован", "Этот код уже был обменен на доступ. Запустите вход заново."},
    FailureRow{"no_active_key", "Нет активного ключа",
               "У этого Telegram-аккаунта нет активного QOR-ключа. Купите доступ в боте или получите подарочный "
               "код."},
    FailureRow{"cancelled", "Отменено", "Вход через Telegram отменён."},
    FailureRow{"enroll_failed", "Не удалось привязать устройство",
               "Сессия получена, но устройство не зарегистрировалось. Попробуйте ещё раз или войдите ключом "
               "вручную."},
    FailureRow{"v2_unavailable", "Не удалось подготовить вход",
               "Не получилось подготовить безопасный вход. Туннель и ключи не тронуты — попробуйте ещё раз."},
    FailureRow{"persist_failed", "Не удалось сохранить сессию",
               "Не получилось записать токены в безопасное хранилище. Попробуйте ещё раз — возможно, временный "
               "сбой keychain."},
    FailureRow{"network", "Нет связи с сервером", "Проверьте интернет и попробуйте снова."},
    FailureRow{"server", "Сервер недоступен",
               "Несколько попыток подряд завершились ошибкой. Попробуйте через минуту или войдите ключом "
               "вручную."},
};

// Leading space, number, then "s": 42 gives " 42s".
QString secondsSuffix(qint64 seconds) { return QStringLiteral(" %1s").arg(seconds); }

}  // namespace

// Linear scan; the first equal reason wins. Any reason not in the table, an empty one included,
// gets the generic title and body.
TgFailureText tgFailureText(const QString& reason) {
  for (const FailureRow& row : kFailures) {
    if (reason == QLatin1String(row.reason)) return {QString::fromUtf8(row.title), QString::fromUtf8(row.text)};
  }
  return {QStringLiteral("Что-то пошло не так"), QStringLiteral("Попробуйте ещё раз или войдите ключом вручную.")};
}

QString tgWaitingLine(qint64 secondsSinceStart) {
  return QStringLiteral("Ждём подтверждения · %1s").arg(secondsSinceStart);
}

QString tgLateNote(qint64 secondsSinceStart) {
  // Strictly below 60 gives an empty note, so 59 s shows nothing and 60 s shows the hint.
  if (secondsSinceStart < kLateNoteAfterSeconds) return {};
  return QStringLiteral("Бот должен был ответить ✅ Готово. Если ответил — отмените и откройте sheet заново.");
}

QString tgActivatingLine(qint64 seconds, const std::optional<api::ProfileReady>& lastAnswer) {
  // The gateway name appears once any readiness answer has arrived, whatever its agentAlive flag.
  const QString head = lastAnswer ? QStringLiteral("Активируем доступ через %1…").arg(lastAnswer->gatewayName)
                                  : QStringLiteral("Активируем доступ…");
  return head + secondsSuffix(seconds);
}

// Picks one of three heads. No answer yet gives the preparing text. An answer with a live agent
// names activation through its gateway. Otherwise the gateway is still being reached. With gateway
// "A", no live agent and 7 s, the line ends "A… · 7s".
QString activationHint(qint64 seconds, const std::optional<api::ProfileReady>& lastAnswer) {
  QString hint;
  if (!lastAnswer) {
    hint = QStringLiteral("Готовим доступ…");
  } else if (lastAnswer->agentAlive) {
    hint = QStringLiteral("Активируем доступ через %1…").arg(lastAnswer->gatewayName);
  } else {
    hint = QStringLiteral("Подключаемся к шлюзу %1…").arg(lastAnswer->gatewayName);
  }
  // " ·" plus the suffix's own leading space yields " · 7s".
  return hint + QStringLiteral(" ·") + secondsSuffix(seconds);
}

QString copyableShortCode(const QString& formatted) {
  // Removes every hyphen; any other separator, such as a space, is kept.
  QString code = formatted;
  return code.remove(QLatin1Char('-'));
}

}  // namespace qor::sheets
