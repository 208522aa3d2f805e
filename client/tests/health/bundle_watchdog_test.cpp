// The bundle watchdog against the stand-in API service: its long poll on
// "/me/profile/ready" is real HTTP, published bundles and failing polls come from the
// service's control endpoints, and its pauses run on a clock the test moves on.
#include <gtest/gtest.h>

#include "api_fixture.h"
#include "core/health/bundle_watchdog.h"
#include "event_wait.h"

namespace qor::health::test {
namespace {

using api::test::ApiFixture;
using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::seconds;

const milliseconds kPause{5000};
const milliseconds kCooldown{30000};

class BundleWatchdogTest : public ApiFixture {
 protected:
  void SetUp() override {
    ApiFixture::SetUp();
    if (HasFatalFailure()) return;
    signIn();
    BundleWatchdogActions actions;
    actions.reconnect = [this]() -> async::Task<Status> {
      ++reconnects_;
      co_return Status();
    };
    actions.suspectDead = [this]() -> async::Task<Status> {
      ++suspicions_;
      co_return Error("probe found no egress");
    };
    watchdog_ = std::make_unique<BundleWatchdog>(root_->meApi(), std::move(actions), sleeper_);
  }
  void TearDown() override { watchdog_.reset(); }

  QString currentVersion() {
    auto ready = async::waitFor(me().getProfileReady());
    EXPECT_TRUE(std::holds_alternative<api::ProfileReady>(ready));
    return std::get<api::ProfileReady>(ready).expectedBundleVersion;
  }
  QString publish(const std::string& version = {}) {
    json body = json::object();
    if (!version.empty()) body["version"] = version;
    return QString::fromStdString(control("/bundle/publish", body)["bundle_version"].get<std::string>());
  }
  // Waits until the service has seen `n` profile-ready requests in all.
  bool readyRequests(int n) {
    return waitUntil([&] { return calls("/me/profile/ready") >= n; });
  }
  void failNextPolls(int times) {
    control("/script", {{"path", "/me/profile/ready"}, {"status", 503}, {"times", times}});
  }
  // Lets each failed poll's pause pass until `done` holds.
  bool pauseUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 20 && !done(); ++i) {
      if (!waitUntil([&] { return done() || sleeper_->pending() > 0; })) return false;
      if (!done()) sleeper_->advance(kPause);
    }
    return done();
  }
  bool logged(const QString& line) {
    for (const auto& entry : client::NetworkLog::instance().entries()) {
      if (entry.channel == QStringLiteral("vpn") && entry.message == line) return true;
    }
    return false;
  }

  std::shared_ptr<ManualSleeper> sleeper_ = std::make_shared<ManualSleeper>();
  std::unique_ptr<BundleWatchdog> watchdog_;
  int reconnects_ = 0;
  int suspicions_ = 0;
};

TEST_F(BundleWatchdogTest, APublishedBundleTriggersOneSilentReconnectThenACooldown) {
  const QString first = currentVersion();
  watchdog_->start(first);
  ASSERT_TRUE(readyRequests(2));  // the long poll is parked on the service

  const QString second = publish();
  ASSERT_TRUE(waitUntil([&] { return reconnects_ == 1; }));
  EXPECT_TRUE(logged(QStringLiteral("bundle watchdog: push drift (baseline=%1 -> current=%2)").arg(first, second)));
  EXPECT_TRUE(logged(QStringLiteral("bundle watchdog: triggering silent reconnect")));
  EXPECT_EQ(watchdog_->baseline(), second);
  EXPECT_TRUE(watchdog_->reconnecting());
  EXPECT_EQ(sleeper_->count(kCooldown), 1u);

  // Another roll-out step during the cooldown: the watchdog only waits, it does not poll.
  const QString third = publish();
  const int pollsBefore = calls("/me/profile/ready");
  for (int i = 0; i < 5; ++i) sleeper_->advance(kPause);  // 25 s
  EXPECT_EQ(reconnects_, 1);
  EXPECT_TRUE(watchdog_->reconnecting());
  EXPECT_EQ(calls("/me/profile/ready"), pollsBefore);

  sleeper_->advance(kPause);  // 30 s: the cooldown is over and the next poll sees the drift
  ASSERT_TRUE(waitUntil([&] { return reconnects_ == 2; }));
  EXPECT_EQ(watchdog_->baseline(), third);
  EXPECT_EQ(suspicions_, 0);
}

