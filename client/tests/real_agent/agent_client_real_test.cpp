// AgentClient against a real agent: the session token it wrote, the handshake it
// checks, and the answers it gives.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include "core/async/task.h"
#include "core/vpn/agent_client.h"
#include "real_agent.h"
#include "support/agent_result_matchers.h"
#include "support/fake_service_control.h"
#include "support/scoped_env.h"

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
  QByteArray localAppDataWithToken(const QByteArray& token) {
    QDir(other_.path()).mkpath(QStringLiteral("com.qor"));
    QFile file(other_.filePath(QStringLiteral("com.qor/agent.tok")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(token);
    return other_.path().toUtf8();
  }

  testing::RealAgent agent_;
  QTemporaryDir other_;
  testing::ScopedEnv home_{"HOME", agent_.home().toUtf8()};
  testing::ScopedEnv localAppData_{"LOCALAPPDATA", std::nullopt};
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
    QByteArray home;
    std::optional<QByteArray> localAppData;
  };
  const Case cases[] = {
      {"no token file", emptyHome.path().toUtf8(), std::nullopt},
      {"whitespace only", agent_.home().toUtf8(), localAppDataWithToken(" \r\n\t\n")},
  };
  for (const Case& c : cases) {
    testing::ScopedEnv home("HOME", c.home);
    testing::ScopedEnv local("LOCALAPPDATA", c.localAppData);
    auto client = makeClient();
    EXPECT_EQ(outcomeOf(waitFor(client.ping())),
              "not running: agent token not yet provisioned for this session")
        << c.what;
  }
  EXPECT_EQ(service_->queries.load() + service_->starts.load(), 0);
}

TEST_F(RealAgentClientTest, StaleTokenIsRefusedAtTheHandshake) {
  testing::ScopedEnv local("LOCALAPPDATA", localAppDataWithToken("0123456789abcdef-stale"));
  auto client = makeClient();
  EXPECT_EQ(outcomeOf(waitFor(client.disconnect())), "rpc error: auth: auth: bad token");
  bool logged = false;
  for (const auto& entry : log_.entries()) {
    logged = logged || entry.message == QStringLiteral("✗ disconnect: auth: auth: bad token");
  }
  EXPECT_TRUE(logged);
}

TEST_F(RealAgentClientTest, TokenIsReadAfreshOnEveryCall) {
  auto client = makeClient();
  ASSERT_EQ(outcomeOf(waitFor(client.ping())), "ok");
  {
    testing::ScopedEnv local("LOCALAPPDATA", localAppDataWithToken("replaced-by-someone"));
    EXPECT_EQ(outcomeOf(waitFor(client.ping())), "rpc error: auth: auth: bad token");
  }
  EXPECT_EQ(outcomeOf(waitFor(client.ping())), "ok");
}

}  // namespace
}  // namespace qor::client
