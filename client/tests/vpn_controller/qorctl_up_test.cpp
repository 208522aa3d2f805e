// qorctl up as a person runs it: a real qorctl process on a stored session, a real agent
// with the engine stand-in, the stand-in service, all inside this binary's own network
// namespace, so the kill-switch it engages closes nothing outside.
#include <signal.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include "core/async/task.h"
#include "core/storage/preferences_store.h"
#include "core/storage/secure_storage.h"
#include "core/storage/session_store.h"
#include "core/vpn/agent_client.h"
#include "devservice_process.h"
#include "real_agent.h"
#include "scoped_env.h"
#include "support/stand_in_session.h"
#include "world_link.h"

namespace qor::vpn {
namespace {

using nlohmann::json;

class QorctlUpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok());
    QFile::setPermissions(agent_.root(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                             QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                             QFileDevice::ExeOther);
    ASSERT_TRUE(agent_.start()) << agent_.output().toStdString();
  }

  json control(const std::string& path, const json& body) {
    return json::parse(devservice::test::httpCall("POST", service_.url("/_control" + path), body.dump()).body);
  }

  // The console user's app data folder, where qorctl finds its session and settings.
  std::string appFolder() const { return (agent_.home() + "/.local/share/com.qor/qor_client").toStdString(); }

  // The session qorctl finds in the console user's data folder.
  json signIn() {
    json s = control("/sessions", json::object());
    const std::string folder = appFolder();
    storage::SessionStore store(std::make_shared<storage::FileSecureStorage>(folder + "/secure_storage.json"),
                                std::make_shared<storage::PreferencesStore>(folder + "/shared_preferences.json"));
    EXPECT_TRUE(async::waitFor(store.save(qor::test::persistedSession(s))));
    return s;
  }

  void startUp() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", agent_.home());
    env.remove("XDG_DATA_HOME");
    env.insert("XDG_STATE_HOME", state_.path());
    env.insert("QOR_AGENT_PIPE", agent_.socketPath());
    env.insert("QOR_API_BASE_URL", QString::fromStdString(service_.url("")));
    env.insert("QOR_PING_TARGETS", pingTarget_.isEmpty() ? QString::fromStdString(service_.url("/generate_204"))
                                                         : pingTarget_);
    env.insert("QOR_DNS_TIMING_SITES", QString::fromStdString(service_.url("/generate_204")));
    env.insert("PROGRAMDATA", agent_.root() + "/data");
    process_.setProcessEnvironment(env);
    process_.start(QStringLiteral(QORCTL_EXE), {QStringLiteral("up")});
    ASSERT_TRUE(process_.waitForStarted(10000));
  }

  // Reads JSON lines until one satisfies `want` (true) or the process ends (false);
  // `between`, when given, runs between reads, which then come at a quicker pace.
  bool readUntil(const std::function<bool(const json&)>& want, const std::function<void()>& between = {}) {
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
      while (process_.canReadLine()) {
        const json line = json::parse(process_.readLine().toStdString(), nullptr, false);
        lines_.push_back(line);
        if (want(line)) return true;
      }
      if (between) between();
      if (process_.state() == QProcess::NotRunning) return false;
      process_.waitForReadyRead(between ? 20 : 200);
    }
    return false;
  }

  std::vector<std::string> states() const {
    std::vector<std::string> out;
    for (const json& l : lines_) {
      if (l.value("event", "") == "state") out.push_back(l.value("state", ""));
    }
    return out;
  }

  json agentState() {
    client::AgentClient::Options options;
    options.pipePath = agent_.socketPath().toStdString();
    test_support::ScopedEnv home{"HOME", agent_.home().toStdString()};
    client::AgentClient agent(options);
    auto r = async::waitFor(agent.state());
    auto* ok = std::get_if<client::AgentOk<nlohmann::json>>(&r);
    return ok ? ok->value : json();
  }

  // qorctl prints "connected" as soon as the engine runs and engages the kill-switch
  // right after, so the agent's view is polled until it settles.
  json agentStateWhen(const std::function<bool(const json&)>& settled) {
    QDeadlineTimer deadline(10000);
    json view = agentState();
    while (!settled(view) && !deadline.hasExpired()) {
      QThread::msleep(50);
      view = agentState();
    }
    return view;
  }

  devservice::test::DevServiceProcess service_;
  test_support::ScopedEnv engine_{"QOR_SINGBOX_EXE", std::string(QOR_ENGINE_STUB_EXE)};
  client::testing::RealAgent agent_;
  QTemporaryDir state_;
  QProcess process_;
  QString pingTarget_;  // empty: the stand-in's connectivity check
  std::vector<json> lines_;
};

