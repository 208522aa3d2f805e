// qorctl's command line: `--help` after any command explains it and does nothing, a
// wrong argument is named, and results print one way everywhere (compact JSON for
// programs, indented JSON on a terminal).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include "support/fake_agent_server.h"
#include "unique_fd.h"

namespace qor::client {
namespace {

const QString kServer = QStringLiteral(SPLIT_FIXTURES "/server_profile.json");

struct QorctlRun {
  int exitCode = -1;
  QString out;
  QString err;
};

// Every run has its own home, state and data folders and a socket where the agent
// would be, so any attempt to reach the agent or write a file shows.
class QorctlCliTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(agent_.start()); }

  QProcessEnvironment environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home_.path());
    env.insert(QStringLiteral("XDG_STATE_HOME"), home_.filePath(QStringLiteral("state")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("PROGRAMDATA"), home_.filePath(QStringLiteral("programdata")));
    env.insert(QStringLiteral("QOR_AGENT_PIPE"), socketPath());
    env.remove(QStringLiteral("LOCALAPPDATA"));
    return env;
  }

  QorctlRun qorctl(const QStringList& args) {
    QProcess process;
    process.setProcessEnvironment(environment());
    process.setWorkingDirectory(home_.path());
    process.start(QStringLiteral(QORCTL_EXE), args);
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
  }

  QString socketPath() const { return home_.filePath(QStringLiteral("agent.sock")); }
  // Whether qorctl left any trace in the home folder (the client log, settings, files).
  QStringList traces() const {
    QStringList found = QDir(home_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    found.removeAll(QStringLiteral("agent.sock"));
    return found;
  }

  QTemporaryDir home_;
  testing::FakeAgentServer agent_{socketPath().toStdString(),
                                  testing::FakeAgentServer::answering("{\"ok\":true,\"result\":{}}\n")};
};

// The commands `qorctl --help` lists, by name.
QStringList listedCommands(const QString& help) {
  QStringList names;
  const QString section = help.section(QStringLiteral("commands:\n"), 1).section(QStringLiteral("\n\n"), 0, 0);
  static const QRegularExpression command(QStringLiteral("^  ([a-z-]+)"), QRegularExpression::MultilineOption);
  for (auto it = command.globalMatch(section); it.hasNext();) names.append(it.next().captured(1));
  return names;
}

TEST_F(QorctlCliTest, HelpAfterAnyCommandExplainsItAndDoesNothing) {
  struct Case {
    QStringList args;
    QString usage;
  };
  const Case cases[] = {
      {{"ping", "--help"}, "usage: qorctl ping"},
      {{"version", "--help"}, "usage: qorctl version"},
      {{"state", "-h"}, "usage: qorctl state"},
      {{"connect", "--help"}, "usage: qorctl connect FILE"},
      {{"connect", kServer, "--help"}, "usage: qorctl connect FILE"},
      {{"disconnect", "--help"}, "usage: qorctl disconnect"},
      {{"logs", "5", "--help"}, "usage: qorctl logs [N]"},
      {{"agent-log", "--help"}, "usage: qorctl agent-log [N]"},
      {{"profile", "--help"},
       "usage: qorctl profile SERVER_PROFILE.json [--split FILE] [--clash-port N --clash-secret S]"},
      {{"profile", kServer, "--split", "--help"},
       "usage: qorctl profile SERVER_PROFILE.json [--split FILE] [--clash-port N --clash-secret S]"},
      {{"fingerprint", "--help"}, "usage: qorctl fingerprint"},
      {{"session", "--help"}, "usage: qorctl session"},
      {{"keys", "--help"}, "usage: qorctl keys [--api-base-url URL]"},
      {{"account", "-h"}, "usage: qorctl account [--api-base-url URL]"},
      {{"tunnel-ping", "--help"}, "usage: qorctl tunnel-ping"},
      {{"signout", "--account-only", "--help"}, "usage: qorctl signout [--account-only] [--api-base-url URL]"},
      {{"validate", "-h"}, "usage: qorctl validate [--api-base-url URL]"},
      {{"update", "apply", "--help"}, "usage: qorctl update check|apply [--api-base-url URL]"},
      {{"signin", "--help"}, "usage: qorctl signin apple|google|key|telegram [ARGS] [--api-base-url URL]"},
      {{"signin", "key", "QOR-ABCD-EFGH-JKMN", "--help"}, "usage: qorctl signin key CODE [--api-base-url URL]"},
      {{"signin", "telegram", "-h"}, "usage: qorctl signin telegram [--api-base-url URL]"},
      {{"switch-key", "--help"}, "usage: qorctl switch-key KEY_ID_OR_CODE [--api-base-url URL]"},
      {{"up", "--help"}, "usage: qorctl up [--api-base-url URL]"},
      {{"help", "ping"}, "usage: qorctl ping"},
  };
  QStringList covered;
  for (const Case& c : cases) {
    const QorctlRun run = qorctl(c.args);
    const std::string what = c.args.join(' ').toStdString();
    EXPECT_EQ(run.exitCode, 0) << what << ": " << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith(c.usage + QStringLiteral("\n\n"))) << what << ": " << run.out.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << what << ": " << run.err.toStdString();
    covered.append(c.args.front() == QStringLiteral("help") ? c.args[1] : c.args.front());
  }
  EXPECT_EQ(agent_.connections(), 0) << "no command reached the agent";
  EXPECT_EQ(traces(), QStringList()) << "no command wrote a file";

  const QStringList listed = listedCommands(qorctl({QStringLiteral("--help")}).out);
  EXPECT_FALSE(listed.isEmpty());
  for (const QString& name : listed) EXPECT_TRUE(covered.contains(name)) << "no help case for " << name.toStdString();

  // What users of command-line tools expect: `help` and `--version`.
  const QorctlRun help = qorctl({QStringLiteral("help")});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out, qorctl({QStringLiteral("--help")}).out);
  for (const char* flag : {"--version", "-V"}) {
    const QorctlRun version = qorctl({QString::fromLatin1(flag)});
    EXPECT_EQ(version.exitCode, 0) << flag;
    EXPECT_EQ(version.out, QStringLiteral("qorctl 0.1.65\n")) << flag;
  }
  EXPECT_EQ(traces(), QStringList()) << "help wrote a file";
}

