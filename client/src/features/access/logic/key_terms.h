// How a key's plan and remaining term are worded on the key cards of the switch sheet.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <optional>

namespace qor::sheets {

// "monthly" → "Месяц", "yearly" → "Год", "package" → "Пакет"; any other plan unchanged.
QString planLabel(const QString& plan);

// The short term: "отозван", "срок неизвестен" (more than 3650 days ahead, which is how
// an unknown date reads), "истёк {d}д назад", "осталось {d}д", "менее часа" or
// "осталось {h}ч". Days and hours are whole numbers truncated toward zero, so a key
// that ran out 10 hours ago "истёк 0д назад". No date is read as 9999-12-31.
QString keyTermShort(const std::optional<QDateTime>& validUntil, const QString& status, const QDateTime& now);

// A key card's title: its code, else "Ключ " and the first 6 characters of its id.
QString keyCardTitle(const std::optional<QString>& code, const QString& accessKeyId);

}  // namespace qor::sheets
