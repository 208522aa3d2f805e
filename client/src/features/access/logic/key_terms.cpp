/*
 * Words key plans, remaining terms and card titles for the switch sheet.
 */
#include "features/access/logic/key_terms.h"

#include "core/access/key_catalog.h"

namespace qor::sheets {
namespace {

constexpr qint64 kHour = 3600;
constexpr qint64 kDay = 24 * kHour;
// Beyond ten years a date is a placeholder, not a term worth counting down.
constexpr qint64 kUnknownBeyondDays = 3650;

}  // namespace

QString planLabel(const QString& plan) {
  if (plan == QLatin1String("monthly")) return QStringLiteral("Месяц");
  if (plan == QLatin1String("yearly")) return QStringLiteral("Год");
  if (plan == QLatin1String("package")) return QStringLiteral("Пакет");
  return plan;
}

QString keyTermShort(const std::optional<QDateTime>& validUntil, const QString& status, const QDateTime& now) {
  // Revoked wins over any date.
  if (status == QLatin1String("revoked")) return QStringLiteral("отозван");
  const qint64 left = now.secsTo(validUntil.value_or(access::unknownExpiry()));
  const qint64 days = left / kDay;  // truncates toward zero
  // Checked before the past test; a missing date becomes access::unknownExpiry() and lands here.
  if (days > kUnknownBeyondDays) return QStringLiteral("срок неизвестен");
  if (left < 0) return QStringLiteral("истёк %1д назад").arg(-days);
  // With now 25 hours before validUntil, left is 90000 and days is 1, so "осталось 1д"; at 7200
  // seconds it reads "осталось 2ч", and under 3600 "менее часа".
  if (days >= 1) return QStringLiteral("осталось %1д").arg(days);
  if (left < kHour) return QStringLiteral("менее часа");
  return QStringLiteral("осталось %1ч").arg(left / kHour);
}

QString keyCardTitle(const std::optional<QString>& code, const QString& accessKeyId) {
  if (code && !code->isEmpty()) return *code;
  // An id shorter than six characters is used whole.
  return QStringLiteral("Ключ ") + accessKeyId.left(6);
}

}  // namespace qor::sheets
