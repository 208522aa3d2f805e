// qorctl up as a person runs it: a real qorctl process on a stored session, a real agent
// with the engine stand-in, the stand-in service, all inside this binary's own network
// namespace, so the kill-switch it engages closes nothing outside.
#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include "core/async/task.h"
#include "core/storage/secure_storage.h"
#include "core/storage/session_store.h"
#include "core/vpn/agent_client.h"
#include "devservice_process.h"
#include "real_agent.h"
#include "scoped_env.h"
#include "support/stand_in_session.h"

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

  // The session qorctl finds in the console user's data folder.
  json signIn() {
    json s = control("/sessions", json::object());
    const std::string folder = (agent_.home() + "/.local/share/com.qor/qor_client").toStdString();
    storage::SessionStore store(std::make_shared<storage::FileSecureStorage>(folder + "/secure_storage.json"),
                                std::make_shared<storage::PreferencesStore>(folder + "/shared_preferences.json"));
    EXPECT_TRUE(async::waitFor(store.save(test::persistedSession(s))));
    return s;
  }

  void startUp() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", agent_.home());
    env.remove("XDG_DATA_HOME");
    env.insert("XDG_STATE_HOME", state_.path());
    env.insert("QOR_AGENT_PIPE", agent_.socketPath());
    env.insert("QOR_API_BASE_URL", QString::fromStdString(service_.url("")));
    env.insert("QOR_PING_TARGETS", QString::fromStdString(service_.url("/generate_204")));
    env.insert("QOR_DNS_TIMING_SITES", QString::fromStdString(service_.url("/generate_204")));
    env.insert("PROGRAMDATA", agent_.root() + "/data");
    process_.setProcessEnvironment(env);
    process_.start(QStringLiteral(QORCTL_EXE), {QStringLiteral("up")});
    ASSERT_TRUE(process_.waitForStarted(10000));
  }

  // Reads JSON lines until one satisfies `want` (true) or the process ends (false).
  bool readUntil(const std::function<bool(const json&)>& want) {
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
      while (process_.canReadLine()) {
        const json line = json::parse(process_.readLine().toStdString(), nullptr, false);
        lines_.push_back(line);
        if (want(line)) return true;
      }
      if (process_.state() == QProcess::NotRunning) return false;
      process_.waitForReadyRead(200);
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

}  // namespace
}  // namespace qor::vpn
