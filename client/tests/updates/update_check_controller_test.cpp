// The check controller: which announcements become the available update, and the poll
// and the release stream over real HTTP against the stand-in service.
#include "core/updates/update_check_controller.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QtCore/QJsonDocument>

#include "core/updates/update_endpoints.h"
#include "devservice_process.h"
#include "support/manual_clock.h"

namespace qor::updates {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::seconds;
using test::ManualClock;
using test::spinUntil;

json manifest(const std::string& version) {
  return {{"version", version},
          {"url", "https://qor.example/download/" + version},
          {"package_url", "https://updates.qor.example/qor-" + version + ".zip"},
          {"package_sha256", std::string(64, 'a')},
          {"package_sig", std::string(128, 'b')},
          {"released_at", "2026-12-01T10:00:00Z"}};
}

QJsonObject asQt(const json& value) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(value.dump())).object();
}

std::optional<std::string> announced(const UpdateCheckController& c) {
  if (!c.state()) return std::nullopt;
  return c.state()->update.version.toStdString();
}

TEST(UpdateCheckVersionsTest, OnlyNewerReleasesAreOfferedAndALateOlderOneNeverWins) {
  struct Step {
    json manifest;
    std::optional<std::string> offered;  // the available update after this manifest
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  json noUrl = manifest("0.1.99");
  noUrl.erase("url");
  json badSize = manifest("0.1.99");
  badSize["size_bytes"] = "big";
  const Case cases[] = {
      {"equal", {{manifest("0.1.65"), std::nullopt}}},
      {"patch", {{manifest("0.1.66"), "0.1.66"}}},
      {"minor", {{manifest("0.2"), "0.2"}}},
      {"candidate of this release", {{manifest("0.1.65-rc1"), std::nullopt}}},
      {"late older manifest",
       {{manifest("0.1.70"), "0.1.70"}, {manifest("0.1.68"), "0.1.70"}, {manifest("0.1.71"), "0.1.71"}}},
      {"invalid manifests change nothing",
       {{manifest("0.1.66"), "0.1.66"}, {noUrl, "0.1.66"}, {badSize, "0.1.66"}}},
  };
  for (const Case& c : cases) {
    UpdateCheckController controller({});
    for (const Step& step : c.steps) {
      controller.applyManifest(asQt(step.manifest));
      EXPECT_EQ(announced(controller), step.offered) << c.name << " after " << step.manifest["version"];
    }
  }
}

// A controller against a fresh stand-in service. The periodic poll runs on a manual
// clock; the reconnect timer records each requested delay and goes on at once.
class UpdateCheckStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service_.ok()) << "the stand-in service did not start"; }

  json control(const std::string& method, const std::string& path, const json& body = json::object()) {
    auto answer = devservice::test::httpCall(method, service_.url("/_control" + path), body.dump());
    return json::parse(answer.body, nullptr, false);
  }
  int requests(const QString& path) {
    return control("GET", "/requests")["counts"].value(path.toStdString(), 0);
  }
  json publish(const std::string& version) { return control("POST", "/updates/release", {{"manifest", manifest(version)}}); }

  UpdateCheckController& controller() {
    if (!controller_) {
      UpdateCheckController::Options options;
      options.apiBaseUrl = QUrl(QString::fromStdString(service_.url("")));
      options.pollWait = pollClock_.waiter();
      options.reconnectWait = [this](milliseconds delay) -> async::Task<void> {
        reconnectDelays_.push_back(delay);
        co_await async::delay(milliseconds(0));
      };
      controller_ = std::make_unique<UpdateCheckController>(std::move(options));
      QObject::connect(controller_.get(), &UpdateCheckController::streamConnected, controller_.get(),
                       [this] { ++connects_; });
      QObject::connect(controller_.get(), &UpdateCheckController::streamLost, controller_.get(),
                       [this] { ++losses_; });
    }
    return *controller_;
  }
  bool announces(const std::string& version) {
    return spinUntil([&] { return announced(controller()) == version; });
  }

  devservice::test::DevServiceProcess service_;
  ManualClock pollClock_;
  std::vector<milliseconds> reconnectDelays_;
  int connects_ = 0;
  int losses_ = 0;
  std::unique_ptr<UpdateCheckController> controller_;
};

