/*
 * Computes the dial's arc and disc animation for each frame from its status and two progress
 * values. Angles are in radians with -π/2 at the top, and the stroke width scales with the widget
 * width.
 */
#include "features/home/logic/dial_geometry.h"

#include <cmath>
#include <numbers>

namespace qor::home {

namespace {
constexpr double kPi = std::numbers::pi;
}  // namespace

double easeInOutCubic(double x) {
  // Inputs outside [0, 1] are clamped. Example: 0.25 gives 0.0625 and 0.75 gives 1 - 0.5³/2 =
  // 0.9375.
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  return x < 0.5 ? 4 * x * x * x : 1 - std::pow(-2 * x + 2, 3) / 2;
}

DialFrame dialFrameFor(ConnectDialStatus status, double seal, double loop, double width) {
  // Example: width 200 gives a track of 3.4, a 4.25 stroke while connecting and a 4.76 stroke
  // while connected.
  const double track = 0.017 * width;
  DialFrame frame;
  frame.status = status;
  frame.glowOpacity = 0.1;
  switch (status) {
    case ConnectDialStatus::connecting:
      frame.paint = ArcPaint::accent;
      frame.strokeWidth = 1.25 * track;
      // The 0.56π arc turns once around the ring for each unit of loop.
      frame.startAngle = 2 * kPi * loop - kPi / 2;
      frame.sweep = 0.56 * kPi;
      break;
    case ConnectDialStatus::connected: {
      const double eased = easeInOutCubic(seal);
      frame.glowOpacity = 0.22 + 0.08 * eased;
      frame.paint = ArcPaint::sealGradient;
      frame.strokeWidth = 1.4 * track;
      frame.startAngle = -kPi / 2;
      // As seal eases from 0 to 1, the arc grows from the top into a full ring and the glow rises
      // from 0.22 to 0.30.
      frame.sweep = 2 * kPi * eased;
      break;
    }
    case ConnectDialStatus::idle:
    case ConnectDialStatus::error:
      // A ring with a gap of 0.32π centred at the top.
      frame.paint = status == ConnectDialStatus::error ? ArcPaint::error : ArcPaint::idleGrey;
      frame.strokeWidth = 1.25 * track;
      frame.startAngle = -kPi / 2 + 0.16 * kPi;
      // A start of 0.16π past the top plus a 1.68π sweep ends 0.16π before the top, leaving 0.32π
      // open.
      frame.sweep = 1.68 * kPi;
      break;
  }
  return frame;
}

double dialDiscScale(ConnectDialStatus status, double loop) {
  if (status != ConnectDialStatus::connected) return 1;
  // Only the connected disc pulses, by ±3% once per loop unit.
  return 1 + 0.03 * std::sin(2 * kPi * loop);
}

}  // namespace qor::home
