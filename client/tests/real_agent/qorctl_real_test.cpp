// qorctl as a user runs it, against a real agent: JSON on standard output, one exit
// code per outcome, the message on standard error, the call in client.log.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include "real_agent.h"

namespace qor::client {
namespace {

struct QorctlRun {
  int exitCode = -1;
  QString out;
  QString err;
};

class QorctlRealTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(agent_.start()) << agent_.output().toStdString(); }

  QorctlRun qorctl(const QStringList& args, const QString& home) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("QOR_AGENT_PIPE"), agent_.socketPath());
    env.insert(QStringLiteral("XDG_STATE_HOME"), state_.path());
    env.remove(QStringLiteral("LOCALAPPDATA"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(QORCTL_EXE), args);
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
            QString::fromUtf8(process.readAllStandardError()).trimmed()};
  }

  testing::RealAgent agent_;
  QTemporaryDir state_;
};

TEST_F(QorctlRealTest, PingVersionAndStatePrintTheResultAsJson) {
  const QorctlRun ping = qorctl({QStringLiteral("ping")}, agent_.home());
  EXPECT_EQ(ping.exitCode, 0) << ping.err.toStdString();
  EXPECT_EQ(ping.out, QStringLiteral("\"pong\""));

  const QorctlRun version = qorctl({QStringLiteral("version")}, agent_.home());
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, QStringLiteral("{\"agent\":\"0.1.1\"}"));

  const QorctlRun state = qorctl({QStringLiteral("state")}, agent_.home());
  EXPECT_EQ(state.exitCode, 0);
  const auto doc = QJsonDocument::fromJson(state.out.toUtf8());
  EXPECT_EQ(doc.object().value(QStringLiteral("state")).toString(), QStringLiteral("idle"));
  EXPECT_TRUE(doc.object().contains(QStringLiteral("kill_switch_engaged")));
}

TEST_F(QorctlRealTest, EachOutcomeHasItsOwnExitCodeAndMessage) {
  QTemporaryDir elsewhere;
  QDir(elsewhere.path()).mkpath(QStringLiteral(".local/share/com.qor"));
  QFile stale(elsewhere.filePath(QStringLiteral(".local/share/com.qor/agent.tok")));
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.write("stale-token");
  stale.close();
  QTemporaryDir noToken;

  struct Case {
    QStringList args;
    QString home;
    int exitCode;
    QString err;
  };
  const Case cases[] = {
      {{QStringLiteral("ping")}, elsewhere.path(), 2, QStringLiteral("auth: bad token")},
      // The message names the file it looked for, so a person can tell where it should be.
      {{QStringLiteral("ping")}, noToken.path(), 3,
       QStringLiteral("agent token not yet provisioned for this session: no token file at ") +
           noToken.filePath(QStringLiteral(".local/share/com.qor/agent.tok"))},
      {{QStringLiteral("connect"), noToken.filePath(QStringLiteral("missing.json"))}, agent_.home(), 5,
       QString()},
      {{QStringLiteral("no-such-command")}, agent_.home(), 1, QString()},
      {{QStringLiteral("logs"), QStringLiteral("-3")}, agent_.home(), 1, QString()},
  };
  for (const Case& c : cases) {
    const QorctlRun run = qorctl(c.args, c.home);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.args.join(' ').toStdString() << ": " << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    if (!c.err.isEmpty()) {
      EXPECT_TRUE(run.err.startsWith(c.err)) << run.err.toStdString();
    }
  }
}

TEST_F(QorctlRealTest, WritesTheCallToTheNetworkLog) {
  ASSERT_EQ(qorctl({QStringLiteral("ping")}, agent_.home()).exitCode, 0);
  QFile log(state_.filePath(QStringLiteral("qor/logs/client.log")));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(log.readAll());
  EXPECT_TRUE(text.startsWith(QStringLiteral("=== session ")));
  EXPECT_TRUE(text.contains(QStringLiteral("INFO  [agent] → ping")));
  EXPECT_TRUE(text.contains(QStringLiteral("INFO  [agent] ← ping ok")));
}

TEST_F(QorctlRealTest, HelpListsCommandsAndExitCodes) {
  const QorctlRun help = qorctl({QStringLiteral("--help")}, agent_.home());
  EXPECT_EQ(help.exitCode, 0);
  for (const char* word : {"ping", "version", "state", "connect FILE", "disconnect", "logs [N]",
                           "agent-log [N]", "exit codes:", "  6  the agent serves only the user at the console"}) {
    EXPECT_TRUE(help.out.contains(QString::fromUtf8(word))) << word;
  }
}

// A user who is not at the console gets exit code 6 and says why, whether or not an old
// token lies in their home; never "not running".
TEST(QorctlNotConsoleUserTest, HasItsOwnExitCode) {
  testing::RealAgent agent(QStringLiteral("nobody"));  // the test runs as another user
  ASSERT_TRUE(agent.start()) << agent.output().toStdString();
  QTemporaryDir home;
  QTemporaryDir state;
  QDir(home.path()).mkpath(QStringLiteral(".local/share/com.qor"));
  for (const bool withToken : {false, true}) {
    if (withToken) {
      QFile token(home.filePath(QStringLiteral(".local/share/com.qor/agent.tok")));
      ASSERT_TRUE(token.open(QIODevice::WriteOnly));
      token.write("a-token-from-when-this-user-was-at-the-console");
    }
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("QOR_AGENT_PIPE"), agent.socketPath());
    env.insert(QStringLiteral("XDG_STATE_HOME"), state.path());
    env.remove(QStringLiteral("LOCALAPPDATA"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(QORCTL_EXE), {QStringLiteral("state")});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 6) << "with token: " << withToken;
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()),
              QStringLiteral("unauthorized: session (the agent serves only the user at the console)\n"));
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
  }
}

}  // namespace
}  // namespace qor::client