TEST_F(BundleWatchdogTest, ThreeFailedPollsAskForOneCheckAndASuccessfulPollRearmsIt) {
  const QString version = currentVersion();
  failNextPolls(4);
  watchdog_->start(version);

  ASSERT_TRUE(pauseUntil([&] { return watchdog_->consecutiveFailures() == 3; }));
  ASSERT_TRUE(waitUntil([&] { return suspicions_ == 1; }));
  EXPECT_TRUE(watchdog_->suspectedDead());
  EXPECT_TRUE(logged(QStringLiteral("bundle watchdog: long-poll failed (MeServiceUnavailableError) [3 consecutive]")));
  EXPECT_TRUE(logged(QStringLiteral(
      "bundle watchdog: tunnel suspected dead after 3 consecutive long-poll failures — verifying")));
  EXPECT_TRUE(logged(QStringLiteral("bundle watchdog: onSuspectDead failed: probe found no egress")));

  // A fourth failure does not ask again; after its pause the fifth poll goes through
  // and is parked on the service.
  ASSERT_TRUE(pauseUntil([&] { return watchdog_->consecutiveFailures() == 4; }));
  ASSERT_TRUE(waitUntil([&] { return sleeper_->pending() > 0; }));
  sleeper_->advance(kPause);
  ASSERT_TRUE(readyRequests(1 + 5));
  EXPECT_EQ(suspicions_, 1);
  EXPECT_EQ(sleeper_->count(kPause), 4u);

  // The parked poll comes back with the same version: a success, so the count starts
  // again and the check is re-armed; the watchdog asks again at once (no pause), and
  // three new failures ask for a second check.
  failNextPolls(3);
  EXPECT_EQ(publish(version.toStdString()), version);
  ASSERT_TRUE(pauseUntil([&] { return suspicions_ == 2; }));
  EXPECT_EQ(watchdog_->consecutiveFailures(), 3);
  EXPECT_EQ(reconnects_, 0);
  ASSERT_TRUE(waitUntil([&] { return sleeper_->pending() > 0; }));
  EXPECT_EQ(sleeper_->count(kPause), 4u + 3u);  // one pause per failure, none after the success
}

TEST_F(BundleWatchdogTest, WithoutABaselineTheFirstAnswerBecomesIt) {
  const QString version = currentVersion();
  watchdog_->start(std::nullopt);
  ASSERT_TRUE(readyRequests(3));  // the baseline fetch, then the parked long poll
  EXPECT_EQ(watchdog_->baseline(), version);
  auto log = requestLog();
  EXPECT_EQ(log["requests"][1]["target"], "/me/profile/ready");
  EXPECT_EQ(log["requests"][2]["target"], "/me/profile/ready?since=" + version.toStdString() + "&wait=60");
}

TEST_F(BundleWatchdogTest, AStoppedWatchdogIgnoresTheAnswerOfItsLastPoll) {
  watchdog_->start(currentVersion());
  ASSERT_TRUE(readyRequests(2));
  watchdog_->stop();
  EXPECT_FALSE(watchdog_->running());
  EXPECT_EQ(watchdog_->baseline(), std::nullopt);
  publish();
  // The parked poll returns with a new version; a stopped watchdog acts on nothing.
  ASSERT_TRUE(waitUntil([&] { return calls("/me/profile/ready") >= 2 && sleeper_->pending() == 0; }));
  waitUntil([] { return false; }, milliseconds(300));
  EXPECT_EQ(reconnects_, 0);
  EXPECT_EQ(calls("/me/profile/ready"), 2);
  EXPECT_TRUE(logged(QStringLiteral("bundle watchdog: stop")));
}

}  // namespace
}  // namespace qor::health::test
