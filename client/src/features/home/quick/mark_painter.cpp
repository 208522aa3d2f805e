/*
 * Draws the word filled with glyph rain. setPhase quantises the phase and asks for a repaint only
 * when the step changes. paint() rebuilds the word mask and the rain layer at device-pixel size
 * whenever that size changes. On every call it clears the layer, draws one glyph per grid cell,
 * keeps only the pixels under the word, and draws the result onto the item. Glyph layouts come
 * from a static cache keyed by glyph, level and font size.
 */
#include "features/home/quick/mark_painter.h"

#include <QtCore/QHash>
#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QStaticText>
#include <QtQuick/QQuickWindow>

#include <array>
#include <cmath>

namespace qor::home {

namespace {

// Laid-out glyphs, shared by every mark for the app's lifetime.
QStaticText& cachedGlyph(QChar glyph, int level, double fontSize) {
  // The cache is a function-local static; entries are never removed, so it grows with each
  // distinct key.
  static QHash<QString, QStaticText> cache;
  const QString key = MarkRain::glyphCacheKey(glyph, level, fontSize);
  auto found = cache.find(key);
  if (found == cache.end()) {
    QStaticText text{QString(glyph)};
    text.setPerformanceHint(QStaticText::AggressiveCaching);
    // The copy stored in the hash is the one returned, so its cached layout is reused on later
    // frames.
    found = cache.insert(key, text);
  }
  return found.value();
}

}  // namespace

MarkPainter::MarkPainter(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void MarkPainter::setPhase(double phase) {
  const double t = MarkRain::quantisePhase(phase);
  // Phases inside the same 1/72 step compare equal here, so they neither signal nor repaint.
  if (t == t_) return;
  t_ = t;
  Q_EMIT phaseChanged();
  update();
}

void MarkPainter::paint(QPainter* painter) {
  const double w = width();
  const double h = height();
  // s is the letter height and b is one rain cell. For example, h 100 gives s 78 and b 9.75.
  const double s = 0.78 * h;
  const double b = s / 8;
  if (b <= 0 || w <= 0) return;
  // Without a window yet, the images are built at a ratio of 1.
  const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;

  // The word is a mask drawn once per size; each frame draws the rain into its own layer
  // and keeps it only where the word is (destination-in), so nothing else shows.
  const QSize pixels(static_cast<int>(std::ceil(w * dpr)), static_cast<int>(std::ceil(h * dpr)));
  // The mask and the layer are always rebuilt together, so they keep the same size and the
  // DestinationIn pass lines up pixel for pixel.
  if (word_.size() != pixels) {
    word_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    word_.setDevicePixelRatio(dpr);
    word_.fill(Qt::transparent);
    QPainter p(&word_);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont word(QStringLiteral("Inter"));
    word.setBold(true);
    // The pixel size is kept at least 1 so that a tiny item still gets a valid font.
    word.setPixelSize(qMax(1, static_cast<int>(std::lround(s))));
    word.setLetterSpacing(QFont::AbsoluteSpacing, 0.06 * s);
    p.setFont(word);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, w, h), Qt::AlignCenter, QStringLiteral("QOR"));
    rainLayer_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    rainLayer_.setDevicePixelRatio(dpr);
  }
  // The layer is reused, so the previous frame's rain has to be cleared before drawing the new
  // one.
  rainLayer_.fill(Qt::transparent);

  // The colour strings are parsed once, on first paint.
  static const std::array<QColor, MarkRain::kLevels> colours = [] {
    std::array<QColor, MarkRain::kLevels> result;
    for (int level = 0; level < MarkRain::kLevels; ++level) {
      result[static_cast<std::size_t>(level)] = QColor(MarkRain::levelColour(level));
    }
    return result;
  }();
  QPainter r(&rainLayer_);
  r.setRenderHint(QPainter::TextAntialiasing);
  QFont cell(QStringLiteral("Inter"));
  cell.setBold(true);
  const double fontSize = 1.02 * b;
  cell.setPixelSize(qMax(1, static_cast<int>(std::lround(fontSize))));
  r.setFont(cell);
  // ceil covers a partial last cell. For example, w 200 with b 9.75 gives 21 columns.
  const int columns = static_cast<int>(std::ceil(w / b));
  const int rows = static_cast<int>(std::ceil(h / b));
  for (int i = 0; i < columns; ++i) {
    for (int j = 0; j < rows; ++j) {
      // The level lies in 0..5, so it indexes the colour table directly.
      const int level = rain_.level(i, j, rows, t_);
      QStaticText& text = cachedGlyph(MarkRain::glyph(i, j, t_), level, fontSize);
      r.setPen(colours[static_cast<std::size_t>(level)]);
      const QSizeF size = text.size();
      // Each glyph is centred in its b×b cell using its laid-out size.
      r.drawStaticText(QPointF(i * b + (b - size.width()) / 2, j * b + (b - size.height()) / 2), text);
    }
  }
  // DestinationIn keeps the rain only where the mask has alpha, scaled by that alpha, which clips
  // it to the letters.
  r.setCompositionMode(QPainter::CompositionMode_DestinationIn);
  r.drawImage(QPointF(0, 0), word_);
  // The rain painter has to end before the image is drawn elsewhere.
  r.end();
  // The target rect is in logical units; the image's device pixel ratio maps its larger pixel grid
  // onto it.
  painter->drawImage(QRectF(0, 0, w, h), rainLayer_);
  ++paints_;
  Q_EMIT painted();
}

}  // namespace qor::home
