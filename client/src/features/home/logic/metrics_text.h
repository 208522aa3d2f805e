// The figures of the connection metrics card: byte counts, rates, the session clock,
// the ping cell and the totals line.
#pragma once

#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <optional>

#include "core/health/ping_result.h"
#include "features/home/logic/colour_role.h"

namespace qor::home {

// Binary units with the Russian abbreviations: "1023 Б", "1.5 КБ", "15 КБ", "2.5 МБ",
// "1.25 ГБ", "10.0 ГБ". Below 10 of a unit one decimal (two for ГБ), from 10 none (one
// for ГБ).
QString formatBytes(qint64 bytes);
// A rate in bytes per second, or "…" while fewer than two samples exist.
QString formatRate(std::optional<qint64> bytesPerSecond);
// "за сессию  ↓ {down}  ·  ↑ {up}", "—" for a total not read yet.
QString totalsLine(std::optional<qint64> downloadTotal, std::optional<qint64> uploadTotal);

// MM:SS below an hour, then HH:MM:SS (hours grow beyond two digits); a negative span
// (the clock was set back) reads as zero.
QString formatSessionClock(qint64 elapsedSeconds);

struct PingCell {
  QString text;
  ColourRole colour = ColourRole::primary;
  bool tappable = true;  // a tap measures again, except while a measurement runs

  friend bool operator==(const PingCell&, const PingCell&) = default;
};
// "—" idle, "…" running, "{avg} мс" coloured by the average (below 120 accent, below
// 250 warning, else error), "нет" when no sample succeeded.
PingCell pingCellFor(const health::PingUiState& state);

}  // namespace qor::home
