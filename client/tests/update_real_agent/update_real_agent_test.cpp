// The apply controller with the real agent adapter against a real agent process: the
// package is served by a local HTTPS server under the permitted host name (pinned to
// loopback), the agent downloads, verifies and stages it and starts the stub updater of
// its test install folder, and the controller follows it there through update.status.
// Time for the controller's poll and watchdog is the test's own clock; every wait for
// the agent is on its answers, never on a duration.
#include <gtest/gtest.h>

#include <QtCore/QJsonDocument>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "agent_harness.h"
#include "core/updates/update_apply_controller.h"
#include "https_server.h"
#include "scoped_env.h"
#include "support/fake_service_control.h"
#include "support/manual_clock.h"
#include "test_install.h"
#include "test_package.h"
#include "test_pki.h"

namespace qor::updates {

void PrintTo(const UpdateApplyState& state, std::ostream* os) {
  *os << QJsonDocument(updateApplyStateJson(state)).toJson(QJsonDocument::Compact).toStdString();
}

namespace {

namespace fs = std::filesystem;
using agent::testing_support::AgentLaunch;
using agent::testing_support::AgentProcess;
using agent::update_testing::HttpsServer;
using agent::update_testing::PackageEntry;
using agent::update_testing::Reply;
using agent::update_testing::SigningKey;
using client::AgentResult;
using nlohmann::json;
using std::chrono::seconds;
using test::ManualClock;

const std::string kHost = QOR_UPDATE_HOST_NAME;
const QString kDownloadPage = QStringLiteral("https://qor.example/download");

// The real adapter, with every status answer it passed on kept for the test: the test
// waits on their count, and reads the agent's own words from them.
class RecordingAgent : public UpdateAgent {
 public:
  explicit RecordingAgent(client::AgentClient& client) : real_(client) {}

  async::Task<AgentResult<bool>> updateApply(QString url, QString sha256, QString sig, QString version) override {
    AgentResult<bool> answer = co_await real_.updateApply(url, sha256, sig, version);
    applyAnswers.push_back(answer);
    co_return answer;
  }
  async::Task<AgentResult<json>> updateStatus() override {
    AgentResult<json> answer = co_await real_.updateStatus();
    statusAnswers.push_back(answer);
    co_return answer;
  }

  std::vector<AgentResult<bool>> applyAnswers;
  std::vector<AgentResult<json>> statusAnswers;

 private:
  AgentClientUpdateAgent real_;
};

class UpdateThroughRealAgent : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    suite_ = std::make_unique<agent::update_testing::TestAgentSuite>(
        "qor-client-update-" + std::to_string(::getpid()), kHost, QOR_AGENT_UPDATE_TEST_EXE);
  }
  static void TearDownTestSuite() { suite_.reset(); }

  void SetUp() override {
    root_ = suite_->next_test_root();
    server_ = std::make_unique<HttpsServer>(suite_->pki.server_cert, suite_->pki.server_key);
    AgentLaunch launch{suite_->agent_exe, suite_->agent_switches(kHost, server_->port())};
    agent_ = std::make_unique<AgentProcess>(root_, "", launch);
    // The client reads the session token the agent wrote into the console user's home.
    home_.emplace("HOME", agent_->home().string());
    localAppData_.emplace("LOCALAPPDATA", std::nullopt);
    client::AgentClient::Options options;
    options.pipePath = agent_->socket_path().string();
    options.service = service_;
    options.log = &log_;
    client_ = std::make_unique<client::AgentClient>(options);
    recording_ = std::make_shared<RecordingAgent>(*client_);
  }
  void TearDown() override {
    controller_.reset();
    recording_.reset();
    client_.reset();
    agent_.reset();
    server_.reset();
  }

  static fs::path record_path() { return suite_->record_path(); }
  fs::path update_dir() const { return agent_->data_dir() / "update"; }

  // Serves `package` at `path` and makes it the available release, described by `sha`
  // and `sig` (the package's own unless a case says otherwise).
  void publish(const std::string& path, const std::string& package, Reply reply, std::string sha = {},
               std::string sig = {}) {
    reply.body = package;
    server_->route(path, reply);
    LatestUpdate release;
    release.version = QStringLiteral("0.1.66");
    release.url = kDownloadPage;
    release.packageUrl = QString::fromStdString("https://" + kHost + ":" + std::to_string(server_->port()) + path);
    release.packageSha256 = QString::fromStdString(sha.empty() ? agent::update_testing::sha256_of(package) : sha);
    release.packageSig = QString::fromStdString(sig.empty() ? suite_->key.sign_hex(package) : sig);
    available_ = release;
  }