TEST_F(QorctlCliTest, WrongArgumentsAreNamedAndNothingIsDone) {
  struct Case {
    QStringList args;
    QString problem;  // the first line of standard error
  };
  const Case cases[] = {
      {{"ping", "now"}, "qorctl ping: unexpected argument \"now\""},
      {{"disconnect", "--force"}, "qorctl disconnect: unknown option --force"},
      {{"state", "-v"}, "qorctl state: unknown option -v"},
      {{"connect"}, "qorctl connect: missing FILE"},
      {{"connect", kServer, "again.json"}, "qorctl connect: unexpected argument \"again.json\""},
      {{"connect", "--dry-run"}, "qorctl connect: unknown option --dry-run"},
      {{"logs", "-3"}, "qorctl logs: N must be a whole number of 0 or more, not \"-3\""},
      {{"logs", "ten"}, "qorctl logs: N must be a whole number of 0 or more, not \"ten\""},
      {{"logs", "1", "2"}, "qorctl logs: unexpected argument \"2\""},
      {{"agent-log", "+4"}, "qorctl agent-log: N must be a whole number of 0 or more, not \"+4\""},
      {{"profile"}, "qorctl profile: missing SERVER_PROFILE.json"},
      {{"profile", kServer, "--clash-port", "99999", "--clash-secret", "s"},
       "qorctl profile: --clash-port must be a port number from 1 to 65535, not \"99999\""},
      {{"profile", kServer, "--clash-port", "23456"}, "qorctl profile: --clash-port and --clash-secret go together"},
      {{"profile", kServer, "--split"}, "qorctl profile: --split needs a value"},
      {{"profile", kServer, "--bogus"}, "qorctl profile: unknown option --bogus"},
      {{"profile", kServer, kServer}, "qorctl profile: unexpected argument \"" + kServer + "\""},
      {{"session", "all"}, "qorctl session: unexpected argument \"all\""},
      {{"tunnel-ping", "--samples"}, "qorctl tunnel-ping: unknown option --samples"},
      {{"no-such-command"}, "qorctl: unknown command \"no-such-command\" (see qorctl --help)"},
  };
  for (const Case& c : cases) {
    const QorctlRun run = qorctl(c.args);
    const std::string what = c.args.join(' ').toStdString();
    EXPECT_EQ(run.exitCode, 1) << what;
    const QStringList lines = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty()) << what;
    EXPECT_EQ(lines.front(), c.problem) << what;
    if (c.args.front() != QStringLiteral("no-such-command")) {
      EXPECT_EQ(lines.size(), 2) << what << ": " << run.err.toStdString();
      EXPECT_TRUE(lines.back().startsWith(QStringLiteral("usage: qorctl ") + c.args.front())) << what;
    }
    EXPECT_TRUE(run.out.isEmpty()) << what << ": " << run.out.toStdString();
  }
  EXPECT_EQ(agent_.connections(), 0);
  EXPECT_EQ(traces(), QStringList()) << "a usage error wrote a file (the client log)";
}

