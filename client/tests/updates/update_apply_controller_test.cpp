// The apply controller against a scripted agent on manual time: what it sends, the
// states it goes through, and where each way out of an update ends.
#include "core/updates/update_apply_controller.h"

#include <gtest/gtest.h>

#include <QtCore/QJsonDocument>

#include <deque>
#include <string>
#include <vector>

#include "support/manual_clock.h"

namespace qor::updates {

void PrintTo(const UpdateApplyState& state, std::ostream* os) {
  *os << QJsonDocument(updateApplyStateJson(state)).toJson(QJsonDocument::Compact).toStdString();
}

namespace {

using client::AgentNotInstalled;
using client::AgentNotRunning;
using client::AgentOk;
using client::AgentResult;
using client::AgentRpcError;
using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::seconds;
using test::ManualClock;

// An agent that answers from a script: one answer for "update.apply", and the status
// answers in order (the last one repeats).
class ScriptedAgent : public UpdateAgent {
 public:
  AgentResult<bool> applyAnswer = AgentOk<bool>{true};
  std::deque<AgentResult<json>> statusAnswers;

  struct ApplyCall {
    QString url, sha256, sig, version;
  };
  std::vector<ApplyCall> applyCalls;
  int statusCalls = 0;

  async::Task<AgentResult<bool>> updateApply(QString url, QString sha256, QString sig, QString version) override {
    applyCalls.push_back({url, sha256, sig, version});
    co_return applyAnswer;
  }
  async::Task<AgentResult<json>> updateStatus() override {
    ++statusCalls;
    if (statusAnswers.empty()) co_return AgentOk<json>{json{{"phase", "idle"}}};
    AgentResult<json> answer = statusAnswers.front();
    if (statusAnswers.size() > 1) statusAnswers.pop_front();
    co_return answer;
  }
};

AgentResult<json> downloading(std::int64_t downloaded, std::int64_t total) {
  return AgentOk<json>{json{{"phase", "downloading"}, {"downloaded_bytes", downloaded}, {"total_bytes", total}}};
}
AgentResult<json> phase(const char* name) { return AgentOk<json>{json{{"phase", name}}}; }

LatestUpdate signedRelease() {
  LatestUpdate u;
  u.version = QStringLiteral("0.1.66");
  u.url = QStringLiteral("https://qor.example/download");
  u.packageUrl = QStringLiteral("https://updates.qor.example/qor-0.1.66.zip");
  u.packageSha256 = QString(64, u'a');
  u.packageSig = QString(128, u'b');
  return u;
}

class UpdateApplyControllerTest : public ::testing::Test {
 protected:
  void SetUp() override { agent_ = std::make_shared<ScriptedAgent>(); }

  UpdateApplyController& controller() {
    if (!controller_) {
      UpdateApplyController::Options options;
      options.agent = agent_;
      options.availableUpdate = [this] { return available_; };
      options.vpnBackend = [this] { return backend_; };
      options.wait = clock_.waiter();
      controller_ = std::make_unique<UpdateApplyController>(std::move(options));
      QObject::connect(controller_.get(), &UpdateApplyController::stateChanged, controller_.get(),
                       [this] { states_.push_back(controller_->state()); });
    }
    return *controller_;
  }
  // Moves time on in the poll's 2-second steps.
  void pass(seconds total) {
    for (seconds t{0}; t < total; t += seconds(2)) clock_.advance(seconds(2));
  }
  const UpdateApplyState& state() { return controller().state(); }