  UpdateApplyController& controller() {
    if (!controller_) {
      UpdateApplyController::Options options;
      options.agent = recording_;
      options.availableUpdate = [this] { return available_; };
      options.vpnBackend = [] { return vpn::VpnBackend::qorAgent; };
      options.wait = clock_.waiter();
      // The agent works in real time while this clock jumps a poll period at a time, so
      // the watchdog is put out of reach here; the scripted agent's tests cover it.
      options.watchdog = std::chrono::hours(24);
      controller_ = std::make_unique<UpdateApplyController>(std::move(options));
      QObject::connect(controller_.get(), &UpdateApplyController::stateChanged, controller_.get(),
                       [this] { states_.push_back(controller_->state()); });
    }
    return *controller_;
  }
  const UpdateApplyState& state() { return controller().state(); }

  // Starts the update and waits for the agent's answer to the apply request.
  void startAndAwaitAcceptance() {
    controller().start();
    ASSERT_TRUE(test::spinUntil(
        [&] { return !recording_->applyAnswers.empty() && !std::holds_alternative<UpdateApplyStarting>(state()); }));
  }
  // One poll period: the controller asks the agent once more; that answer.
  AgentResult<json> poll() {
    const std::size_t before = recording_->statusAnswers.size();
    clock_.advance(seconds(2));
    // A watchdog that ends the update at the same moment cancels the poll.
    EXPECT_TRUE(test::spinUntil([&] { return recording_->statusAnswers.size() > before || settled(); }));
    return recording_->statusAnswers.empty() ? AgentResult<json>{client::AgentNotInstalled{}}
                                             : recording_->statusAnswers.back();
  }
  // Polls until the controller leaves the download behind (a bound only stops a broken
  // run; each poll waits on the agent's answer).
  void pollUntilSettled() {
    for (int i = 0; i < 500 && !settled(); ++i) poll();
  }
  bool settled() {
    return std::holds_alternative<UpdateApplyRestarting>(state()) ||
           std::holds_alternative<UpdateApplyError>(state()) || std::holds_alternative<UpdateApplyFallback>(state());
  }
  // The agent's reported phase in an answer ("" when it did not answer).
  static std::string phaseOf(const AgentResult<json>& answer) {
    const auto* ok = std::get_if<client::AgentOk<json>>(&answer);
    return ok ? ok->value.value("phase", "") : "";
  }

  static std::string releasePackage(std::size_t agentBytes) {
    return agent::update_testing::make_zip({
        agent::update_testing::release_record_entry("0.1.66"),
        {"agent/", "", std::nullopt},
        {"agent/qor-agent", std::string(agentBytes, 'a'), 0100755, true},
        {"agent/qor-updater", agent::update_testing::stub_updater("package", record_path()), 0100755},
        {"qor_client", "new client", 0100755},
    });
  }

  static inline std::unique_ptr<agent::update_testing::TestAgentSuite> suite_;
  fs::path root_;
  std::unique_ptr<HttpsServer> server_;
  std::unique_ptr<AgentProcess> agent_;
  std::optional<test_support::ScopedEnv> home_;
  std::optional<test_support::ScopedEnv> localAppData_;
  client::NetworkLog log_;
  std::shared_ptr<client::testing::FakeServiceControl> service_ =
      std::make_shared<client::testing::FakeServiceControl>();
  std::unique_ptr<client::AgentClient> client_;
  std::shared_ptr<RecordingAgent> recording_;
  std::optional<LatestUpdate> available_;
  ManualClock clock_;
  std::unique_ptr<UpdateApplyController> controller_;
  std::vector<UpdateApplyState> states_;
};

