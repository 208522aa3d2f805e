// The glyph rain inside the brand mark's letters: columns of glyphs whose bright head
// falls at a speed of its own. Everything here is a plain function of the phase t (the
// 6 s loop's value, quantised to 1/72), so the painter draws only when t moves on and
// the pattern is the same on every start.
#pragma once

#include <QtCore/QChar>
#include <QtCore/QString>

#include <array>

namespace qor::home {

class MarkRain {
 public:
  static constexpr int kColumnsPattern = 32;
  static constexpr quint64 kSeed = 5129551;
  static constexpr int kLevels = 6;

  // Speeds (0.6 + 1.1·r) and offsets (r), r uniform in [0, 1), from the fixed seed.
  MarkRain();

  double speed(int column) const { return speeds_[static_cast<std::size_t>(column % kColumnsPattern)]; }
  double offset(int column) const { return offsets_[static_cast<std::size_t>(column % kColumnsPattern)]; }

  // The column's head position in [0, 1) at phase t.
  double head(int column, double t) const;
  // Brightness 0..5 of the cell in `row` of `column` when the grid has `rows` rows.
  int level(int column, int row, int rows, double t) const;
  // The glyph drawn in a cell.
  static QChar glyph(int column, int row, double t);
  // "#RRGGBB" of a brightness level.
  static QString levelColour(int level);

  // The loop's value moved down to a multiple of 1/72.
  static double quantisePhase(double t);
  // The key a laid-out glyph is cached under: glyph, level and font size (one decimal).
  static QString glyphCacheKey(QChar glyph, int level, double fontSize);

 private:
  std::array<double, kColumnsPattern> speeds_{};
  std::array<double, kColumnsPattern> offsets_{};
};

}  // namespace qor::home
