// The files AgentClient reads directly: the session token and the agent's daily log.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include "core/vpn/agent_client.h"
#include "scoped_env.h"

namespace qor::client {
namespace {

void writeFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(content);
}

QByteArray numberedLines(int count) {
  QByteArray text;
  for (int i = 1; i <= count; ++i) text += "{\"n\":" + QByteArray::number(i) + "}\n";
  return text;
}

class AgentLogTailTest : public ::testing::Test {
 protected:
  QString logs() const { return dir_.filePath(QStringLiteral("QOR/logs")); }
  QTemporaryDir dir_;
  test_support::ScopedEnv programData_{"PROGRAMDATA", dir_.path().toStdString()};
};

TEST_F(AgentLogTailTest, ReturnsTheLastLinesOfTheNewestDailyFile) {
  writeFile(logs() + QStringLiteral("/agent.log.2026-03-01"), "old\n");
  writeFile(logs() + QStringLiteral("/agent.log.2026-03-02"), numberedLines(10));
  struct Case {
    int lines;
    QString expected;
  };
  const Case cases[] = {
      {40, QString::fromUtf8(numberedLines(10)).trimmed()},
      {2, QStringLiteral("{\"n\":9}\n{\"n\":10}")},
      {0, QString()},
  };
  for (const Case& c : cases) EXPECT_EQ(AgentClient::readAgentLogTail(c.lines), c.expected) << c.lines;
}

TEST_F(AgentLogTailTest, MissingLogSaysWhereItLooked) {
  const QString tail = AgentClient::readAgentLogTail(40);
  EXPECT_TRUE(tail.startsWith(QStringLiteral("(no agent.log at ") + logs() + QStringLiteral("/agent.log.")))
      << tail.toStdString();
  EXPECT_TRUE(tail.endsWith(QLatin1Char(')')));
}

TEST(AgentLogFolderTest, FollowsProgramDataElseTheSystemDataFolder) {
  {
    test_support::ScopedEnv set("PROGRAMDATA", "/srv/pd");
    EXPECT_EQ(AgentClient::agentLogFolder(), QStringLiteral("/srv/pd/QOR/logs"));
  }
  test_support::ScopedEnv unset("PROGRAMDATA", std::nullopt);
  EXPECT_EQ(AgentClient::agentLogFolder(), QStringLiteral("/var/lib/qor/logs"));
}

TEST(AuthTokenTest, LocalAppDataComesBeforeTheHomeFolder) {
  QTemporaryDir local;
  QTemporaryDir home;
  writeFile(local.filePath(QStringLiteral("com.qor/agent.tok")), "from-local\n");
  writeFile(home.filePath(QStringLiteral(".local/share/com.qor/agent.tok")), "  from-home  ");
  test_support::ScopedEnv h("HOME", home.path().toStdString());
  NetworkLog log;
  {
    test_support::ScopedEnv l("LOCALAPPDATA", local.path().toStdString());
    EXPECT_EQ(AgentClient::readAuthToken(log), std::optional<QString>(QStringLiteral("from-local")));
  }
  test_support::ScopedEnv l("LOCALAPPDATA", std::nullopt);
  EXPECT_EQ(AgentClient::readAuthToken(log), std::optional<QString>(QStringLiteral("from-home")));
}

TEST(AuthTokenTest, UnreadableTokenIsLoggedAndCountsAsMissing) {
  QTemporaryDir local;
  // A folder where the file should be: it exists but cannot be read as a file.
  QDir(local.path()).mkpath(QStringLiteral("com.qor/agent.tok"));
  test_support::ScopedEnv l("LOCALAPPDATA", local.path().toStdString());
  NetworkLog log;
  EXPECT_EQ(AgentClient::readAuthToken(log), std::nullopt);
  ASSERT_EQ(log.entries().size(), 1);
  EXPECT_EQ(log.entries().front().level, NetworkLogLevel::warn);
  EXPECT_TRUE(log.entries().front().message.startsWith(QStringLiteral("cannot read token file: ")));
}

}  // namespace
}  // namespace qor::client
