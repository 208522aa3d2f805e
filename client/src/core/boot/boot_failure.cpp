/*
 * Formats the failure screen's texts: the one-line step failure, the optional log-path line, and
 * the multi-line report that is copied to the clipboard.
 */
#include "core/boot/boot_failure.h"

#include <QtCore/QStringList>

namespace qor::boot {

QString BootFailure::text() const { return QStringLiteral("шаг запуска «%1» не прошёл: %2").arg(step, cause); }

std::optional<QString> BootFailureScreen::logLine() const {
  if (!logPath) return std::nullopt;
  return QStringLiteral("Подробный лог: %1").arg(*logPath);
}

QString BootFailureScreen::report(const QDateTime& localNow) const {
  // The report runs title, ISO local time, a blank line, then the error; the log block is added
  // only when a log path is known.
  QStringList lines{QStringLiteral("QOR VPN — запуск не удался"), localNow.toString(Qt::ISODate), QString(), error};
  if (logPath) lines << QString() << QStringLiteral("Лог: %1").arg(*logPath);
  lines << QString() << stack;
  return lines.join(QLatin1Char('\n'));
}

}  // namespace qor::boot
