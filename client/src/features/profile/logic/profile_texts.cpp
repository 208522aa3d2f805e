/*
 * Turns profile API errors, device sessions, linked keys and access states into Russian display
 * strings. Each function is a pure mapping with no shared state. The error mappers visit the
 * MeApiError variant through Overloaded. The time texts compare a timestamp with the now passed
 * in, working in whole seconds with the kMinute, kHour and kDay steps and integer division.
 */
#include "features/profile/logic/profile_texts.h"

#include "features/access/logic/key_terms.h"
#include "features/access/logic/overloaded.h"
#include "features/profile/logic/russian_plural.h"

namespace qor::profile {
namespace {

using sheets::Overloaded;
using namespace api;

constexpr qint64 kMinute = 60;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;

}  // namespace

// Every alternative has its own handler. std::visit needs one callable for each alternative, so a
// new error type will not compile here until it is handled.
ErrorView profileErrorView(const MeApiError& error) {
  return std::visit(
      Overloaded{
          [](const MeUnauthorizedError&) {
            return ErrorView{QStringLiteral("Сессия истекла"),
                             QStringLiteral("Введите ключ ещё раз, чтобы пересоздать доступ.")};
          },
          [](const MeGoneError& e) {
            // Any reason other than "revoked" reads as an expired key.
            return ErrorView{e.reason == QLatin1String("revoked") ? QStringLiteral("Ключ отозван")
                                                                  : QStringLiteral("Срок ключа истёк"),
                             QStringLiteral("Купите новый ключ в Telegram-боте.")};
          },
          [](const MeForbiddenError& e) {
            // The gateway route is still being made for a fresh key: a short wait cures it.
            if (e.reason == QLatin1String("no_active_credential") || e.reason == QLatin1String("no_assignment")) {
              return ErrorView{QStringLiteral("Готовим доступ"),
                               QStringLiteral("Создаём маршрут к шлюзу — это занимает несколько секунд. Нажмите "
                                              "«Повторить».")};
            }
            // Other forbidden reasons, an empty one included, get the generic denial.
            return ErrorView{QStringLiteral("Доступ запрещён"),
                             QStringLiteral("Возможно, ключ привязан к другому устройству.")};
          },
          [](const MeBadRequestError&) {
            return ErrorView{QStringLiteral("Некорректный запрос"),
                             QStringLiteral("Обновите приложение или попробуйте ещё раз.")};
          },
          [](const MeNetworkError&) {
            return ErrorView{QStringLiteral("Нет связи"), QStringLiteral("Проверьте интернет и повторите попытку.")};
          },
          [](const MeServerError&) {
            return ErrorView{QStringLiteral("Что-то пошло не так"),
                             QStringLiteral("Сервер вернул ошибку. Если повторится — напишите в поддержку.")};
          },
          [](const MeServiceUnavailableError&) {
            return ErrorView{QStringLiteral("Сервер занят"),
                             QStringLiteral("Попробуйте через минуту — мы готовим маршрут к шлюзу.")};
          },
      },
      error);
}

QString sessionsErrorText(const MeApiError& error) {
  // The generic lambda serves every alternative not listed above; the non-template overloads win
  // for the three listed types.
  return std::visit(Overloaded{
                        [](const MeNetworkError&) { return QStringLiteral("Нет связи. Потяните, чтобы обновить."); },
                        [](const MeGoneError&) { return QStringLiteral("Ключ больше не действует."); },
                        [](const MeUnauthorizedError&) { return QStringLiteral("Сессия истекла. Введите ключ заново."); },
                        [](const auto&) { return QStringLiteral("Не удалось загрузить устройства."); },
                    },
                    error);
}

QString linkedKeysErrorText(const MeApiError& error) {
  // There is no catch-all, so each alternative is spelt out.
  return std::visit(Overloaded{
                        [](const MeBadRequestError&) { return QStringLiteral("Некорректный запрос."); },
                        [](const MeForbiddenError&) { return QStringLiteral("Доступ запрещён."); },
                        [](const MeNetworkError&) { return QStringLiteral("Нет связи с сервером."); },
                        [](const MeServerError&) { return QStringLiteral("Не удалось загрузить список ключей."); },
                        [](const MeServiceUnavailableError&) { return QStringLiteral("Сервер занят, попробуйте позже."); },
                        [](const MeGoneError&) { return QStringLiteral("Ключ больше не действует."); },
                        [](const MeUnauthorizedError&) { return QStringLiteral("Сессия истекла — войдите заново."); },
                    },
                    error);
}

QString telegramCardTitle(const QString& userName, const QString& telegramUserId) {
  // The username wins; with none, the numeric ID is shown.
  if (!userName.isEmpty()) return QLatin1Char('@') + userName;
  return QStringLiteral("TG ID ") + telegramUserId;
}

QString telegramCardSubtitle(std::optional<qint64> linkedKeys) {
  // An unknown count (nullopt) reads differently from a known zero.
  if (!linkedKeys) return QStringLiteral("Ключи восстановятся автоматически при переустановке");
  if (*linkedKeys == 0) return QStringLiteral("Ключи восстановятся автоматически");
  // keysWord picks the word form that agrees with the count.
  return QStringLiteral("Привязано %1 %2 · восстановятся при переустановке").arg(*linkedKeys).arg(keysWord(*linkedKeys));
}

QString platformLabel(const QString& platform) {
  if (platform == QLatin1String("ios")) return QStringLiteral("iOS");
  if (platform == QLatin1String("android")) return QStringLiteral("Android");
  if (platform == QLatin1String("macos")) return QStringLiteral("macOS");
  if (platform == QLatin1String("windows")) return QStringLiteral("Windows");
  // An unknown platform string is shown as it came.
  return platform;
}

QString sessionTitle(const QString& name, const QString& platform) {
  // A device name set by the user wins over any platform default.
  if (!name.isEmpty()) return name;
  if (platform == QLatin1String("ios")) return QStringLiteral("iPhone / iPad");
  if (platform == QLatin1String("macos")) return QStringLiteral("Mac");
  if (platform == QLatin1String("android")) return QStringLiteral("Android");
  if (platform == QLatin1String("windows")) return QStringLiteral("Windows");
  return platform;
}

QString sessionSubtitle(const QString& platform, const std::optional<QDateTime>& lastSeen, const QDateTime& now) {
  const QString head = platformLabel(platform) + QStringLiteral(" · ");
  if (!lastSeen) return head + QStringLiteral("ни разу не подключалось");
  // secsTo is positive when lastSeen lies before now. A lastSeen in the future gives a negative
  // value, which falls into "только что".
  const qint64 ago = lastSeen->secsTo(now);
  QString since;
  if (ago < kMinute) {
    since = QStringLiteral("только что");
  } else if (ago < kHour) {
    // The division floors, so 119 s reads "1 мин назад".
    since = QStringLiteral("%1 мин назад").arg(ago / kMinute);
  } else if (ago < kDay) {
    since = QStringLiteral("%1 ч назад").arg(ago / kHour);
  } else if (ago < 7 * kDay) {
    // For example, 3 days and 5 hours reads "3 дн назад".
    since = QStringLiteral("%1 дн назад").arg(ago / kDay);
  } else {
    // From a week on, only day and month in local time are shown, without the year.
    since = lastSeen->toLocalTime().toString(QStringLiteral("dd.MM"));
  }
  return head + QStringLiteral("был онлайн ") + since;
}

QString deviceLastSeen(const std::optional<QDateTime>& lastSeen, const QDateTime& now) {
  if (!lastSeen) return {};
  const qint64 ago = lastSeen->secsTo(now);
  // Anything under 2 minutes, a future time included, counts as online.
  if (ago < 2 * kMinute) return QStringLiteral("онлайн");
  if (ago < kHour) return QStringLiteral("был %1м назад").arg(ago / kMinute);
  if (ago < kDay) return QStringLiteral("был %1ч назад").arg(ago / kHour);
  // From 30 days on the text is empty, the same as never seen.
  if (ago < 30 * kDay) return QStringLiteral("был %1д назад").arg(ago / kDay);
  return {};
}

QString linkedKeyTerm(const QDateTime& validUntil, const QString& status, const QDateTime& now) {
  // A revoked key says so regardless of its date.
  if (status == QLatin1String("revoked")) return QStringLiteral("отозван");
  const qint64 left = now.secsTo(validUntil);
  // For example, 2.5 days left gives dayCount(2).
  if (left >= kDay) return QStringLiteral("осталось ") + dayCount(left / kDay);
  if (left >= 0 && left < kHour) return QStringLiteral("истекает менее чем через час");
  // Between 1 and 23 hours; for example, 5400 s gives "осталось 1 ч".
  if (left >= 0) return QStringLiteral("осталось %1 ч").arg(left / kHour);
  // Expired less than a day ago.
  if (-left < kDay) return QStringLiteral("истёк сегодня");
  // For example, 3.5 days past gives "истёк " + dayCount(3) + " назад".
  return QStringLiteral("истёк ") + dayCount(-left / kDay) + QStringLiteral(" назад");
}

QString keyStatusPill(bool isCurrent, const QString& status) {
  // The current key is marked as current whatever its status.
  if (isCurrent) return QStringLiteral("Текущий");
  if (status == QLatin1String("active")) return QStringLiteral("Активен");
  if (status == QLatin1String("expired")) return QStringLiteral("Истёк");
  if (status == QLatin1String("revoked")) return QStringLiteral("Отозван");
  // An unknown status shows a dash.
  return QStringLiteral("—");
}

QString activatorText(const QString& userName, const QString& firstName, const QString& telegramUserId) {
  QString who;
  // The fallbacks go in order: username, then first name, then the Telegram ID.
  if (!userName.isEmpty()) {
    who = QLatin1Char('@') + userName;
  } else if (!firstName.isEmpty()) {
    who = firstName;
  } else {
    who = QStringLiteral("TG ") + telegramUserId;
  }
  return QStringLiteral("Активирован: ") + who;
}

QString keyTileTitle(const std::optional<QString>& code, const QString& accessKeyId) {
  if (code && !code->isEmpty()) return *code;
  // For example, an ID ending in "abc123" gives "Ключ abc123"; an ID shorter than 6 characters is
  // used whole.
  return QStringLiteral("Ключ ") + accessKeyId.right(6);
}

QString bindingStatusChip(access::AccessBindingStatus status) {
  using access::AccessBindingStatus;
  switch (status) {
    case AccessBindingStatus::unbound: return QStringLiteral("Не привязан");
    case AccessBindingStatus::validating: return QStringLiteral("Проверяем…");
    case AccessBindingStatus::inactive: return QStringLiteral("Неактивен");
    case AccessBindingStatus::expired: return QStringLiteral("Истёк");
    case AccessBindingStatus::revoked: return QStringLiteral("Отозван");
    case AccessBindingStatus::active: return QStringLiteral("Активен");
  }
  // Reached only for a value outside the listed enumerators.
  return {};
}

QString summaryPlan(const std::optional<QString>& plan) {
  // A missing plan and an empty plan both show a dash.
  if (!plan || plan->isEmpty()) return QStringLiteral("—");
  return sheets::planLabel(*plan);
}

QString termRowLabel(access::AccessBindingStatus status) {
  using access::AccessBindingStatus;
  switch (status) {
    case AccessBindingStatus::expired: return QStringLiteral("Истёк");
    case AccessBindingStatus::revoked: return QStringLiteral("Отозван");
    case AccessBindingStatus::inactive: return QStringLiteral("Неактивен");
    // Every other status (unbound, validating, active) shows the expiry date label.
    default: return QStringLiteral("Действует до");
  }
}

QString validUntilDate(const std::optional<QDateTime>& validUntil) {
  if (!validUntil) return QStringLiteral("—");
  // The date is shown in local time; a missing date shows a dash.
  return validUntil->toLocalTime().toString(QStringLiteral("dd.MM.yyyy"));
}

}  // namespace qor::profile
