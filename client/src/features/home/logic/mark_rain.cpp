/*
 * Builds each column's fall speed and start offset once from a fixed seed. After that it answers
 * every per-cell question (head position, brightness level, glyph and colour) as a pure function
 * of column, row and phase. Columns repeat their parameters every kColumnsPattern columns. Because
 * the painter quantises the phase first, equal quantised phases always give identical frames.
 */
#include "features/home/logic/mark_rain.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace qor::home {

namespace {

const QString kGlyphs = QStringLiteral("0110ABCDEF<>[]{}/|+=*01");
const std::array<const char*, MarkRain::kLevels> kLevelColours = {"#43C47B", "#4FD488", "#5FE294",
                                                                   "#7FEDAB", "#B6F8CE", "#EFFFF5"};

double frac(double x) { return x - std::floor(x); }

}  // namespace

MarkRain::MarkRain() {
  // The 64-bit Mersenne Twister's output is fixed by the standard (unlike the library's
  // distributions), so the pattern is the same with every compiler.
  std::mt19937_64 generator(kSeed);
  // The top 53 bits of each 64-bit draw, scaled by 2^-53, give a double in [0, 1) without going
  // through a library distribution.
  const auto uniform = [&generator] { return static_cast<double>(generator() >> 11) * 0x1.0p-53; };
  // Speeds land in [0.6, 1.7), so no column stands still and the fastest wraps under twice per
  // unit of phase.
  for (double& s : speeds_) s = 0.6 + 1.1 * uniform();
  for (double& o : offsets_) o = uniform();
}

double MarkRain::head(int column, double t) const { return frac(speed(column) * t + offset(column)); }

int MarkRain::level(int column, int row, int rows, double t) const {
  // The head is spread over rows + 8 rows and moved up 4, so it enters 4 rows above the grid and
  // leaves 4 rows below it. f is how far the head has passed this row. For example, head 0.5 and
  // rows 10 put the head at 5 for row 0, so f is 5 there and 0 at row 5.
  const double f = head(column, t) * (rows + 8) - 4 - row;
  if (f >= 0 && f < 1) return 5;
  // The four cells above the head fade from level 4 to level 1. For example, f 4 gives 2.25, which
  // rounds to 2, so the level is 2; f 1 gives level 4.
  if (f >= 1 && f < 5) return 4 - static_cast<int>(std::lround(std::clamp((f - 1) / 4 * 3, 0.0, 3.0)));
  return 0;
}

QChar MarkRain::glyph(int column, int row, double t) {
  // The glyph choice steps 7 times per unit of phase, skewed slightly by column and row so that
  // cells do not change in lockstep.
  const auto shift = static_cast<long long>(std::floor(0.37 * column + 7 * t + 0.11 * row));
  const long long index = (7LL * column + 13LL * row + shift) % kGlyphs.size();
  return kGlyphs.at(static_cast<qsizetype>(index));
}

QString MarkRain::levelColour(int level) {
  // Levels outside 0..5 are clamped to the nearest end colour.
  return QString::fromLatin1(kLevelColours[static_cast<std::size_t>(std::clamp(level, 0, kLevels - 1))]);
}

// For example, 0.5049 becomes 36/72 = 0.5, so every phase inside one step draws the same frame.
double MarkRain::quantisePhase(double t) { return std::floor(t * 72) / 72; }

QString MarkRain::glyphCacheKey(QChar glyph, int level, double fontSize) {
  // Font sizes that agree to one decimal share one entry; for example, 9.94 and 9.95 both become
  // "9.9"/"10.0" by their own rounding.
  return QString(glyph) + QLatin1Char('|') + QString::number(level) + QLatin1Char('|') +
         QString::number(fontSize, 'f', 1);
}

}  // namespace qor::home
