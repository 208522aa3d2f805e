// What the profile screen ("Доступ") shows for the state it watches: failures of the
// profile, sessions and linked-keys reads, the Telegram and access cards, device rows
// with their last-seen times, and key tiles with their terms.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <optional>

#include "core/access/access_binding.h"
#include "core/api/me_api_error.h"

namespace qor::profile {

struct ErrorView {
  QString title;
  QString text;
};

// The profile read's failure, shown full-screen with "Повторить".
ErrorView profileErrorView(const api::MeApiError& error);
// The one line "Активные устройства" shows when the sessions read failed.
QString sessionsErrorText(const api::MeApiError& error);
// The error row of "Мои ключи" when the server list failed and nothing is listed.
QString linkedKeysErrorText(const api::MeApiError& error);

// "@name" when the user name is known, else "TG ID {id}".
QString telegramCardTitle(const QString& userName, const QString& telegramUserId);
// By the number of linked keys; none while they have not been loaded.
QString telegramCardSubtitle(std::optional<qint64> linkedKeys);

// "ios" → "iOS", "android" → "Android", "macos" → "macOS", "windows" → "Windows".
QString platformLabel(const QString& platform);
// A device's name, or a name by platform when it has none.
QString sessionTitle(const QString& name, const QString& platform);
// The platform label, " · " and "ни разу не подключалось" or "был онлайн " and the time
// since: "только что", "{m} мин назад", "{h} ч назад", "{d} дн назад", or the local date
// as DD.MM from 7 days on.
QString sessionSubtitle(const QString& platform, const std::optional<QDateTime>& lastSeen, const QDateTime& now);

// A key tile's bound device, seen: "онлайн", "был {m}м назад", "был {h}ч назад",
// "был {d}д назад"; empty from 30 days on or never.
QString deviceLastSeen(const std::optional<QDateTime>& lastSeen, const QDateTime& now);
// A key tile's term in words: "отозван", "осталось 3 дня", "истекает менее чем через
// час", "осталось 5 ч", "истёк сегодня", "истёк 3 дня назад".
QString linkedKeyTerm(const QDateTime& validUntil, const QString& status, const QDateTime& now);
// "Текущий" for the current key, else by status "Активен", "Истёк", "Отозван" or "—".
QString keyStatusPill(bool isCurrent, const QString& status);
// "@name", else the first name, else "TG {id}", after "Активирован: ".
QString activatorText(const QString& userName, const QString& firstName, const QString& telegramUserId);
// The code, else "Ключ " and the last 6 characters of the id.
QString keyTileTitle(const std::optional<QString>& code, const QString& accessKeyId);

// "Ваш доступ": the status chip, the plan row ("—" without a plan), the label of the
// date row and the date as DD.MM.YYYY ("—" without one).
QString bindingStatusChip(access::AccessBindingStatus status);
QString summaryPlan(const std::optional<QString>& plan);
QString termRowLabel(access::AccessBindingStatus status);
QString validUntilDate(const std::optional<QDateTime>& validUntil);

}  // namespace qor::profile
