// The ping and DNS-timing probes and the on-demand ping against real local servers: the
// stand-in API service answers "/generate_204", a closed loopback port stands for a
// target that cannot be reached.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QtCore/QRegularExpression>

#include "core/async/task.h"
#include "core/health/dns_timing_probe.h"
#include "core/health/ping_controller.h"
#include "core/health/ping_probe.h"
#include "devservice_process.h"
#include "event_wait.h"

namespace qor::health::test {
namespace {

using nlohmann::json;

class ProbesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service_.ok()) << "the stand-in service did not start"; }

  QUrl answering() const { return QUrl(QString::fromStdString(service_.url("/generate_204"))); }
  static QUrl unreachable() {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/generate_204").arg(closedPort()));
  }
  int checks() {
    auto log = json::parse(devservice::test::httpCall("GET", service_.url("/_control/requests")).body);
    return log["counts"].value("/generate_204", 0);
  }

  devservice::test::DevServiceProcess service_;
};

TEST_F(ProbesTest, ASilentFirstTargetGivesWayToTheSecondAfterAWarmUp) {
  PingProbe probe({unreachable(), answering()});
  PingResult result = async::waitFor(probe.measure(2));
  ASSERT_EQ(result.samples.size(), 2);
  EXPECT_TRUE(result.samples[0].has_value());
  EXPECT_TRUE(result.samples[1].has_value());
  EXPECT_TRUE(result.avgMs().has_value());
  EXPECT_EQ(checks(), 3);  // one warm-up, two samples
}

TEST_F(ProbesTest, TheFirstTargetThatAnswersIsTheOnlyOneAsked) {
  PingProbe probe({answering(), unreachable()});
  PingResult result = async::waitFor(probe.measure());
  EXPECT_EQ(result.successful().size(), 3);
  EXPECT_EQ(checks(), 4);
}

TEST_F(ProbesTest, NoReachableTargetGivesEmptySamplesAndNoAverage) {
  PingProbe probe({unreachable(), unreachable()});
  PingResult result = async::waitFor(probe.measure(3));
  EXPECT_EQ(result.samples, (QList<std::optional<int>>{std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(result.avgMs(), std::nullopt);
}

TEST_F(ProbesTest, AnyCompleteAnswerCountsWhateverItsStatus) {
  // A captive portal or a refusing server still proves the path works; only the
  // absence of an answer does not.
  devservice::test::httpCall("POST", service_.url("/_control/script"),
                             json{{"path", "/generate_204"}, {"status", 503}, {"times", 4}}.dump());
  PingResult result = async::waitFor(PingProbe({answering()}).measure());
  EXPECT_EQ(result.successful().size(), 3);
}

TEST_F(ProbesTest, ASampleThatHangsPastItsTimeOutIsEmpty) {
  devservice::test::httpCall("POST", service_.url("/_control/script"),
                             json{{"path", "/generate_204"}, {"delay_ms", 4000}, {"times", 2}}.dump());
  PingResult result = async::waitFor(PingProbe({answering()}).measure(2));
  // The warm-up hangs and is dropped; the first sample hangs and fails; the second answers.
  EXPECT_EQ(result.samples.size(), 2);
  EXPECT_FALSE(result.samples[0].has_value());
  EXPECT_TRUE(result.samples[1].has_value());
}

TEST_F(ProbesTest, ThePingControllerPublishesRunningThenDoneAndIgnoresARunWhileRunning) {
  PingController controller(std::make_shared<PingProbe>(QList<QUrl>{answering()}));
  EXPECT_TRUE(std::holds_alternative<PingIdle>(controller.state()));
  std::vector<int> seen;  // index of each published state
  QObject::connect(&controller, &PingController::stateChanged, [&] { seen.push_back(static_cast<int>(controller.state().index())); });

  bool firstDone = false;
  async::spawn(nullptr, controller.run(), [&] { firstDone = true; });
  ASSERT_TRUE(std::holds_alternative<PingRunning>(controller.state()));
  async::waitFor(controller.run());  // returns at once: a measurement is running
  EXPECT_FALSE(firstDone);
  ASSERT_TRUE(waitUntil([&] { return firstDone; }));

  ASSERT_TRUE(std::holds_alternative<PingDone>(controller.state()));
  EXPECT_EQ(std::get<PingDone>(controller.state()).result.successful().size(), PingProbe::kDefaultSamples);
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
  EXPECT_EQ(checks(), 1 + PingProbe::kDefaultSamples);
}

TEST_F(ProbesTest, DnsTimingNamesEachSiteThenTheFirstOneWarm) {
  const QUrl byAddress = answering();
  QUrl byName = byAddress;
  byName.setHost(QStringLiteral("localhost"));
  DnsTimingProbe probe({byAddress, byName, unreachable()});
  const QString line = async::waitFor(probe.measure());
  static const QRegularExpression shape(
      QStringLiteral("^127\\.0\\.0\\.1=\\d+ localhost=\\d+ 127\\.0\\.0\\.1=x 127\\.0\\.0\\.1·warm=\\d+$"));
  EXPECT_TRUE(shape.match(line).hasMatch()) << line.toStdString();
}

}  // namespace
}  // namespace qor::health::test
