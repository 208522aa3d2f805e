// AgentClient against a real agent: the session token it wrote, the handshake it
// checks, and the answers it gives.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include "core/async/task.h"
#include "core/vpn/agent_client.h"
#include "real_agent.h"
#include "support/agent_result_matchers.h"
#include "support/fake_service_control.h"
#include "scoped_env.h"

namespace qor::client {
namespace {

using async::waitFor;
using testing::outcomeOf;

class RealAgentClientTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(agent_.start()) << agent_.output().toStdString(); }

  AgentClient makeClient() {
    AgentClient::Options options;
    options.pipePath = agent_.socketPath().toStdString();
    options.service = service_;
    options.log = &log_;
    return AgentClient(options);
  }

  // A token folder of the client's own, read before the agent's file because
  // LOCALAPPDATA comes first.
  std::string localAppDataWithToken(const QByteArray& token) {
    QDir(other_.path()).mkpath(QStringLiteral("com.qor"));
    QFile file(other_.filePath(QStringLiteral("com.qor/agent.tok")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(token);
    return other_.path().toStdString();
  }

  testing::RealAgent agent_;
  QTemporaryDir other_;
  test_support::ScopedEnv home_{"HOME", agent_.home().toStdString()};
  test_support::ScopedEnv localAppData_{"LOCALAPPDATA", std::nullopt};
  NetworkLog log_;
  std::shared_ptr<testing::FakeServiceControl> service_ = std::make_shared<testing::FakeServiceControl>();
};

TEST_F(RealAgentClientTest, AnswersPingVersionAndStateWithTheSessionToken) {
  auto client = makeClient();
  const auto ping = waitFor(client.ping());
  ASSERT_EQ(outcomeOf(ping), "ok");
  EXPECT_EQ(std::get<0>(ping).value, QStringLiteral("pong"));

  const auto version = waitFor(client.version());
  ASSERT_EQ(outcomeOf(version), "ok");
  EXPECT_EQ(std::get<0>(version).value, (nlohmann::json{{"agent", "0.1.1"}}));

  const auto state = waitFor(client.state());
  ASSERT_EQ(outcomeOf(state), "ok");
  EXPECT_EQ(std::get<0>(state).value.value("state", ""), "idle");
  EXPECT_EQ(service_->queries.load(), 0);
}

TEST_F(RealAgentClientTest, MissingOrBlankTokenGivesNotRunningAtOnceWithoutAServiceCall) {
  QTemporaryDir emptyHome;
  struct Case {
    const char* what;
    std::string home;
    std::optional<std::string> localAppData;
  };
  const Case cases[] = {
      {"no token file", emptyHome.path().toStdString(), std::nullopt},
      {"whitespace only", agent_.home().toStdString(), localAppDataWithToken(" \r\n\t\n")},
  };
  for (const Case& c : cases) {
    test_support::ScopedEnv home("HOME", c.home);
    test_support::ScopedEnv local("LOCALAPPDATA", c.localAppData);
    auto client = makeClient();
    EXPECT_EQ(outcomeOf(waitFor(client.ping())),
              "not running: agent token not yet provisioned for this session")
        << c.what;
  }
  EXPECT_EQ(service_->queries.load() + service_->starts.load(), 0);
}

TEST_F(RealAgentClientTest, StaleTokenIsRefusedAtTheHandshake) {
  test_support::ScopedEnv local("LOCALAPPDATA", localAppDataWithToken("0123456789abcdef-stale"));
  auto client = makeClient();
  EXPECT_EQ(outcomeOf(waitFor(client.disconnect())), "rpc error: auth: bad token");
  bool logged = false;
  for (const auto& entry : log_.entries()) {
    logged = logged || entry.message == QStringLiteral("✗ disconnect: auth: bad token");
  }
  EXPECT_TRUE(logged);
}

TEST_F(RealAgentClientTest, TokenIsReadAfreshOnEveryCall) {
  auto client = makeClient();
  ASSERT_EQ(outcomeOf(waitFor(client.ping())), "ok");
  {
    test_support::ScopedEnv local("LOCALAPPDATA", localAppDataWithToken("replaced-by-someone"));
    EXPECT_EQ(outcomeOf(waitFor(client.ping())), "rpc error: auth: bad token");
  }
  EXPECT_EQ(outcomeOf(waitFor(client.ping())), "ok");
}

// The call finds no agent, starts the service (here: the test's service manager starts
// a real agent), and the new agent has written a new token in place of the one the call
// read first. The retried request carries the new token.
TEST(AgentAutoStartTest, RetryAfterAStartUsesTheNewAgentsToken) {
  testing::RealAgent agent;
  QDir(agent.home()).mkpath(QStringLiteral(".local/share/com.qor"));
  QFile stale(agent.tokenPath());
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.write("token-of-an-agent-that-has-gone");
  stale.close();
  test_support::ScopedEnv home("HOME", agent.home().toStdString());
  test_support::ScopedEnv localAppData("LOCALAPPDATA", std::nullopt);

  auto service = std::make_shared<testing::FakeServiceControl>();
  bool started = false;
  // The agent process belongs to the test's thread; the service manager is asked from
  // the client's worker, so the start is handed over and waited for.
  service->onStarted = [&] {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { started = agent.start(); }, Qt::BlockingQueuedConnection);
  };
  NetworkLog log;
  AgentClient::Options options;
  options.pipePath = agent.socketPath().toStdString();
  options.service = service;
  options.log = &log;
  options.ipc.openDeadline = std::chrono::milliseconds(300);
  AgentClient client(options);

  const auto result = waitFor(client.ping());
  ASSERT_TRUE(started) << agent.output().toStdString();
  EXPECT_EQ(outcomeOf(result), "ok");
  EXPECT_EQ(service->starts.load(), 1);
}

// The agent serves only the console session's user; anyone else is told so, whether or
// not a token file lies where they look.
TEST(NotConsoleUserTest, CallerOutsideTheConsoleSessionIsToldSo) {
  testing::RealAgent agent(QStringLiteral("nobody"));  // the test runs as another user
  ASSERT_TRUE(agent.start()) << agent.output().toStdString();
  QTemporaryDir home;
  QDir(home.path()).mkpath(QStringLiteral(".local/share/com.qor"));
  test_support::ScopedEnv homeEnv("HOME", home.path().toStdString());
  test_support::ScopedEnv localAppData("LOCALAPPDATA", std::nullopt);
  auto service = std::make_shared<testing::FakeServiceControl>();
  NetworkLog log;
  AgentClient::Options options;
  options.pipePath = agent.socketPath().toStdString();
  options.service = service;
  options.log = &log;
  AgentClient client(options);

  for (const bool withToken : {false, true}) {
    if (withToken) {
      QFile token(home.filePath(QStringLiteral(".local/share/com.qor/agent.tok")));
      ASSERT_TRUE(token.open(QIODevice::WriteOnly));
      token.write("a-token-from-when-this-user-was-at-the-console");
    }
    const auto result = waitFor(client.state());
    EXPECT_EQ(outcomeOf(result), "rpc error: unauthorized: session (the agent serves only the user at the console)")
        << "with token: " << withToken;
    const auto* error = std::get_if<AgentRpcError>(&result);
    EXPECT_TRUE(error && error->cause == AgentRpcError::Cause::notConsoleUser);
  }
  EXPECT_EQ(service->queries.load() + service->starts.load(), 0);
}

}  // namespace
}  // namespace qor::client
