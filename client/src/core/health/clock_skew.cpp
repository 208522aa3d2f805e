#include "core/health/clock_skew.h"

namespace qor::health {

qint64 skewMinutes(std::chrono::milliseconds skew) {
  return std::chrono::duration_cast<std::chrono::minutes>(skew).count();
}

std::optional<QString> clockSkewWarning(std::optional<std::chrono::milliseconds> skew) {
  if (!skew) return std::nullopt;
  const auto magnitude = *skew < std::chrono::milliseconds::zero() ? -*skew : *skew;
  if (magnitude <= kClockSkewLimit) return std::nullopt;
  const qint64 minutes = skewMinutes(*skew);
  // Positive: the server is ahead, so the device clock is behind.
  const QString direction = minutes > 0 ? QStringLiteral("отстают") : QStringLiteral("спешат");
  return QStringLiteral("Часы устройства %1 на %2 мин от сервера. Откройте настройки устройства → Дата и время, "
                        "включите автосинхронизацию и попробуйте снова.")
      .arg(direction)
      .arg(minutes < 0 ? -minutes : minutes);
}

}  // namespace qor::health
