// The derived values of a ping measurement and the clock guard's verdicts.
#include <gtest/gtest.h>

#include "core/health/bundle_watchdog.h"
#include "core/health/clock_skew.h"
#include "core/health/dns_timing_probe.h"
#include "core/health/health_endpoints.h"
#include "core/health/ping_result.h"

namespace qor::health {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

TEST(PingResult, AveragesOnlyTheSuccessfulSamplesRoundedToTheNearestMillisecond) {
  struct Case {
    QList<std::optional<int>> samples;
    bool ok;
    std::optional<int> avg;
  };
  // The average is the sum of the successful samples over their count, rounded half up: {40, 45}
  // gives 42.5, then 43. With no successful sample, including an empty list, ok() is false and
  // there is no average.
  const Case cases[] = {
      {{40, std::nullopt, 45}, true, 43},  // 85 / 2 = 42.5
      {{10, 11}, true, 11},                // 10.5 rounds up
      {{7}, true, 7},
      {{std::nullopt, std::nullopt, std::nullopt}, false, std::nullopt},
      {{}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    PingResult result{c.samples};
    // The streamed size tells which case failed.
    EXPECT_EQ(result.ok(), c.ok) << c.samples.size();
    EXPECT_EQ(result.avgMs(), c.avg) << c.samples.size();
  }
  EXPECT_EQ((PingResult{{40, std::nullopt, 45}}.successful()), (QList<int>{40, 45}));
}

TEST(ClockSkewWarning, WarnsBeyondFiveMinutesNamingTheDirectionAndWholeMinutes) {
  const QString behind = QStringLiteral(
      "Часы устройства отстают на %1 мин от сервера. Откройте настройки устройства → Дата и время, "
      "включите автосинхронизацию и попробуйте снова.");
  const QString ahead = QStringLiteral(
      "Часы устройства спешат на %1 мин от сервера. Откройте настройки устройства → Дата и время, "
      "включите автосинхронизацию и попробуйте снова.");
  struct Case {
    milliseconds skew;
    std::optional<QString> warning;
  };
  // A positive skew means the server is ahead, giving the "behind" text. A warning appears only
  // above 300 s, and minutes are cut toward zero: 330 s and 300 001 ms give 5, and −419 s gives
  // −6.
  const Case cases[] = {
      {minutes(6), behind.arg(6)},  // the server is ahead: the device clock is behind
      {-minutes(6), ahead.arg(6)},
      {seconds(330), behind.arg(5)},
      {-seconds(330), ahead.arg(5)},
      {minutes(4), std::nullopt},
      {-minutes(4), std::nullopt},
      {seconds(300), std::nullopt},
      {-seconds(300), std::nullopt},
      {milliseconds(300001), behind.arg(5)},
      {milliseconds(0), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(clockSkewWarning(c.skew), c.warning) << c.skew.count();
  // A skew never measured gives no warning.
  EXPECT_EQ(clockSkewWarning(std::nullopt), std::nullopt);
  EXPECT_EQ(skewMinutes(-seconds(419)), -6);
}

// A missing or empty version shows as "(none)". Up to 12 characters pass unchanged, so
// "bundle-12345" passes. Longer versions keep the first 12 characters and add "...".
TEST(BundleVersion, ShortFormKeepsLogLinesNarrow) {
  EXPECT_EQ(shortBundleVersion(std::nullopt), QStringLiteral("(none)"));
  EXPECT_EQ(shortBundleVersion(QString()), QStringLiteral("(none)"));
  EXPECT_EQ(shortBundleVersion(QStringLiteral("bundle-12345")), QStringLiteral("bundle-12345"));
  EXPECT_EQ(shortBundleVersion(QStringLiteral("bundle-123456")), QStringLiteral("bundle-12345..."));
}

// By default there are two https ping targets on /generate_204 and four DNS timing sites, the
// first on example.com.
TEST(HealthEndpoints, PublicDefaultsUnlessTheEnvironmentNamesUsableUrls) {
  const HealthEndpoints defaults = HealthEndpoints::defaults();
  ASSERT_EQ(defaults.pingTargets.size(), 2);
  for (const QUrl& target : defaults.pingTargets) {
    EXPECT_EQ(target.scheme(), QStringLiteral("https"));
    EXPECT_EQ(target.path(), QStringLiteral("/generate_204"));
  }
  EXPECT_EQ(defaults.dnsTimingSites.size(), 4);
  EXPECT_EQ(defaults.dnsTimingSites.first().host(), QStringLiteral("example.com"));

  EXPECT_EQ(parseUrlList(QStringLiteral(" http://127.0.0.1:9/generate_204 , ftp://x/, nonsense,https://a.test/")),
            (QList<QUrl>{QUrl(QStringLiteral("http://127.0.0.1:9/generate_204")), QUrl(QStringLiteral("https://a.test/"))}));
  EXPECT_TRUE(parseUrlList(QString()).isEmpty());
}

TEST(DnsTiming, AFailedFetchShowsAsX) {
  // The figure is "site=milliseconds"; a failed fetch shows "x" in place of the number.
  EXPECT_EQ(dnsTimingFigure(QStringLiteral("example.com"), 81), QStringLiteral("example.com=81"));
  EXPECT_EQ(dnsTimingFigure(QStringLiteral("example.com·warm"), std::nullopt), QStringLiteral("example.com·warm=x"));
}

}  // namespace
}  // namespace qor::health
