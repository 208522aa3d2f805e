/*
 * Two painted items built on radial gradients. RadialGlow fills its box with one colour fading
 * from a centre alpha through a middle stop to nothing; every property goes through assign(),
 * which repaints only on a real change. DialDisc draws a drop shadow, an optional accent halo,
 * then a gradient-filled disc with a thin border, repainting when connected or discSize changes.
 */
#include "features/home/quick/radial_glow.h"

#include <QtGui/QPainter>
#include <QtGui/QRadialGradient>

namespace qor::home {

namespace {

QColor withAlpha(QColor colour, double alpha) {
  // The alpha is clamped to [0, 1] and multiplied by the colour's own alpha, so a half-transparent
  // colour at 0.5 ends at 0.25.
  colour.setAlphaF(static_cast<float>(qBound(0.0, alpha, 1.0) * colour.alphaF()));
  return colour;
}

// A soft halo from `alpha` at radius `inner` to nothing at `outer`, standing in for a
// blurred shadow: the colour's opacity falls off over the blur's width.
void halo(QPainter* painter, QPointF centre, double inner, double outer, const QColor& colour, double alpha) {
  if (outer <= 0) return;
  QRadialGradient gradient(centre, outer);
  // The colour stays flat out to inner/outer, then fades to 0 at the outer edge. For example,
  // inner 42 and outer 66 fade from about 0.64 of the radius.
  const double start = qBound(0.0, inner / outer, 1.0);
  gradient.setColorAt(0, withAlpha(colour, alpha));
  gradient.setColorAt(start, withAlpha(colour, alpha));
  gradient.setColorAt(1, withAlpha(colour, 0));
  painter->setPen(Qt::NoPen);
  painter->setBrush(gradient);
  painter->drawEllipse(centre, outer, outer);
}

}  // namespace

void RadialGlow::paint(QPainter* painter) {
  // A fully transparent colour or an empty box paints nothing.
  if (color_.alpha() == 0 || width() <= 0 || height() <= 0) return;
  const double shorter = qMin(width(), height());
  // For example, centerX −1 puts the centre at x = 0, and 1 puts it at x = width.
  const QPointF centre(width() / 2 * (1 + centerX_), height() / 2 * (1 + centerY_));
  // For example, radius 0.5 in a 300×200 box gives a gradient radius of 100.
  QRadialGradient gradient(centre, radius_ * shorter);
  gradient.setColorAt(0, withAlpha(color_, centreAlpha_));
  gradient.setColorAt(midStop_, withAlpha(color_, midAlpha_));
  gradient.setColorAt(1, withAlpha(color_, 0));
  // The whole box is filled; past the radius the gradient's default pad spread repeats the last
  // stop, which is fully transparent.
  painter->fillRect(QRectF(0, 0, width(), height()), gradient);
}

void DialDisc::setConnected(bool connected) {
  if (connected == connected_) return;
  connected_ = connected;
  Q_EMIT connectedChanged();
  update();
}

void DialDisc::setDiscSize(double size) {
  if (size == discSize_) return;
  discSize_ = size;
  Q_EMIT discSizeChanged();
  update();
}

void DialDisc::paint(QPainter* painter) {
  const QColor accent(0x37, 0xE0, 0x6A);
  const double r = discSize_ / 2;
  const QPointF centre(width() / 2, height() / 2);
  painter->setRenderHint(QPainter::Antialiasing);
  // Drop shadow: black at 50 %, blur 24, spread −12, 10 px down.
  halo(painter, centre + QPointF(0, 10), r - 12 - 12, r - 12 + 12, Qt::black, 0.5);
  if (connected_) {
    // Accent glow: 28 %, blur 30, spread −4.
    halo(painter, centre, r - 4 - 15, r - 4 + 15, accent, 0.28);
  }
  QRadialGradient fill(centre, r);
  fill.setColorAt(0, connected_ ? QColor(0x10, 0x2A, 0x1D) : QColor(0x11, 0x1A, 0x16));
  fill.setColorAt(1, connected_ ? QColor(0x08, 0x17, 0x11) : QColor(0x0A, 0x10, 0x0D));
  painter->setBrush(fill);
  painter->setPen(QPen(connected_ ? withAlpha(accent, 0.3) : withAlpha(Qt::white, 0.06), 1));
  // The 1 px pen on an ellipse inset by 0.5 keeps the border inside radius r.
  painter->drawEllipse(centre, r - 0.5, r - 0.5);
}

}  // namespace qor::home
