#include "features/home/quick/mark_painter.h"

#include <QtCore/QHash>
#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QStaticText>
#include <QtQuick/QQuickWindow>

#include <cmath>

namespace qor::home {

namespace {

// Laid-out glyphs, shared by every mark for the app's lifetime.
QStaticText& cachedGlyph(QChar glyph, int level, double fontSize) {
  static QHash<QString, QStaticText> cache;
  const QString key = MarkRain::glyphCacheKey(glyph, level, fontSize);
  auto found = cache.find(key);
  if (found == cache.end()) {
    QStaticText text{QString(glyph)};
    text.setPerformanceHint(QStaticText::AggressiveCaching);
    found = cache.insert(key, text);
  }
  return found.value();
}

}  // namespace

MarkPainter::MarkPainter(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void MarkPainter::setPhase(double phase) {
  const double t = MarkRain::quantisePhase(phase);
  if (t == t_) return;
  t_ = t;
  Q_EMIT phaseChanged();
  update();
}

void MarkPainter::paint(QPainter* painter) {
  const double w = width();
  const double h = height();
  const double s = 0.78 * h;
  const double b = s / 8;
  if (b <= 0 || w <= 0) return;
  const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;

  // The word is drawn into one layer, the rain into another; the rain is then composited
  // onto the word source-in, so it shows only where the word is, and nothing else does.
  const QSize pixels(static_cast<int>(std::ceil(w * dpr)), static_cast<int>(std::ceil(h * dpr)));
  QImage layer(pixels, QImage::Format_ARGB32_Premultiplied);
  layer.setDevicePixelRatio(dpr);
  layer.fill(Qt::transparent);
  QImage rainLayer(pixels, QImage::Format_ARGB32_Premultiplied);
  rainLayer.setDevicePixelRatio(dpr);
  rainLayer.fill(Qt::transparent);

  QPainter p(&layer);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  QFont word(QStringLiteral("Inter"));
  word.setBold(true);
  word.setPixelSize(qMax(1, static_cast<int>(std::lround(s))));
  word.setLetterSpacing(QFont::AbsoluteSpacing, 0.06 * s);
  p.setFont(word);
  p.setPen(Qt::white);
  p.drawText(QRectF(0, 0, w, h), Qt::AlignCenter, QStringLiteral("QOR"));

  QPainter r(&rainLayer);
  r.setRenderHint(QPainter::TextAntialiasing);
  QFont cell(QStringLiteral("Inter"));
  cell.setBold(true);
  const double fontSize = 1.02 * b;
  cell.setPixelSize(qMax(1, static_cast<int>(std::lround(fontSize))));
  r.setFont(cell);
  const int columns = static_cast<int>(std::ceil(w / b));
  const int rows = static_cast<int>(std::ceil(h / b));
  for (int i = 0; i < columns; ++i) {
    for (int j = 0; j < rows; ++j) {
      const int level = rain_.level(i, j, rows, t_);
      const QChar glyph = MarkRain::glyph(i, j, t_);
      QStaticText& text = cachedGlyph(glyph, level, fontSize);
      r.setPen(QColor(MarkRain::levelColour(level)));
      const QSizeF size = text.size();
      r.drawStaticText(QPointF(i * b + (b - size.width()) / 2, j * b + (b - size.height()) / 2), text);
    }
  }
  r.end();
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  p.drawImage(QPointF(0, 0), rainLayer);
  p.end();
  painter->drawImage(QRectF(0, 0, w, h), layer);
  ++paints_;
  Q_EMIT painted();
}

}  // namespace qor::home
