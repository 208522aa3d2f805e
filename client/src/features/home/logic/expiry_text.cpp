/*
 * Words the home screen's expiry texts: the current-key card's countdown label, whether that card
 * shows at all, and the expired panel's time in Moscow. Each function works only from its
 * arguments, and the clock reading is passed in rather than read here.
 */
#include "features/home/logic/expiry_text.h"

#include <array>

namespace qor::home {

namespace {

constexpr qint64 kHourSeconds = 3600;
constexpr qint64 kDaySeconds = 24 * kHourSeconds;
// Moscow keeps UTC+3 all year.
constexpr qint64 kMoscowOffsetSeconds = 3 * kHourSeconds;

QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

}  // namespace

QString currentKeyExpiryLabel(const QDateTime& validUntil, const QDateTime& now) {
  // secsTo turns negative once validUntil has passed. The day count below truncates, so 29 days
  // and 23 hours still counts as 29 and keeps the countdown form.
  const qint64 left = now.secsTo(validUntil);
  if (left < 0) return QStringLiteral("истёк");
  const qint64 days = left / kDaySeconds;
  // From 30 whole days left, the date replaces the countdown. It is validUntil's own calendar
  // date, not converted to any zone.
  if (days >= 30) {
    const QDate date = validUntil.date();
    return QStringLiteral("до %1.%2.%3").arg(twoDigits(date.day()), twoDigits(date.month())).arg(date.year());
  }
  if (days > 0) return QStringLiteral("осталось %1д").arg(days);
  // With zero whole days left, under 3600 seconds reads as less than an hour. Otherwise the whole
  // hours are truncated: 7199 seconds gives 1.
  if (left < kHourSeconds) return QStringLiteral("истекает менее часа");
  return QStringLiteral("осталось %1ч").arg(left / kHourSeconds);
}

std::optional<CurrentKeyCard> currentKeyCardFor(const access::AccessBinding& binding) {
  if (binding.status != access::AccessBindingStatus::active || !binding.code || !binding.validUntil) {
    return std::nullopt;
  }
  return CurrentKeyCard{*binding.code, *binding.validUntil};
}

QString moscowExpiryText(const QDateTime& expiry) {
  static const std::array<QString, 12> months = {
      QStringLiteral("янв"), QStringLiteral("фев"), QStringLiteral("мар"), QStringLiteral("апр"),
      QStringLiteral("мая"), QStringLiteral("июн"), QStringLiteral("июл"), QStringLiteral("авг"),
      QStringLiteral("сен"), QStringLiteral("окт"), QStringLiteral("ноя"), QStringLiteral("дек")};
  // Shifting the UTC time by a fixed three hours gives Moscow wall-clock fields without a
  // time-zone lookup. The date and time are then read straight from the shifted value.
  const QDateTime moscow = expiry.toUTC().addSecs(kMoscowOffsetSeconds);
  const QDate date = moscow.date();
  const QTime time = moscow.time();
  return QStringLiteral("%1 %2 %3:%4, MSK")
      .arg(date.day())
      .arg(months.at(static_cast<std::size_t>(date.month() - 1)), twoDigits(time.hour()), twoDigits(time.minute()));
}

}  // namespace qor::home
