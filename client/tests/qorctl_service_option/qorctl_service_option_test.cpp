// One way to name the service: every command that talks to it takes --api-base-url URL
// (or --api-base-url=URL) anywhere after its name, and every other command refuses the
// option by name. The environment names an address where nothing listens, so a command
// that reaches the stand-in service got there through the option.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QtCore/QDir>
#include <QtCore/QProcess>

#include "devservice_process.h"
#include "support/qorctl_fixture.h"

namespace qor {
namespace {

using nlohmann::json;

// Fixture whose runs carry a base address where nothing listens, so any request the service's own
// counts show can only have come from the command-line option.
class QorctlServiceOptionTest : public test::QorctlFixture {
 protected:
  // Every request the stand-in service answered, control requests aside.
  int serviceCalls() {
    // Asks the service's control endpoint for its request log; the parsed body must hold a
    // "counts" object that maps each path to a number.
    auto log = json::parse(devservice::test::httpCall("GET", service_.url("/_control/requests")).body);
    int total = 0;
    for (const auto& [path, count] : log["counts"].items()) {
      // rfind at position 0 is a prefix test: paths starting with /_control are skipped, so this
      // query and other control traffic never raise the total.
      if (path.rfind("/_control", 0) != 0) total += count.get<int>();
    }
    return total;
  }
  test::QorctlOutput qorctl(const QStringList& args) {
    QProcess process;
    QProcessEnvironment env = qorctlEnvironment();
    env.insert("QOR_API_BASE_URL", "http://127.0.0.1:9");  // the discard port: nothing listens
    // Names a socket file inside the test home that the shown code never creates.
    env.insert("QOR_AGENT_PIPE", home_.filePath("no-agent.sock"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(QORCTL_EXE), args);
    // Waits up to 90 seconds; a hung run is killed, and the second wait reaps it so the exit code
    // and output come from a finished process.
    if (!process.waitForFinished(90000)) process.kill();
    process.waitForFinished();
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
  }
  // An empty path gives the service's base address, which replaces the word URL in the cases.
  QString url() const { return QString::fromStdString(service_.url("")); }
};

TEST_F(QorctlServiceOptionTest, EveryCommandThatTalksToTheServiceTakesItAnywhereAfterItsName) {
  // The "code" from this control call is the key code for the last signin case, which passes it
  // after the joined form.
  const QString code = QString::fromStdString(control("/redeem/keys", json::object())["code"]);
  const QString option = QStringLiteral("--api-base-url");
  // Single-argument form: the option, '=', then the base address, with no space between them.
  const QString joined = option + u'=' + url();
  struct Case {
    QStringList args;  // "URL" stands for the stand-in's address, "KEY" for the stored key
    bool signedIn;     // whether a session is stored before the run
  };
  const Case cases[] = {
      {{"signout", option, "URL"}, true},
      {{"signout", "--account-only", option, "URL"}, true},
      {{"signout", option, "URL", "--account-only"}, true},
      {{"validate", joined}, true},
      {{"keys", option, "URL"}, true},
      {{"account", joined}, true},
      {{"update", option, "URL", "check"}, false},
      {{"update", "check", joined}, false},
      {{"switch-key", "KEY", option, "URL"}, true},
      {{"switch-key", option, "URL", "KEY"}, true},
      {{"signin", "key", "QOR-2345-6789-ABCD", option, "URL"}, false},
      {{"signin", option, "URL", "key", "QOR-2345-6789-ABCD"}, false},
      {{"signin", "key", joined, code}, false},
  };
  // Each case that needs a session signs in afresh, so a case that ends the session, such as
  // signout, does not affect the next one.
  for (const Case& c : cases) {
    QString key;
    if (c.signedIn) key = QString::fromStdString(signIn()["access_key_id"]);
    QStringList args = c.args;
    // replaceInStrings swaps the substring inside every argument, not only whole arguments; no
    // other argument here contains the uppercase word.
    args.replaceInStrings(QStringLiteral("URL"), url());
    for (QString& arg : args) {
      // KEY must be a whole argument; it becomes this case's access key id, which is empty when
      // the case did not sign in.
      if (arg == QLatin1String("KEY")) arg = key;
    }
    // Counts are taken on both sides of the run, so a case passes only if this run added at least
    // one non-control request.
    const int before = serviceCalls();
    const test::QorctlOutput run = qorctl(args);
    const std::string what = c.args.join(' ').toStdString();
    EXPECT_GT(serviceCalls(), before) << what << " did not reach the service: " << run.err.toStdString();
    // The option must be accepted: any mention of it on standard error, such as a usage complaint,
    // fails the case even when the service was reached.
    EXPECT_FALSE(run.err.contains("--api-base-url")) << what << ": " << run.err.toStdString();
  }
}

TEST_F(QorctlServiceOptionTest, OtherCommandsAndBadValuesAreUsageErrorsNamingTheWord) {
  // SPLIT_FIXTURES is a build-time folder; the profile file fills the profile command's own
  // argument, so the option is the only word at fault.
  const QString server = QStringLiteral(SPLIT_FIXTURES "/server_profile.json");
  const QString refused = QStringLiteral("unknown option --api-base-url");
  struct Case {
    QStringList args;
    QString problem;  // the start of standard error's first line
  };
  const Case cases[] = {
      {{"ping", "--api-base-url", "URL"}, "qorctl ping: " + refused},
      {{"state", "--api-base-url=URL"}, "qorctl state: " + refused},
      {{"logs", "--api-base-url", "URL", "5"}, "qorctl logs: " + refused},
      {{"profile", server, "--api-base-url", "URL"}, "qorctl profile: " + refused},
      {{"fingerprint", "--api-base-url", "URL"}, "qorctl fingerprint: " + refused},
      {{"tunnel-ping", "--api-base-url=URL"}, "qorctl tunnel-ping: " + refused},
      {{"keys", "--api-base-url"}, "qorctl keys: --api-base-url needs a URL"},
      {{"signout", "--api-base-url", "ftp://x"}, "qorctl signout: --api-base-url must be an http or https address"},
      {{"update", "check", "--api-base-url=nowhere"},
       "qorctl update: --api-base-url must be an http or https address, not \"nowhere\""},
      {{"signin", "key", "QOR-2345-6789-ABCD", "--verbose"}, "qorctl signin key: unknown option --verbose"},
      {{"signin", "key", "QOR-2345-6789-ABCD", "extra"}, "qorctl signin key: unexpected argument \"extra\""},
      {{"signin", "key"}, "qorctl signin key: missing CODE"},
      {{"signin", "telegram", "now"}, "qorctl signin telegram: unexpected argument \"now\""},
      {{"signin"}, "qorctl signin: name a way to sign in: apple, google, key or telegram"},
      {{"signin", "foo"}, "qorctl signin: unknown way to sign in \"foo\" (the ways are apple, google, key and telegram)"},
      {{"switch-key", "a", "b"}, "qorctl switch-key: unexpected argument \"b\""},
  };
  for (const Case& c : cases) {
    QStringList args = c.args;
    args.replaceInStrings(QStringLiteral("URL"), url());
    // A usage error must be caught before any request is sent, so the count has to stay at this
    // value.
    const int before = serviceCalls();
    const test::QorctlOutput run = qorctl(args);
    const std::string what = c.args.join(' ').toStdString();
    EXPECT_EQ(run.exitCode, 1) << what << ": " << run.err.toStdString();
    // section(u'\n', 0, 0) takes the text before the first newline; with empty standard error it
    // is empty and the startsWith check fails.
    const QString first = QString::fromUtf8(run.err).section(u'\n', 0, 0);
    EXPECT_TRUE(first.startsWith(c.problem)) << what << ": " << first.toStdString();
    // The second line must be the usage of the first word, e.g. "usage: qorctl signin" for every
    // signin case, including those of signin key.
    EXPECT_TRUE(QString::fromUtf8(run.err).section(u'\n', 1, 1).startsWith("usage: qorctl " + c.args.front()))
        << what << ": " << run.err.toStdString();
    EXPECT_EQ(serviceCalls(), before) << what;
  }
  // A usage error must leave no QOR folder behind in the test home.
  EXPECT_FALSE(QDir(home_.filePath("QOR")).exists()) << "a usage error wrote a log";
}

}  // namespace
}  // namespace qor
