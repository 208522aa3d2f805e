/*
 * The QML item for the connect dial's ring. Each setter turns its input into state (the status
 * name into the enum, seal and loop as numbers) and calls refresh(). refresh() computes the
 * DialFrame through dialFrameFor and schedules a repaint only when the frame differs from the one
 * shown, or when nothing has been painted yet. paint() draws solely from that stored frame: a glow
 * disc, a faint full-circle track, then the arc in the frame's colour and width. paints_ counts
 * completed paints and is exposed together with the painted signal.
 */
#include "features/home/quick/dial_painter.h"

#include <QtGui/QConicalGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRadialGradient>

#include <numbers>

namespace qor::home {

namespace {

const QColor kAccent(0x37, 0xE0, 0x6A);
const QColor kIdleGrey(0x4A, 0x5B, 0x53);
const QColor kError(0xE0, 0x56, 0x3F);

QColor withAlpha(QColor colour, double alpha) {
  colour.setAlphaF(static_cast<float>(alpha));
  return colour;
}

// Any unrecognised name, the empty string included, falls back to idle.
ConnectDialStatus statusFromName(const QString& name) {
  if (name == QLatin1String("connecting")) return ConnectDialStatus::connecting;
  if (name == QLatin1String("connected")) return ConnectDialStatus::connected;
  if (name == QLatin1String("error")) return ConnectDialStatus::error;
  return ConnectDialStatus::idle;
}

// QPainter measures arcs in sixteenths of a degree, counter-clockwise from three o'clock.
int sixteenths(double radians) { return static_cast<int>(std::lround(-radians * 180 / std::numbers::pi * 16)); }

}  // namespace

// Antialiasing is requested on the item as well as on the painter in paint().
DialPainter::DialPainter(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void DialPainter::setStatus(const QString& status) {
  const ConnectDialStatus next = statusFromName(status);
  // Names are compared after mapping, so two different unknown names both mean idle and cause no
  // signal.
  if (next == status_) return;
  status_ = next;
  Q_EMIT statusChanged();
  refresh();
}

void DialPainter::setSeal(double seal) {
  // Any numeric change emits the signal, but a repaint follows only if the resulting frame
  // differs.
  if (seal == seal_) return;
  seal_ = seal;
  Q_EMIT sealChanged();
  refresh();
}

void DialPainter::setLoop(double loop) {
  if (loop == loop_) return;
  loop_ = loop;
  Q_EMIT loopChanged();
  refresh();
}

void DialPainter::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
  // width() feeds frame(), so a resize has to recompute the frame.
  refresh();
}

void DialPainter::refresh() {
  const DialFrame next = frame();
  // The paints_ guard forces the first update even when the new frame equals the
  // default-constructed shown_.
  if (next == shown_ && paints_ > 0) return;
  shown_ = next;
  update();
}

void DialPainter::paint(QPainter* painter) {
  // The shorter side sets the size. a is the ring's radius, kept 5 px inside it so the
  // round-capped stroke is not cut off.
  const double w = qMin(width(), height());
  if (w <= 0) return;
  const DialFrame& f = shown_;
  const QPointF centre(width() / 2, height() / 2);
  const double a = w / 2 - 5;
  painter->setRenderHint(QPainter::Antialiasing);

  // The glow: a soft accent disc fading out past the ring. The gradient's long tail
  // stands in for the blur.
  QRadialGradient glow(centre, 1.16 * a);
  glow.setColorAt(0, withAlpha(kAccent, f.glowOpacity));
  glow.setColorAt(0.75, withAlpha(kAccent, f.glowOpacity * 0.35));
  glow.setColorAt(1, withAlpha(kAccent, 0));
  painter->setPen(Qt::NoPen);
  painter->setBrush(glow);
  // The glow radius of 1.16·a can exceed half the item; it is clamped so the disc stays inside the
  // box.
  painter->drawEllipse(centre, qMin(1.16 * a, w / 2), qMin(1.16 * a, w / 2));

  const QRectF ring(centre.x() - a, centre.y() - a, 2 * a, 2 * a);
  painter->setBrush(Qt::NoBrush);
  // The track's width scales with size; for example, w 200 gives 3.4 px.
  painter->setPen(QPen(withAlpha(Qt::white, 0.06), 0.017 * w));
  painter->drawEllipse(ring);

  // With no sweep there is no arc to draw, but the paint still counts and signals, so tests see it
  // happen.
  if (f.sweep <= 0) {
    ++paints_;
    Q_EMIT painted();
    return;
  }
  QPen arc(Qt::SolidPattern, f.strokeWidth, Qt::SolidLine, Qt::RoundCap);
  switch (f.paint) {
    case ArcPaint::accent: arc.setColor(kAccent); break;
    case ArcPaint::idleGrey: arc.setColor(kIdleGrey); break;
    case ArcPaint::error: arc.setColor(withAlpha(kError, 0.8)); break;
    case ArcPaint::sealGradient: {
      // Around the circle from the top, clockwise: #2BB964 → #37E06A → #2BB964. A conical
      // gradient runs counter-clockwise from its angle, so the stops are mirrored.
      QConicalGradient sweep(centre, 90);
      sweep.setColorAt(0, QColor(0x2B, 0xB9, 0x64));
      sweep.setColorAt(0.5, QColor(0x37, 0xE0, 0x6A));
      sweep.setColorAt(1, QColor(0x2B, 0xB9, 0x64));
      arc.setBrush(sweep);
      break;
    }
  }
  painter->setPen(arc);
  // Both the start angle and the sweep go through the sign flip, so a positive sweep runs
  // clockwise on screen.
  painter->drawArc(ring, sixteenths(f.startAngle), sixteenths(f.sweep));
  ++paints_;
  Q_EMIT painted();
}

}  // namespace qor::home
