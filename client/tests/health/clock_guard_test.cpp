// The clock guard as a connect meets it: the skew is measured from the "date" header of
// a real answer of the stand-in service, whose clock the test sets off by minutes.
#include <gtest/gtest.h>

#include "api_fixture.h"
#include "core/health/clock_skew.h"

namespace qor::health::test {
namespace {

using api::test::ApiFixture;

class ClockGuardTest : public ApiFixture {};

TEST_F(ClockGuardTest, WarnsForAServerSixMinutesAwayAndNotForFour) {
  signIn();
  struct Case {
    int offsetSeconds;
    const char* direction;  // nullptr: no warning
  };
  const Case cases[] = {{360, "отстают"}, {-360, "спешат"}, {240, nullptr}, {-240, nullptr}};
  for (const Case& c : cases) {
    control("/clock", {{"offset_seconds", c.offsetSeconds}});
    async::waitFor(me().getKeys());
    const auto warning = clockSkewWarning(root_->serverClock()->lastSkew());
    if (c.direction == nullptr) {
      EXPECT_EQ(warning, std::nullopt) << c.offsetSeconds;
      continue;
    }
    ASSERT_TRUE(warning.has_value()) << c.offsetSeconds;
    // The header has whole seconds and the round trip takes a moment: 5 or 6 minutes.
    EXPECT_TRUE(warning->contains(QString::fromUtf8(c.direction))) << warning->toStdString();
    EXPECT_TRUE(warning->contains(QStringLiteral(" на 5 мин ")) || warning->contains(QStringLiteral(" на 6 мин ")))
        << warning->toStdString();
  }
}

}  // namespace
}  // namespace qor::health::test
