// What the connect dial's ring shows in one frame, as plain numbers: the glow's opacity
// and the arc's start, sweep, width and paint. The painter draws a frame only when it
// differs from the last one drawn, so a dial that stands still costs nothing.
#pragma once

#include <QtCore/QString>

#include "features/home/logic/dial.h"

namespace qor::home {

// The curve the seal's progress is drawn with.
double easeInOutCubic(double x);

enum class ArcPaint { accent, sealGradient, idleGrey, error };

struct DialFrame {
  ConnectDialStatus status = ConnectDialStatus::idle;
  double glowOpacity = 0;  // of the accent colour at the glow's centre
  double startAngle = 0;   // radians, clockwise from three o'clock
  double sweep = 0;        // radians, clockwise
  double strokeWidth = 0;  // for a dial `width` wide
  ArcPaint paint = ArcPaint::idleGrey;

  friend bool operator==(const DialFrame&, const DialFrame&) = default;
};

// seal: the 780 ms seal animation's value (0..1, not eased); loop: the 2600 ms loop's
// value (0..1). Values that do not show in a status (the loop outside connecting, the
// seal outside connected) do not enter the frame.
DialFrame dialFrameFor(ConnectDialStatus status, double seal, double loop, double width);

// The centre disc's scale: a slow pulse while connected, 1 otherwise.
double dialDiscScale(ConnectDialStatus status, double loop);

}  // namespace qor::home