TEST_F(QorctlCliTest, UnusableFilesAreOneSentenceWithoutLibraryText) {
  QFile notJson(home_.filePath(QStringLiteral("profile.txt")));
  ASSERT_TRUE(notJson.open(QIODevice::WriteOnly));
  notJson.write("{\n  \"outbounds\": [,]\n}\n");
  notJson.close();
  struct Case {
    QStringList args;
    QString err;
  };
  const Case cases[] = {
      {{"connect", notJson.fileName()}, notJson.fileName() + " is not JSON (line 2, column 17)\n"},
      {{"profile", notJson.fileName()}, notJson.fileName() + " is not JSON (line 2, column 17)\n"},
      {{"connect", "missing.json"}, "cannot read missing.json: No such file or directory\n"},
      {{"agent-log"}, "no agent.log at " + home_.filePath(QStringLiteral("programdata/QOR/logs/agent.log."))},
  };
  for (const Case& c : cases) {
    const QorctlRun run = qorctl(c.args);
    EXPECT_EQ(run.exitCode, 5) << c.args.join(' ').toStdString();
    EXPECT_TRUE(run.err.startsWith(c.err)) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QStringLiteral("json.exception"))) << run.err.toStdString();
  }
  EXPECT_EQ(agent_.connections(), 0);
}

// Messages that lead somewhere: without a token the file looked for is named, and with
// no agent at the pipe the pipe is named, with why nothing started one.
TEST_F(QorctlCliTest, AgentFailuresNameWhatWasLookedFor) {
  const QString token = home_.filePath(QStringLiteral(".local/share/com.qor/agent.tok"));
  const QorctlRun noToken = qorctl({QStringLiteral("state")});
  EXPECT_EQ(noToken.exitCode, 3);
  EXPECT_TRUE(noToken.err.startsWith(
      QStringLiteral("agent token not yet provisioned for this session: no token file at ") + token))
      << noToken.err.toStdString();
  EXPECT_TRUE(noToken.err.contains(QStringLiteral("LOCALAPPDATA"))) << noToken.err.toStdString();

  ASSERT_TRUE(QDir().mkpath(QFileInfo(token).path()));
  QFile file(token);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("a-token\n");
  file.close();
  const QString nowhere = home_.filePath(QStringLiteral("stopped/qor-agent.sock"));
  QProcessEnvironment env = environment();
  env.insert(QStringLiteral("QOR_AGENT_PIPE"), nowhere);
  QProcess process;
  process.setProcessEnvironment(env);
  process.start(QStringLiteral(QORCTL_EXE), {QStringLiteral("state")});
  ASSERT_TRUE(process.waitForFinished(60000));
  const QString err = QString::fromUtf8(process.readAllStandardError());
  EXPECT_EQ(process.exitCode(), 4) << err.toStdString();
  EXPECT_EQ(err,
            QStringLiteral("no agent answers at %1, and no agent service is installed to start one\n").arg(nowhere));
}

// What a command prints with standard output on a terminal: the child's standard
// output is the far end of a pseudo-terminal whose near end this test reads.
QString onTerminal(const QStringList& args, const QProcessEnvironment& env) {
  UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) return QStringLiteral("<no pty>");
  QProcess process;
  process.setProcessEnvironment(env);
  process.setStandardOutputFile(QString::fromLocal8Bit(::ptsname(master.get())));
  process.start(QStringLiteral(QORCTL_EXE), args);
  process.waitForFinished(60000);
  QByteArray text;
  char buffer[4096];
  pollfd ready{master.get(), POLLIN, 0};
  // Once the child is gone the terminal holds all it wrote; reading stops when empty.
  while (::poll(&ready, 1, 200) == 1) {
    const ssize_t n = ::read(master.get(), buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, n);
  }
  return QString::fromUtf8(text).remove(QLatin1Char('\r'));  // the terminal's own line ends
}

TEST_F(QorctlCliTest, ResultsAreCompactForProgramsAndIndentedOnATerminal) {
  const QString logs = home_.filePath(QStringLiteral("programdata/QOR/logs"));
  ASSERT_TRUE(QDir().mkpath(logs));
  QFile log(logs + QStringLiteral("/agent.log.2026-03-02"));
  ASSERT_TRUE(log.open(QIODevice::WriteOnly));
  log.write("{\"n\":1}\n{\"n\":2}\n");
  log.close();

  const QorctlRun piped = qorctl({QStringLiteral("agent-log"), QStringLiteral("2")});
  EXPECT_EQ(piped.exitCode, 0) << piped.err.toStdString();
  EXPECT_EQ(piped.out, QStringLiteral("[\"{\\\"n\\\":1}\",\"{\\\"n\\\":2}\"]\n"));

  EXPECT_EQ(onTerminal({QStringLiteral("agent-log"), QStringLiteral("2")}, environment()),
            QStringLiteral("[\n  \"{\\\"n\\\":1}\",\n  \"{\\\"n\\\":2}\"\n]\n"));
}

}  // namespace
}  // namespace qor::client