TEST_F(UpdateCheckStreamTest, AReleasePublishedWhileListeningIsAnnouncedWithoutWaitingForThePoll) {
  control("POST", "/updates/stream", {{"heartbeat_ms", 20}});
  controller().start();
  ASSERT_TRUE(spinUntil([&] { return connects_ == 1 && requests(latestUpdatePath()) == 1; }));
  EXPECT_FALSE(controller().state());  // nothing published yet: the first poll found no release
  // Heartbeats flow meanwhile and keep the same stream open.
  async::waitFor(realWait()(milliseconds(200)));
  EXPECT_EQ(connects_, 1);
  EXPECT_EQ(losses_, 0);

  EXPECT_EQ(publish("0.1.66")["delivered"], 1);
  ASSERT_TRUE(announces("0.1.66"));
  EXPECT_EQ(requests(latestUpdatePath()), 1);
  EXPECT_EQ(pollClock_.requested, std::vector<milliseconds>{seconds(1800)});
}

TEST_F(UpdateCheckStreamTest, ThePeriodicPollIgnoresAnOlderReleaseThanTheStreamAnnounced) {
  controller().start();
  ASSERT_TRUE(spinUntil([&] { return connects_ == 1; }));
  publish("0.1.70");
  ASSERT_TRUE(announces("0.1.70"));
  publish("0.1.68");  // the stream delivers it too; both ways it must not win
  ASSERT_TRUE(spinUntil([&] { return requests(latestUpdatePath()) == 1; }));
  pollClock_.advance(seconds(1800));
  ASSERT_TRUE(spinUntil([&] { return requests(latestUpdatePath()) == 2; }));
  test::settle();
  EXPECT_EQ(announced(controller()), "0.1.70");
  publish("0.1.71");
  EXPECT_TRUE(announces("0.1.71"));
}

TEST_F(UpdateCheckStreamTest, TheFirstPollFindsARelease) {
  publish("0.2");
  controller().start();
  EXPECT_TRUE(announces("0.2"));
}

TEST_F(UpdateCheckStreamTest, HeartbeatsAndMultiLineEventsAreReadAsFramed) {
  // One scripted stream answer: a heartbeat carrying a newer manifest (ignored), then an
  // event whose JSON is split over two data lines (joined with a line break).
  const std::string body = "event: heartbeat\ndata: " + manifest("0.9.0").dump() +
                           "\n\n: a comment\ndata: {\"version\": \"0.1.67\",\ndata: \"url\": \"https://qor.example/d\"}\n\n";
  control("POST", "/script", {{"path", updateStreamPath().toStdString()}, {"body_text", body},
                              {"headers", {{"Content-Type", "text/event-stream"}}}});
  controller().start();
  ASSERT_TRUE(announces("0.1.67"));
}

TEST_F(UpdateCheckStreamTest, ALostStreamReconnectsWithBackOffThatAGoodConnectionResets) {
  controller().start();
  ASSERT_TRUE(spinUntil([&] { return connects_ == 1; }));
  EXPECT_TRUE(reconnectDelays_.empty());

  // The server ends the stream; the next attempt gets an error answer instead of the
  // stream. (A connection closed before any answer is not used here: the HTTP stack
  // itself retries those once or twice before the controller sees a failure.)
  control("POST", "/script", {{"path", updateStreamPath().toStdString()}, {"status", 503}});
  EXPECT_EQ(control("POST", "/updates/drop-streams")["dropped"], 1);
  ASSERT_TRUE(spinUntil([&] { return connects_ == 2; }));
  EXPECT_EQ(reconnectDelays_, (std::vector<milliseconds>{seconds(3), seconds(6)}));

  // That connection answered, so the next loss starts again at 3 s.
  control("POST", "/updates/drop-streams");
  ASSERT_TRUE(spinUntil([&] { return connects_ == 3; }));
  EXPECT_EQ(reconnectDelays_, (std::vector<milliseconds>{seconds(3), seconds(6), seconds(3)}));
  EXPECT_EQ(losses_, 3);

  // And it still hears releases.
  publish("0.1.66");
  EXPECT_TRUE(announces("0.1.66"));
}

TEST_F(UpdateCheckStreamTest, RepeatedFailuresDoubleTheDelayUpToAMinute) {
  control("POST", "/script", {{"path", updateStreamPath().toStdString()}, {"status", 503}, {"times", 7}});
  controller().start();
  ASSERT_TRUE(spinUntil([&] { return connects_ == 1; }));
  const std::vector<milliseconds> expected = {seconds(3), seconds(6), seconds(12), seconds(24),
                                              seconds(48), seconds(60), seconds(60)};
  EXPECT_EQ(reconnectDelays_, expected);
}

TEST_F(UpdateCheckStreamTest, DisposingEndsTheStream) {
  controller().start();
  ASSERT_TRUE(spinUntil([&] { return connects_ == 1; }));
  controller().dispose();
  test::settle();
  EXPECT_EQ(losses_, 0);
  EXPECT_TRUE(reconnectDelays_.empty());
  publish("0.1.66");
  test::settle();
  EXPECT_FALSE(controller().state());
}

}  // namespace
}  // namespace qor::updates
