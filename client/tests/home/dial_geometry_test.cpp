// The dial's ring per status, and the brand mark's rain: both drawn only from these
// numbers, so their rules are checked here rather than in pixels.
#include <gtest/gtest.h>

#include <numbers>
#include <set>

#include "features/home/logic/dial_geometry.h"
#include "features/home/logic/mark_rain.h"

namespace qor::home {
namespace {

constexpr double kPi = std::numbers::pi;

TEST(DialFrame, DrawsTheArcOfEachStatus) {
  const double w = 200;
  const DialFrame idle = dialFrameFor(ConnectDialStatus::idle, 0, 0.3, w);
  EXPECT_EQ(idle.paint, ArcPaint::idleGrey);
  EXPECT_DOUBLE_EQ(idle.startAngle, -kPi / 2 + 0.16 * kPi);
  EXPECT_DOUBLE_EQ(idle.sweep, 1.68 * kPi);  // a gap of 0.32π centred at the top
  EXPECT_DOUBLE_EQ(idle.strokeWidth, 1.25 * 0.017 * w);
  EXPECT_DOUBLE_EQ(idle.glowOpacity, 0.1);
  EXPECT_EQ(dialFrameFor(ConnectDialStatus::error, 0, 0, w).paint, ArcPaint::error);

  const DialFrame spinning = dialFrameFor(ConnectDialStatus::connecting, 0, 0.25, w);
  EXPECT_EQ(spinning.paint, ArcPaint::accent);
  EXPECT_DOUBLE_EQ(spinning.startAngle, 2 * kPi * 0.25 - kPi / 2);
  EXPECT_DOUBLE_EQ(spinning.sweep, 0.56 * kPi);

  const DialFrame halfSealed = dialFrameFor(ConnectDialStatus::connected, 0.5, 0, w);
  EXPECT_EQ(halfSealed.paint, ArcPaint::sealGradient);
  EXPECT_DOUBLE_EQ(halfSealed.startAngle, -kPi / 2);
  EXPECT_DOUBLE_EQ(halfSealed.sweep, kPi);  // eased 0.5 is 0.5
  EXPECT_DOUBLE_EQ(halfSealed.strokeWidth, 1.4 * 0.017 * w);
  EXPECT_DOUBLE_EQ(dialFrameFor(ConnectDialStatus::connected, 1, 0, w).glowOpacity, 0.30);
  EXPECT_NEAR(dialFrameFor(ConnectDialStatus::connected, 0.25, 0, w).sweep, 2 * kPi * 0.0625, 1e-12);
}

TEST(DialFrame, ChangesOnlyWithTheValuesItsStatusShows) {
  // Connected and sealed: the loop (the disc's pulse) does not repaint the ring.
  EXPECT_EQ(dialFrameFor(ConnectDialStatus::connected, 1, 0.1, 200), dialFrameFor(ConnectDialStatus::connected, 1, 0.7, 200));
  EXPECT_EQ(dialFrameFor(ConnectDialStatus::idle, 0.4, 0.1, 200), dialFrameFor(ConnectDialStatus::idle, 0, 0.9, 200));
  EXPECT_NE(dialFrameFor(ConnectDialStatus::connecting, 0, 0.1, 200),
            dialFrameFor(ConnectDialStatus::connecting, 0, 0.2, 200));
  EXPECT_DOUBLE_EQ(dialDiscScale(ConnectDialStatus::connected, 0.25), 1.03);
  EXPECT_DOUBLE_EQ(dialDiscScale(ConnectDialStatus::connecting, 0.25), 1);
}

TEST(MarkRain, DrawsTheSamePatternOnEveryStartWithinItsRanges) {
  const MarkRain a;
  const MarkRain b;
  std::set<double> speeds;
  for (int i = 0; i < MarkRain::kColumnsPattern; ++i) {
    EXPECT_EQ(a.speed(i), b.speed(i));
    EXPECT_EQ(a.offset(i), b.offset(i));
    EXPECT_GE(a.speed(i), 0.6);
    EXPECT_LT(a.speed(i), 1.7);
    EXPECT_GE(a.offset(i), 0);
    EXPECT_LT(a.offset(i), 1);
    speeds.insert(a.speed(i));
  }
  EXPECT_EQ(speeds.size(), static_cast<std::size_t>(MarkRain::kColumnsPattern));
  EXPECT_EQ(a.speed(33), a.speed(1));  // columns repeat the pattern every 32
}

TEST(MarkRain, LightsTheHeadBrightestAndFadesTheTailOverFourRows) {
  const MarkRain rain;
  const int rows = 4;
  // Find a phase whose head sits at f in [0, 1) for row 0 of column 0.
  const double t = (4.5 / (rows + 8) - rain.offset(0)) / rain.speed(0);
  const double tPositive = t < 0 ? t + 1 / rain.speed(0) : t;
  // f = head·12 − 4 − j: row 0 at 0.5 → 5; the tail rows above the head have f < 0 → 0.
  EXPECT_EQ(rain.level(0, 0, rows, tPositive), 5);
  EXPECT_EQ(rain.level(0, 1, rows, tPositive), 0);
  // Further on, rows behind the head fade: f = 1..5 map to levels 4, 3, 3, 2, 1.
  const double later = tPositive + 2.0 / 12 / rain.speed(0);  // head moved two rows down
  EXPECT_EQ(rain.level(0, 2, rows, later), 5);
  EXPECT_EQ(rain.level(0, 1, rows, later), 4);  // f = 1.5 → 4 − round(0.375) = 4
  EXPECT_EQ(rain.level(0, 0, rows, later), 3);  // f = 2.5 → 4 − round(1.125) = 3
}

TEST(MarkRain, QuantisesThePhaseAndKeysTheGlyphCache) {
  EXPECT_DOUBLE_EQ(MarkRain::quantisePhase(0.5 / 72), 0);
  EXPECT_DOUBLE_EQ(MarkRain::quantisePhase(1.5 / 72), 1.0 / 72);
  EXPECT_EQ(MarkRain::glyphCacheKey(QChar('A'), 5, 2.2464), "A|5|2.2");
  EXPECT_EQ(MarkRain::glyph(0, 0, 0), QChar('0'));
  EXPECT_EQ(MarkRain::glyph(1, 0, 0), QChar('D'));  // (7 + 0 + 0) mod 23 = 7
  EXPECT_EQ(MarkRain::levelColour(0), "#43C47B");
  EXPECT_EQ(MarkRain::levelColour(5), "#EFFFF5");
}

}  // namespace
}  // namespace qor::home
