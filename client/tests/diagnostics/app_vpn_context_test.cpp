// The report's view of the tunnel in the app: the stored settings name the backend and
// the transport, and the engine's output comes from the agent (a scripted one on a real
// socket) or the legacy launcher's ring.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include "core/async/task.h"
#include "core/vpn/app_vpn_context.h"
#include "scoped_env.h"
#include "support/fake_agent_server.h"
#include "support/fake_service_control.h"

namespace qor::client {
namespace {

using testing::FakeAgentServer;

// Each test gets a temporary folder standing as LOCALAPPDATA, which holds a token file, the
// preferences file and the agent's socket path.
class AppVpnContextTest : public ::testing::Test {
 protected:
  // dir_ is declared before localAppData_, so its path is ready when this initializer reads it.
  AppVpnContextTest() : localAppData_("LOCALAPPDATA", dir_.path().toStdString()) {
    QDir(dir_.path()).mkpath(QStringLiteral("com.qor"));
    QFile token(dir_.filePath(QStringLiteral("com.qor/agent.tok")));
    // A constructor cannot use ASSERT_, so a failed open is only reported.
    EXPECT_TRUE(token.open(QIODevice::WriteOnly));
    token.write("tok-1\n");
  }

  AppVpnContext::Parts parts() {
    // The store's lambda shares the same PreferencesStore as prefs_, so values a test writes there
    // before building the context are the ones read; the agent is filled in below.
    AppVpnContext::Parts p{vpn::VpnSettingsStore([prefs = prefs_] { return prefs; }), nullptr, {}, {}};
    AgentClient::Options options;
    options.pipePath = dir_.filePath(QStringLiteral("agent.sock")).toStdString();
    options.service = std::make_shared<testing::FakeServiceControl>();
    options.startWait = std::chrono::milliseconds(100);
    options.log = &log_;
    // A new AgentClient is made on each call, aimed at the socket path where each test's
    // FakeAgentServer listens.
    p.agent = std::make_shared<AgentClient>(options);
    return p;
  }
  std::string socketPath() const { return dir_.filePath(QStringLiteral("agent.sock")).toStdString(); }

  QTemporaryDir dir_;
  test_support::ScopedEnv localAppData_;
  std::shared_ptr<storage::PreferencesStore> prefs_ =
      std::make_shared<storage::PreferencesStore>((dir_.path() + "/prefs.json").toStdString());
  NetworkLog log_;
};

TEST_F(AppVpnContextTest, TheAgentBackendReadsTheEngineLinesFromTheAgentAndNothingWhenItRefuses) {
  AppVpnContext context(parts());
  EXPECT_EQ(context.backendName(), QStringLiteral("qorAgent"));
  EXPECT_EQ(context.transportName(), QStringLiteral("reality"));
  // With empty preferences the agent backend and the reality transport are chosen, and with no
  // connectState source there is no state name.
  EXPECT_EQ(context.connectStateName(), std::nullopt);
  {
    // Scoped so that this server is gone before the refusing one takes the same socket path.
    FakeAgentServer agent(socketPath(), FakeAgentServer::answering(R"({"id":"1","ok":true,"result":{"lines":["l1","l2"]}})"
                                                                   "\n"));
    ASSERT_TRUE(agent.start());
    EXPECT_EQ(async::waitFor(context.singboxLogTail(80)), (QStringList{QStringLiteral("l1"), QStringLiteral("l2")}));
    ASSERT_EQ(agent.lines().size(), 2u);
    // The second line the client sent carries the requested tail of 80.
    EXPECT_NE(agent.lines()[1].find(R"("params":{"tail":80})"), std::string::npos);
  }
  FakeAgentServer refusing(socketPath(), FakeAgentServer::answering(R"({"id":"1","ok":false,"error":"no engine"})" "\n"));
  ASSERT_TRUE(refusing.start());
  // A refusal gives an empty list rather than a failure.
  EXPECT_TRUE(async::waitFor(context.singboxLogTail(80)).isEmpty());
}

TEST_F(AppVpnContextTest, TheLegacyBackendTakesTheNewestLinesOfTheLaunchersRing) {
  // Stored before parts() is called, so the settings store reads these values.
  ASSERT_TRUE(prefs_->setString(vpn::settings_keys::kBackend, "legacy").ok());
  ASSERT_TRUE(prefs_->setString(vpn::settings_keys::kTransport, "direct").ok());
  AppVpnContext::Parts p = parts();
  p.connectState = [] { return std::optional<QString>(QStringLiteral("VpnConnected")); };
  p.launcherLines = [] { return std::vector<std::string>{"a", "b", "c"}; };
  AppVpnContext context(std::move(p));
  EXPECT_EQ(context.backendName(), QStringLiteral("legacyLauncher"));
  EXPECT_EQ(context.transportName(), QStringLiteral("direct"));
  EXPECT_EQ(context.connectStateName(), QStringLiteral("VpnConnected"));
  // A tail of 2 over a, b, c keeps the two newest, oldest first: b, c.
  EXPECT_EQ(async::waitFor(context.singboxLogTail(2)), (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
}

}  // namespace
}  // namespace qor::client
