// The metrics card's poller: the engine stand-in's statistics over real HTTP, a ping on
// a real (refused) target, and no polling once the card is hidden or gone.
#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

#include <memory>

#include "engine_stub_process.h"
#include "event_wait.h"
#include "features/home/logic/connection_metrics.h"

namespace qor::home {
namespace {

using health::ClashConnections;
using health::test::closedPort;
using health::test::waitUntil;

// Counts the polls and answers from a queue; an empty queue answers nothing.
struct ScriptedTotals {
  // Counts every call to the fetch function, including calls that get no answer, so a test can
  // tell a poll that happened from one that produced figures.
  int calls = 0;
  // Answers are taken from the front, one per poll; once the list is empty, every later poll gets
  // nullopt, just like a failed fetch.
  QList<std::optional<ClashConnections>> answers;

  // The returned function captures this, so the ScriptedTotals must outlive any model holding it;
  // the endpoint argument is ignored.
  std::function<async::Task<std::optional<ClashConnections>>(vpn::ClashApiEndpoint)> fetch() {
    return [this](vpn::ClashApiEndpoint) -> async::Task<std::optional<ClashConnections>> {
      ++calls;
      co_return answers.isEmpty() ? std::nullopt : answers.takeFirst();
    };
  }
};

// The scripted fetch ignores the endpoint's contents; it only has to be set for the model to poll.
const vpn::ClashApiEndpoint kEndpoint{1, std::string(40, 'a')};

TEST(ConnectionMetrics, ShowsTheSessionClockFromTheConnectionTime) {
  // The model reads the present through sources.now, so moving this local moves the model's clock.
  QDateTime now = QDateTime(QDate(2026, 12, 14), QTime(12, 0), Qt::LocalTime);
  MetricsSources sources;
  sources.now = [&] { return now; };
  ConnectionMetricsModel model(sources);
  // 3599 seconds shows as minutes and seconds with no hour field; one second more, picked up after
  // start, tips it to 01:00:00.
  model.setConnectedSince(now.addSecs(-3599));
  EXPECT_EQ(model.session(), "59:59");
  now = now.addSecs(1);
  model.start();
  EXPECT_EQ(model.session(), "01:00:00");
  // Another connection restarts the clock.
  model.setConnectedSince(now);
  EXPECT_EQ(model.session(), "00:00");
}

TEST(ConnectionMetrics, FirstPollShowsTotalsWithEllipsisRatesAndAFailedPollKeepsThem) {
  ScriptedTotals script;
  // The first poll gets 2048 bytes down and 512 up, and the second gets nothing.
  script.answers = {ClashConnections{2048, 512}, std::nullopt};
  qint64 clock = 0;
  MetricsSources sources;
  sources.fetchTotals = script.fetch();
  // A rate needs two polls at different monotonic times, so after one poll both rate cells show
  // the ellipsis.
  sources.monotonicMs = [&] { return clock; };
  ConnectionMetricsModel model(sources);
  model.setEndpoint(kEndpoint);
  model.start();
  ASSERT_TRUE(waitUntil([&] { return script.calls == 1 && model.figures().downloadTotal.has_value(); }));
  // 2048 bytes is written as 2.0 КБ, while 512 stays in bytes.
  EXPECT_EQ(model.totals(), "за сессию  ↓ 2.0 КБ  ·  ↑ 512 Б");
  EXPECT_EQ(model.downloadRate(), "…");
  EXPECT_EQ(model.uploadRate(), "…");
  // The next poll comes with the period and gets no answer: the figures stay.
  clock = 1500;
  // The second poll is awaited in real time, up to five seconds, so the poll period does not
  // follow the fake clock.
  ASSERT_TRUE(waitUntil([&] { return script.calls == 2; }, std::chrono::seconds(5)));
  EXPECT_EQ(model.totals(), "за сессию  ↓ 2.0 КБ  ·  ↑ 512 Б");
  EXPECT_EQ(model.downloadRate(), "…");
}

TEST(ConnectionMetrics, WithoutAnEndpointNothingIsFetchedAndTheTrafficCellsAreOff) {
  ScriptedTotals script;
  MetricsSources sources;
  sources.fetchTotals = script.fetch();
  ConnectionMetricsModel model(sources);
  model.start();
  // One event-loop pass lets any poll queued by start run before the count is checked.
  QCoreApplication::processEvents();
  EXPECT_FALSE(model.hasEndpoint());
  EXPECT_EQ(script.calls, 0);
  // With no figures, each traffic value is written as an em dash.
  EXPECT_EQ(model.totals(), "за сессию  ↓ —  ·  ↑ —");
}

TEST(ConnectionMetrics, PollsNothingWhileHiddenOrOnceGone) {
  ScriptedTotals script;
  MetricsSources sources;
  sources.fetchTotals = script.fetch();
  auto model = std::make_unique<ConnectionMetricsModel>(sources);
  model->setEndpoint(kEndpoint);
  // The model is hidden before start, so start itself must not poll.
  model->setActive(false);
  model->start();
  // A condition that never holds makes this a 3.2-second sleep that keeps the event loop running.
  waitUntil([] { return false; }, std::chrono::milliseconds(3200));
  EXPECT_EQ(script.calls, 0) << "hidden";

  model->setActive(true);  // shown again: one poll at once, then the period
  // The check comes with no event-loop pass, so setActive(true) must reach the fetch function
  // before it returns.
  EXPECT_EQ(script.calls, 1);
  ASSERT_TRUE(waitUntil([&] { return script.calls == 2; }, std::chrono::seconds(5)));

  // After the model is destroyed its polling must stop; any further poll would raise the count.
  model.reset();
  const int before = script.calls;
  waitUntil([] { return false; }, std::chrono::milliseconds(3200));
  EXPECT_EQ(script.calls, before) << "gone";
}

TEST(ConnectionMetrics, StartsOnePingOnStartAndShowsItsOutcome) {
  // The only target is a closed loopback port, so every ping sample fails.
  auto ping = std::make_unique<health::PingController>(std::make_shared<health::PingProbe>(
      QList<QUrl>{QUrl(QStringLiteral("http://127.0.0.1:%1/generate_204").arg(closedPort()))}));
  MetricsSources sources;
  sources.ping = ping.get();
  ConnectionMetricsModel model(sources);
  // Before start no ping has run, shown as an em dash.
  EXPECT_EQ(model.ping(), "—");
  model.start();
  // While the ping runs, the cell shows the ellipsis and takes no tap. Once the probe ends with no
  // answer, it shows нет in the error colour and can be tapped.
  ASSERT_TRUE(waitUntil([&] { return model.ping() == "…"; }));
  EXPECT_FALSE(model.pingTappable());
  ASSERT_TRUE(waitUntil([&] { return model.ping() == "нет"; }));
  EXPECT_EQ(model.pingColour(), "error");
  EXPECT_TRUE(model.pingTappable());
}

TEST(ConnectionMetrics, ReadsRatesFromTheEngineStatisticsFromTheSecondPoll) {
  QTemporaryDir dir;
  // closedPort supplies a port nothing listens on, and the engine stub then takes it.
  const vpn::ClashApiEndpoint endpoint{closedPort(), std::string(40, 'c')};
  auto engine = health::test::startEngineStub(dir, endpoint);
  ASSERT_TRUE(engine.has_value());
  health::ClashClient client;
  // Wait until the engine listens, so the card's first poll is answered.
  ASSERT_TRUE(waitUntil([&] { return async::waitFor(client.fetchConnections(endpoint)).has_value(); }));

  MetricsSources sources;
  // client is captured by reference; model is declared after it and so is destroyed first.
  sources.fetchTotals = [&client](vpn::ClashApiEndpoint e) { return client.fetchConnections(std::move(e)); };
  ConnectionMetricsModel model(sources);
  model.setConnectedSince(QDateTime::currentDateTime());
  model.setEndpoint(endpoint);
  model.start();
  ASSERT_TRUE(waitUntil([&] { return model.figures().downloadTotal.has_value(); }));
  EXPECT_EQ(model.downloadRate(), "…");
  // The rate appears only from the second poll; the five-second wait covers one poll period.
  ASSERT_TRUE(waitUntil([&] { return model.figures().downloadRate.has_value(); }, std::chrono::seconds(5)));
  // The stand-in carries about 1250 bytes per millisecond down and a tenth of that up.
  EXPECT_GT(*model.figures().downloadRate, 500'000);
  // 1250 bytes per millisecond is 1,250,000 per second, so the figures are per second. The bounds
  // of 500,000 down and 50,000 up leave a wide margin for timing.
  EXPECT_GT(*model.figures().uploadRate, 50'000);
  EXPECT_TRUE(model.downloadRate().endsWith(QStringLiteral("/с")));
  // The engine stub must stop cleanly; a non-ok status from terminate or wait fails the test.
  ASSERT_TRUE(engine->terminate().ok());
  ASSERT_TRUE(engine->wait().ok());
}

}  // namespace
}  // namespace qor::home
