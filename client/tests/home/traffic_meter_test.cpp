// Rates from successive traffic totals.
#include <gtest/gtest.h>

#include "features/home/logic/traffic_meter.h"

namespace qor::home {
namespace {

using health::ClashConnections;

// A rate is the difference between two samples divided by the elapsed milliseconds. Worked
// example: 3000 bytes over 1500 ms is 2000 B/s, and 301 bytes over 1.5 s is 200.67. The first
// sample has no base, so it sets only the totals.
TEST(TrafficMeter, ShowsTotalsFromTheFirstSampleAndRatesFromTheSecond) {
  TrafficMeter meter;
  // addSample returns whether the figures changed; the first sample does change them, through its
  // totals.
  EXPECT_TRUE(meter.addSample({10000, 2000}, 1000));
  EXPECT_EQ(meter.figures(), (TrafficFigures{std::nullopt, std::nullopt, 10000, 2000}));

  // 1500 ms later: 3000 more bytes down, 301 more up.
  EXPECT_TRUE(meter.addSample({13000, 2301}, 2500));
  EXPECT_EQ(meter.figures(), (TrafficFigures{2000, 201, 13000, 2301}));  // 200.67 rounds to 201
}

TEST(TrafficMeter, ShowsZeroAfterACounterResetAndStartsOverFromTheLowerTotals) {
  TrafficMeter meter;
  meter.addSample({50000, 9000}, 0);
  meter.addSample({53000, 9300}, 1500);
  // A total lower than its base shows as a zero rate rather than a negative one. The lower totals
  // then become the base, so the next step gives (2700 − 1200) / 1.5 s = 1000.
  meter.addSample({1200, 100}, 3000);  // the engine restarted its counters
  EXPECT_EQ(meter.figures(), (TrafficFigures{0, 0, 1200, 100}));
  meter.addSample({2700, 250}, 4500);
  EXPECT_EQ(meter.figures(), (TrafficFigures{1000, 100, 2700, 250}));
}

TEST(TrafficMeter, ASampleAtTheSameInstantChangesNothingButIsTheNextBase) {
  TrafficMeter meter;
  meter.addSample({1000, 100}, 1000);
  meter.addSample({2500, 250}, 2500);
  const TrafficFigures before = meter.figures();
  // No time has passed, so there is no rate: the call returns false and the figures stay as they
  // were. Its totals still become the base, so the next step gives (10500 − 9000) / 1.5 s = 1000.
  EXPECT_FALSE(meter.addSample({9000, 900}, 2500));
  EXPECT_EQ(meter.figures(), before);
  meter.addSample({10500, 1050}, 4000);
  EXPECT_EQ(meter.figures(), (TrafficFigures{1000, 100, 10500, 1050}));
}

TEST(TrafficMeter, ANewConnectionKeepsTheLastRatesUntilTwoNewSamples) {
  TrafficMeter meter;
  meter.addSample({0, 0}, 0);
  meter.addSample({3000, 300}, 1500);
  // Without a base, the next sample updates only the totals, and the old rates stay. The 88.5 s
  // gap is never divided, so the first rate of the new connection comes from the following pair:
  // 1500 bytes over 1.5 s.
  meter.dropPreviousSample();
  meter.addSample({100, 10}, 90000);
  EXPECT_EQ(meter.figures(), (TrafficFigures{2000, 200, 100, 10}));
  meter.addSample({1600, 160}, 91500);
  EXPECT_EQ(meter.figures(), (TrafficFigures{1000, 100, 1600, 160}));
}

}  // namespace
}  // namespace qor::home
