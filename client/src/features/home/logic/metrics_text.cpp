/*
 * Formats the metrics card's figures as short Russian strings. formatBytes does the unit scaling,
 * and formatRate and totalsLine wrap it for values that may be missing. The session clock pads
 * each part to two digits. pingCellFor maps each ping state alternative to text, a colour role and
 * whether a tap is allowed.
 */
#include "features/home/logic/metrics_text.h"

#include <type_traits>
#include <variant>

namespace qor::home {

namespace {

constexpr double kUnit = 1024.0;

QString scaled(double value, int decimalsBelowTen, int decimalsFromTen, const QString& unit) {
  // The decimal count switches at 10 of the unit. For example, 1536 bytes gives 1.5 → "1.5 КБ",
  // and 15360 bytes gives 15 → "15 КБ".
  const int decimals = value < 10 ? decimalsBelowTen : decimalsFromTen;
  return QString::number(value, 'f', decimals) + unit;
}

QString twoDigits(qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

}  // namespace

QString formatBytes(qint64 bytes) {
  // Anything under 1024, negatives included, is printed as a plain integer of bytes.
  if (bytes < 1024) return QStringLiteral("%1 Б").arg(bytes);
  const double kib = static_cast<double>(bytes) / kUnit;
  if (kib < kUnit) return scaled(kib, 1, 0, QStringLiteral(" КБ"));
  const double mib = kib / kUnit;
  if (mib < kUnit) return scaled(mib, 1, 0, QStringLiteral(" МБ"));
  // ГБ is the largest unit, so 2048 ГБ prints as "2048.0 ГБ".
  return scaled(mib / kUnit, 2, 1, QStringLiteral(" ГБ"));
}

QString formatRate(std::optional<qint64> bytesPerSecond) {
  if (!bytesPerSecond) return QStringLiteral("…");
  return formatBytes(*bytesPerSecond) + QStringLiteral("/с");
}

QString totalsLine(std::optional<qint64> downloadTotal, std::optional<qint64> uploadTotal) {
  // A total not read yet shows a dash rather than a misleading 0.
  const auto total = [](std::optional<qint64> bytes) { return bytes ? formatBytes(*bytes) : QStringLiteral("—"); };
  return QStringLiteral("за сессию  ↓ %1  ·  ↑ %2").arg(total(downloadTotal), total(uploadTotal));
}

QString formatSessionClock(qint64 elapsedSeconds) {
  const qint64 s = qMax<qint64>(0, elapsedSeconds);
  const qint64 hours = s / 3600;
  // For example, 3725 s gives hours 1, minutes 2 and seconds 5, which is "01:02:05"; 125 s gives
  // "02:05".
  const QString minutesSeconds = twoDigits((s / 60) % 60) + QLatin1Char(':') + twoDigits(s % 60);
  if (hours == 0) return minutesSeconds;
  return twoDigits(hours) + QLatin1Char(':') + minutesSeconds;
}

PingCell pingCellFor(const health::PingUiState& state) {
  // The branches are picked at compile time per alternative; the final else serves every remaining
  // alternative, which must carry a result with avgMs().
  return std::visit(
      [](const auto& s) -> PingCell {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, health::PingIdle>) {
          return {QStringLiteral("—"), ColourRole::primary, true};
        } else if constexpr (std::is_same_v<S, health::PingRunning>) {
          return {QStringLiteral("…"), ColourRole::muted, false};
        } else {
          const std::optional<int> avg = s.result.avgMs();
          if (!avg) return {QStringLiteral("нет"), ColourRole::error, true};
          // The bounds are exclusive: 119 ms is accent, 120 ms is warning, and 250 ms is error.
          const ColourRole colour = *avg < 120 ? ColourRole::accent : *avg < 250 ? ColourRole::warning : ColourRole::error;
          return {QStringLiteral("%1 мс").arg(*avg), colour, true};
        }
      },
      state);
}

}  // namespace qor::home