TEST_F(UpdateThroughRealAgent, FollowsTheAgentFromAcceptanceThroughTheDownloadToTheRestart) {
  // Incompressible enough that the package is large, stored so its size is known; the
  // server stops half-way until the test has seen the download under way.
  const std::string package = releasePackage(300000);
  constexpr std::size_t kHalf = 100000;
  publish("/r/0.1.66.zip", package, Reply{.pause_after = kHalf});
  startAndAwaitAcceptance();
  ASSERT_EQ(std::get<client::AgentOk<bool>>(recording_->applyAnswers.front()).value, true);
  EXPECT_EQ(state(), UpdateApplyState(UpdateApplyDownloading{0, 0}));

  // Polls until the agent has bytes of the package; the controller shows them with the
  // package's size.
  std::int64_t midway = 0;
  for (int i = 0; i < 500 && midway == 0; ++i) {
    const AgentResult<json> answer = poll();
    ASSERT_EQ(phaseOf(answer), "downloading");
    midway = std::get<client::AgentOk<json>>(answer).value.value("downloaded_bytes", std::int64_t{0});
  }
  ASSERT_GT(midway, 0);
  EXPECT_LE(midway, static_cast<std::int64_t>(kHalf));
  EXPECT_EQ(state(), UpdateApplyState(UpdateApplyDownloading{midway, static_cast<std::int64_t>(package.size())}));

  server_->release();
  pollUntilSettled();
  EXPECT_EQ(state(), UpdateApplyState(UpdateApplyRestarting{}));
  // The way there: starting, then downloads whose byte count never falls, then restarting.
  ASSERT_GE(states_.size(), 3u);
  EXPECT_EQ(states_.front(), UpdateApplyState(UpdateApplyStarting{}));
  std::int64_t last = -1;
  for (std::size_t i = 1; i + 1 < states_.size(); ++i) {
    const auto* downloading = std::get_if<UpdateApplyDownloading>(&states_[i]);
    ASSERT_NE(downloading, nullptr) << i;
    EXPECT_GE(downloading->downloadedBytes, last) << i;
    last = downloading->downloadedBytes;
  }
  // The agent said it handed off (or was already stopped by the updater).
  const std::string final_phase = phaseOf(recording_->statusAnswers.back());
  EXPECT_TRUE(final_phase == "applying" || final_phase.empty()) << final_phase;

  // The release's own updater ran from the agent's copy, pointed at the breadcrumb.
  const auto record = agent::update_testing::wait_updater_record(record_path());
  ASSERT_EQ(record.size(), 3u);
  EXPECT_EQ(record[0], "package");
  EXPECT_EQ(record[1], (update_dir() / "qor-updater").string());
  EXPECT_EQ(record[2], (update_dir() / "breadcrumb.json").string());
  // Nothing more is asked once the updater has taken over.
  const std::size_t polls = recording_->statusAnswers.size();
  clock_.advance(seconds(10));
  test::settle();
  EXPECT_EQ(recording_->statusAnswers.size(), polls);
}

TEST_F(UpdateThroughRealAgent, APackageTheAgentRejectsEndsInTheErrorWithTheDownloadPage) {
  const std::string package = releasePackage(1000);
  const SigningKey other = SigningKey::generate();
  struct Case {
    const char* name;
    std::string path;
    Reply reply;
    std::string sha;
    std::string sig;
    std::string agentError;
  };
  const Case cases[] = {
      {"wrong sha256", "/a.zip", {}, std::string(64, 'f'), {},
       "sha256 mismatch: expected " + std::string(64, 'f') + ", got " + agent::update_testing::sha256_of(package)},
      {"signed by another key", "/b.zip", {}, {}, other.sign_hex(package), "signature verification failed"},
      {"missing on the server", "/c.zip", Reply{.status = 404}, {}, {}, "unexpected status 404 for package download"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    controller_.reset();
    states_.clear();
    publish(c.path, package, c.reply, c.sha, c.sig);
    startAndAwaitAcceptance();
    pollUntilSettled();
    EXPECT_EQ(state(), UpdateApplyState(UpdateApplyError{kUpdateFailedMessage, kDownloadPage}));
    // The agent's own cause came through the real client.
    const auto* failed = std::get_if<client::AgentOk<json>>(&recording_->statusAnswers.back());
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->value, (json{{"phase", "failed"}, {"error", c.agentError}}));
  }
  // No updater ran.
  EXPECT_FALSE(fs::exists(record_path()));
}

TEST_F(UpdateThroughRealAgent, AnAgentThatStopsAnsweringMidDownloadIsTakenAsTheRestart) {
  const std::string package = releasePackage(300000);
  publish("/r/0.1.66.zip", package, Reply{.pause_after = 100000});
  startAndAwaitAcceptance();
  ASSERT_EQ(phaseOf(poll()), "downloading");
  // What the updater does to the service: stop it.
  ASSERT_TRUE(agent_->process().kill().ok());
  pollUntilSettled();
  EXPECT_EQ(state(), UpdateApplyState(UpdateApplyRestarting{}));
  server_->release();
}

}  // namespace
}  // namespace qor::updates
