/*
 * Checks how ServerClock turns an HTTP Date header into a skew against a given device time: all
 * three HTTP date forms are read, and the sign shows which clock is ahead. A header that fails to
 * parse leaves the last recorded skew in place, or none if nothing was recorded yet.
 */
#include "core/api/server_clock.h"

#include <gtest/gtest.h>

#include <QtCore/QTimeZone>

namespace qor::api {
namespace {

// A fixed UTC device time makes the skew exact. Every header below reads 08:50:07 on that day, 30
// s after 08:49:37, giving +30000 ms.
const QDateTime kDeviceNow(QDate(1994, 11, 6), QTime(8, 49, 37), QTimeZone::utc());

TEST(ServerClock, AcceptsTheThreeHttpDateForms) {
  for (const char* text : {"Sun, 06 Nov 1994 08:50:07 GMT", "Sunday, 06-Nov-94 08:50:07 GMT",
                           "Sun Nov  6 08:50:07 1994"}) {
    ServerClock clock;
    clock.recordFromHttpDateHeader(text, kDeviceNow);
    ASSERT_TRUE(clock.lastSkew()) << text;
    EXPECT_EQ(clock.lastSkew()->count(), 30000) << text;
  }
}

TEST(ServerClock, ADeviceAheadOfTheServerGivesANegativeSkew) {
  ServerClock clock;
  clock.recordFromHttpDateHeader("Sun, 06 Nov 1994 08:44:07 GMT", kDeviceNow);
  // 08:44:07 is 5 min 30 s before the device's 08:49:37, so the skew is −330 s, that is −330000
  // ms.
  EXPECT_EQ(clock.lastSkew()->count(), -330000);
}

TEST(ServerClock, AnEmptyOrUnparsableDateLeavesTheLastSkew) {
  ServerClock clock;
  clock.recordFromHttpDateHeader("Sun, 06 Nov 1994 08:50:07 GMT", kDeviceNow);
  // A day of 32, an unknown month and an ISO timestamp are each rejected like an empty text. The
  // skew from the first header stays at 30000.
  for (const char* text : {"", "yesterday", "Sun, 32 Nov 1994 08:50:07 GMT", "Sun, 06 Foo 1994 08:50:07 GMT",
                           "1994-11-06T08:49:37Z"}) {
    clock.recordFromHttpDateHeader(text, kDeviceNow);
    EXPECT_EQ(clock.lastSkew()->count(), 30000) << text;
  }
  ServerClock fresh;
  fresh.recordFromHttpDateHeader("nonsense", kDeviceNow);
  EXPECT_FALSE(fresh.lastSkew());
}

}  // namespace
}  // namespace qor::api