TEST_F(QorctlUpTest, ConnectsWithTheKillSwitchAndDisconnectsOnSigterm) {
  signIn();
  startUp();
  ASSERT_TRUE(readUntil([](const json& l) { return l.value("state", "") == "connected"; }))
      << process_.readAllStandardError().toStdString();
  json running = agentStateWhen([](const json& v) { return v.value("kill_switch_engaged", false); });
  EXPECT_EQ(running.value("state", ""), "connected");
  EXPECT_TRUE(running.value("kill_switch_engaged", false));
  // The post-connect probe runs against the stand-in's connectivity check.
  ASSERT_TRUE(readUntil([](const json& l) {
    return l.value("event", "") == "trace" && l.value("line", "").find("probe(post-connect) ok=true") != std::string::npos;
  }));

  process_.terminate();
  ASSERT_TRUE(process_.waitForFinished(30000));
  readUntil([](const json&) { return false; });
  EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process_.exitCode(), 0) << process_.readAllStandardError().toStdString();
  const std::vector<std::string> expected{"connecting", "connected", "disconnecting", "idle"};
  EXPECT_EQ(states(), expected);
  json after = agentState();
  EXPECT_EQ(after.value("state", ""), "idle");
  EXPECT_FALSE(after.value("kill_switch_engaged", true));
}

// A missing gateway assignment is recovered by the app's own key activation: this device
// is enrolled on its key, the profile becomes ready, and the second fetch connects.
TEST_F(QorctlUpTest, AMissingAssignmentIsRecoveredByActivatingTheKey) {
  signIn();
  control("/script", {{"path", "/me/profile"}, {"status", 403}, {"body", {{"reason", "no_assignment"}}}});
  startUp();
  ASSERT_TRUE(readUntil([](const json& l) { return l.value("state", "") == "connected"; }))
      << process_.readAllStandardError().toStdString();
  const json counts =
      json::parse(devservice::test::httpCall("GET", service_.url("/_control/requests")).body)["counts"];
  EXPECT_EQ(counts.value("/me/devices/me/enroll", 0), 1) << counts.dump();
  EXPECT_GE(counts.value("/me/profile/ready", 0), 1) << counts.dump();
  EXPECT_EQ(counts.value("/me/profile", 0), 2) << counts.dump();
  process_.terminate();
  ASSERT_TRUE(process_.waitForFinished(30000));
  EXPECT_EQ(process_.exitCode(), 0);
}

TEST_F(QorctlUpTest, AFailedConnectSaysHowInItsExitCode) {
  // Not signed in.
  startUp();
  ASSERT_TRUE(process_.waitForFinished(30000));
  EXPECT_EQ(process_.exitCode(), 10);

  // Signed in with a key that has expired.
  json s = signIn();
  control("/keys/expire", {{"access_key_id", s["access_key_id"]}});
  startUp();
  ASSERT_TRUE(process_.waitForFinished(30000));
  EXPECT_EQ(process_.exitCode(), 11) << process_.readAllStandardError().toStdString();
}

// The other side of a link, watched while qorctl up runs with the kill-switch setting on
// (its default): after every step, a look at the agent and at what arrived there.
class QorctlUpLeakTest : public QorctlUpTest {
 protected:
  void SetUp() override {
    std::string why;
    link_ = test::WorldLink::make(why);
    if (!link_) GTEST_SKIP() << why;
    QorctlUpTest::SetUp();
  }

  // Reads qorctl's lines until one satisfies `want`, looking at the agent and the other
  // side between reads.
  bool watchUntil(const std::function<bool(const json&)>& want) {
    return readUntil(want, [this] { look(); });
  }

  // Looks only, for a spell in which qorctl has nothing to say.
  void watchFor(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
      look();
      QThread::msleep(20);
    }
  }

  void look() {
    const json view = agentState();
    ++looks_;
    const bool engaged = view.value("kill_switch_engaged", false);
    if (!engaged) notEngaged_.push_back(view.dump());
    if (engaged && view.value("state", "") != "connected") ++engagedWhileDown_;
    if (const int now = link_->arrived(); now != arrivedAtConnect_) leaks_.push_back(now - arrivedAtConnect_);
  }

  static bool traced(const json& line, const char* text) {
    return line.value("event", "") == "trace" && line.value("line", "").find(text) != std::string::npos;
  }
  int reconnectsDone() const {
    return static_cast<int>(std::count_if(lines_.begin(), lines_.end(),
                                          [](const json& l) { return traced(l, "silentReconnect: done"); }));
  }

  // The bundle watchdog is waiting on the service again: a long poll follows the last
  // profile fetch (a bundle published before it would become its baseline, not a drift).
  bool watchdogWaiting() {
    const json requests =
        json::parse(devservice::test::httpCall("GET", service_.url("/_control/requests")).body)["requests"];
    bool polling = false;
    for (const json& r : requests) {
      if (r.value("path", "") == "/me/profile") polling = false;
      if (r.value("path", "") == "/me/profile/ready" && r.value("target", "").find("wait=") != std::string::npos) {
        polling = true;
      }
    }
    return polling;
  }

  // The engine the agent runs: the agent's child running the engine stand-in.
  pid_t enginePid() const {
    const QString stub = QFileInfo(QStringLiteral(QOR_ENGINE_STUB_EXE)).canonicalFilePath();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
      bool isPid = false;
      const pid_t pid = entry.toInt(&isPid);
      if (!isPid) continue;
      QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
      if (!stat.open(QIODevice::ReadOnly)) continue;
      // pid (comm) state ppid ...: the name may hold spaces, so read after its ')'.
      const QByteArray text = stat.readAll();
      const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
      if (fields.size() < 2 || fields[1].toLongLong() != agent_.pid()) continue;
      if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).canonicalFilePath() == stub) return pid;
    }
    return 0;
  }

  std::unique_ptr<test::WorldLink> link_;
  int arrivedAtConnect_ = 0;
  int looks_ = 0;
  int engagedWhileDown_ = 0;
  std::vector<std::string> notEngaged_;
  std::vector<int> leaks_;
};