  std::shared_ptr<ScriptedAgent> agent_;
  std::optional<LatestUpdate> available_ = signedRelease();
  vpn::VpnBackend backend_ = vpn::VpnBackend::qorAgent;
  ManualClock clock_;
  std::unique_ptr<UpdateApplyController> controller_;
  std::vector<UpdateApplyState> states_;
};

TEST_F(UpdateApplyControllerTest, HandsThePackageToTheAgentAndFollowsItToTheRestart) {
  agent_->statusAnswers = {downloading(0, 0), downloading(4096, 10000), downloading(10000, 10000),
                           phase("verifying"), phase("extracting"), phase("applying")};
  controller().start();
  test::settle();

  ASSERT_EQ(agent_->applyCalls.size(), 1u);
  const auto& call = agent_->applyCalls.front();
  EXPECT_EQ(call.url, signedRelease().packageUrl);
  EXPECT_EQ(call.sha256, signedRelease().packageSha256);
  EXPECT_EQ(call.sig, signedRelease().packageSig);
  EXPECT_EQ(call.version, QStringLiteral("0.1.66"));
  EXPECT_EQ(state(), UpdateApplyState(UpdateApplyDownloading{0, 0}));

  pass(seconds(12));
  const std::vector<UpdateApplyState> expected = {
      UpdateApplyStarting{}, UpdateApplyDownloading{0, 0}, UpdateApplyDownloading{4096, 10000},
      UpdateApplyDownloading{10000, 10000}, UpdateApplyRestarting{}};
  EXPECT_EQ(states_, expected);
  // Nothing more is asked once the updater has taken over.
  const int polls = agent_->statusCalls;
  pass(seconds(10));
  EXPECT_EQ(agent_->statusCalls, polls);
}

TEST_F(UpdateApplyControllerTest, AnAgentThatStopsAnsweringDuringTheUpdateMeansRestarting) {
  const AgentResult<json> gone[] = {AgentNotRunning{QStringLiteral("pipe missing")}, AgentNotInstalled{}};
  for (const AgentResult<json>& answer : gone) {
    agent_ = std::make_shared<ScriptedAgent>();
    controller_.reset();
    agent_->statusAnswers = {downloading(100, 1000), answer};
    controller().start();
    pass(seconds(4));
    EXPECT_EQ(state(), UpdateApplyState(UpdateApplyRestarting{})) << answer.index();
  }
}

TEST_F(UpdateApplyControllerTest, AFailedPhaseEndsInTheErrorWithTheDownloadPage) {
  agent_->statusAnswers = {downloading(100, 1000),
                           AgentOk<json>{json{{"phase", "failed"}, {"error", "sha256 mismatch: expected a, got b"}}}};
  controller().start();
  pass(seconds(4));
  EXPECT_EQ(state(), UpdateApplyState(UpdateApplyError{kUpdateFailedMessage, signedRelease().url}));
}

TEST_F(UpdateApplyControllerTest, TwentySecondsWithoutProgressEndInTheError) {
  struct Case {
    const char* name;
    std::deque<AgentResult<json>> answers;
  };
  const Case cases[] = {
      // The byte count stops at 100 after the first report (at 2 s): 20 s later it fails.
      {"stalled download", {downloading(100, 1000)}},
      // No usable answer at all after the acceptance (at 0 s).
      {"no answer", {AgentRpcError{QStringLiteral("IPC failed: broken pipe")}}},
  };
  for (const Case& c : cases) {
    agent_ = std::make_shared<ScriptedAgent>();
    controller_.reset();
    agent_->statusAnswers = c.answers;
    controller().start();
    const bool stalled = std::string(c.name) == "stalled download";
    pass(seconds(stalled ? 20 : 18));
    EXPECT_FALSE(std::holds_alternative<UpdateApplyError>(state())) << c.name << ": too early";
    pass(seconds(2));
    EXPECT_EQ(state(), UpdateApplyState(UpdateApplyError{kUpdateFailedMessage, signedRelease().url})) << c.name;
  }
}

TEST_F(UpdateApplyControllerTest, GrowingBytesAndOtherPhasesKeepTheWatchdogAway) {
  std::deque<AgentResult<json>> answers;
  for (int i = 1; i <= 15; ++i) answers.push_back(downloading(i * 1000, 15000));
  for (int i = 0; i < 15; ++i) answers.push_back(phase("verifying"));
  answers.push_back(phase("applying"));
  agent_->statusAnswers = answers;
  controller().start();
  pass(seconds(60));
  EXPECT_FALSE(std::holds_alternative<UpdateApplyError>(state()));
  pass(seconds(2));
  EXPECT_EQ(state(), UpdateApplyState(UpdateApplyRestarting{}));
}

TEST_F(UpdateApplyControllerTest, TakesTheBrowserWhenTheAgentCannotInstall) {
  LatestUpdate unsigned_ = signedRelease();
  unsigned_.packageSig.clear();
  struct Case {
    const char* name;
    AgentResult<bool> applyAnswer;
    std::optional<LatestUpdate> release;
    vpn::VpnBackend backend;
    UpdateApplyState expected;
    bool agentAsked;
  };
  const QString page = signedRelease().url;
  const Case cases[] = {
      {"agent not installed", AgentNotInstalled{}, signedRelease(), vpn::VpnBackend::qorAgent,
       UpdateApplyFallback{page, kAgentUnavailableMessage}, true},
      {"agent not running", AgentNotRunning{QStringLiteral("no token")}, signedRelease(), vpn::VpnBackend::qorAgent,
       UpdateApplyFallback{page, kAgentUnavailableMessage}, true},
      {"release without a signature", AgentOk<bool>{true}, unsigned_, vpn::VpnBackend::qorAgent,
       UpdateApplyFallback{page, kAutoUpdateUnavailableMessage}, false},
      {"another VPN backend", AgentOk<bool>{true}, signedRelease(), vpn::VpnBackend::legacyLauncher,
       UpdateApplyFallback{page, kAutoUpdateUnavailableMessage}, false},
      {"agent refuses", AgentRpcError{QStringLiteral("update already in progress")}, signedRelease(),
       vpn::VpnBackend::qorAgent, UpdateApplyError{kUpdateFailedMessage, page}, true},
  };
  for (const Case& c : cases) {
    agent_ = std::make_shared<ScriptedAgent>();
    controller_.reset();
    agent_->applyAnswer = c.applyAnswer;
    available_ = c.release;
    backend_ = c.backend;
    controller().start();
    test::settle();
    EXPECT_EQ(state(), c.expected) << c.name;
    EXPECT_EQ(agent_->applyCalls.size(), c.agentAsked ? 1u : 0u) << c.name;
    pass(seconds(4));
    EXPECT_EQ(agent_->statusCalls, 0) << c.name;
  }
}

TEST_F(UpdateApplyControllerTest, StartsOnlyFromRestAndOnlyWithAnUpdate) {
  available_.reset();
  controller().start();
  test::settle();
  EXPECT_EQ(state(), UpdateApplyState(UpdateApplyIdle{}));
  EXPECT_TRUE(agent_->applyCalls.empty());

  available_ = signedRelease();
  agent_->statusAnswers = {downloading(1, 2)};
  controller().start();
  test::settle();
  controller().start();  // already downloading: ignored
  test::settle();
  EXPECT_EQ(agent_->applyCalls.size(), 1u);

  // From the error a new attempt starts over; reset brings it back to rest.
  pass(seconds(24));
  ASSERT_TRUE(std::holds_alternative<UpdateApplyError>(state()));
  controller().start();
  test::settle();
  EXPECT_EQ(agent_->applyCalls.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<UpdateApplyDownloading>(state()));
  controller().reset();
  EXPECT_EQ(state(), UpdateApplyState(UpdateApplyIdle{}));
  pass(seconds(30));  // both timers went with the reset
  EXPECT_EQ(state(), UpdateApplyState(UpdateApplyIdle{}));
}

}  // namespace
}  // namespace qor::updates