// From "connected" until the person's disconnect nothing a program of this machine sends
// reaches the other side: not through the reconnect of the transport fall-back, not
// through the one a new bundle asks for, not after the engine dies; and the agent says
// the kill-switch is engaged at every look. The disconnect opens the path again.
TEST_F(QorctlUpLeakTest, NothingLeaksFromConnectedUntilThePersonDisconnects) {
  signIn();
  // Starting on `direct` with a connectivity check that never answers, the post-connect
  // probe falls back to `reality`, which the service takes as a change: a reconnect.
  storage::PreferencesStore prefs(appFolder() + "/shared_preferences.json");
  ASSERT_TRUE(prefs.setString("qor.vpn.transport", "direct"));
  pingTarget_ = QStringLiteral("http://127.0.0.1:9/generate_204");
  control("/script", {{"path", "/me/session/switch-transport"},
                      {"body", {{"changed", true}, {"transport_mode", "reality"}, {"gateway", {{"name", "gw-2"}, {"role", "reality"}}}}}});

  // qorctl's own user, and an ordinary one.
  test::WorldLink::Sender consoleUser(::geteuid(), ::getegid());
  test::WorldLink::Sender ordinaryUser(65534, 65534);
  QDeadlineTimer open(5000);
  while (link_->arrived() == 0 && !open.hasExpired()) QThread::msleep(20);
  ASSERT_GT(link_->arrived(), 0) << "the path is open before connecting";

  startUp();
  ASSERT_TRUE(readUntil([](const json& l) { return l.value("state", "") == "connected"; }))
      << process_.readAllStandardError().toStdString();
  ASSERT_TRUE(agentStateWhen([](const json& v) { return v.value("kill_switch_engaged", false); })
                  .value("kill_switch_engaged", false));
  QThread::msleep(100);  // datagrams sent just before the rules went in may still be landing
  arrivedAtConnect_ = link_->arrived();

  // The transport fall-back's reconnect.
  ASSERT_TRUE(watchUntil([](const json& l) { return traced(l, "auto-fallback: direct→reality"); }));
  ASSERT_TRUE(watchUntil([](const json& l) { return traced(l, "silentReconnect: done"); }));
  EXPECT_EQ(states().back(), "connected");

  // A new bundle: the watchdog's reconnect.
  QDeadlineTimer polling(20000);
  while (!watchdogWaiting() && !polling.hasExpired()) watchFor(100);
  ASSERT_TRUE(watchdogWaiting());
  control("/bundle/publish", json::object());
  ASSERT_TRUE(watchUntil([&](const json&) { return reconnectsDone() == 2; }));
  EXPECT_EQ(states().back(), "connected");
  watchFor(500);

  // The engine dies: the agent's state says so, and the machine stays closed.
  const pid_t engine = enginePid();
  ASSERT_GT(engine, 0);
  ASSERT_EQ(::kill(engine, SIGKILL), 0);
  QDeadlineTimer failing(10000);
  while (agentState().value("state", "") != "failed" && !failing.hasExpired()) watchFor(50);
  const json failed = agentState();
  EXPECT_EQ(failed.value("state", ""), "failed");
  EXPECT_TRUE(failed.value("kill_switch_engaged", false));
  watchFor(1000);
  EXPECT_EQ(states().back(), "connected") << "nothing tells the client; the person decides";

  std::printf("looks at the agent: %d, engaged at %d (%d of them with the tunnel not connected)\n", looks_,
              looks_ - static_cast<int>(notEngaged_.size()), engagedWhileDown_);
  EXPECT_TRUE(notEngaged_.empty()) << notEngaged_.size() << " of " << looks_ << " looks, first: " << notEngaged_.front();
  EXPECT_GT(engagedWhileDown_, 0) << "the looks saw the tunnel down";
  EXPECT_TRUE(leaks_.empty()) << "datagrams arrived: " << (leaks_.empty() ? 0 : leaks_.back());
  EXPECT_EQ(link_->arrived(), arrivedAtConnect_);

  // The person's disconnect releases it, and the path is open again.
  process_.terminate();
  ASSERT_TRUE(process_.waitForFinished(30000));
  EXPECT_EQ(process_.exitCode(), 0) << process_.readAllStandardError().toStdString();
  const json after = agentState();
  EXPECT_EQ(after.value("state", ""), "idle");
  EXPECT_FALSE(after.value("kill_switch_engaged", true));
  QDeadlineTimer reopened(5000);
  while (link_->arrived() == arrivedAtConnect_ && !reopened.hasExpired()) QThread::msleep(20);
  EXPECT_GT(link_->arrived(), arrivedAtConnect_);
}

}  // namespace
}  // namespace qor::vpn
