// qorctl update check / apply as a person or a script runs them, against the stand-in
// service. The agent is out of reach here (a user data folder without its session
// token), which is the browser-fallback way; the agent's own ways are the apply
// controller's tests.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>

#include <optional>

#include "core/updates/update_apply_state.h"
#include "core/updates/update_endpoints.h"
#include "devservice_process.h"
#include "support/qorctl_fixture.h"

namespace qor {
namespace {

using nlohmann::json;

using QorctlRun = test::QorctlOutput;

// Builds a release manifest for the given version, with 64 'a's as the package hash and 128 'b's
// as its signature.
json manifest(const std::string& version) {
  return {{"version", version},
          {"url", "https://qor.example/download/" + version},
          {"package_url", "https://updates.qor.example/qor-" + version + ".zip"},
          {"package_sha256", std::string(64, 'a')},
          {"package_sig", std::string(128, 'b')}};
}

class QorctlUpdateTest : public test::QorctlFixture {
 protected:
  // Update runs get 60 seconds to finish.
  QorctlRun qorctl(const QStringList& args) { return runQorctl(args, 60000); }
  void publish(const json& release) {
    // Publishes a release by posting it under "manifest"; the reply is not checked.
    devservice::test::httpCall("POST", service_.url("/_control/updates/release"), json{{"manifest", release}}.dump());
  }
};

// A script tells "up to date" (0), "a newer release" (30) and "could not ask" (2) apart;
// none of them is the usage error's 1.
TEST_F(QorctlUpdateTest, CheckEndsWithOneExitCodePerOutcome) {
  json invalid = manifest("0.1.70");
  // A version given as a number makes the manifest invalid; the check must name "version" on
  // standard error and exit with 2.
  invalid["version"] = 70;
  struct Case {
    const char* name;
    std::optional<json> release;  // published before the check
    std::optional<json> script;   // the latest-release answer, scripted
    int exitCode;
    const char* err;  // a part of standard error
  };
  // The same path qorctl asks, so scripted answers replace the real latest-release answer.
  const std::string latest = updates::latestUpdatePath().toStdString();
  // The client reports 0.1.65, so 0.1.9 must count as older: as text "0.1.9" sorts after "0.1.65",
  // so the parts are compared as numbers.
  const Case cases[] = {
      {"nothing published", std::nullopt, std::nullopt, 0, "no release newer than 0.1.65 is announced"},
      {"same version", manifest("0.1.65"), std::nullopt, 0, "no release newer than 0.1.65 is announced"},
      {"older version", manifest("0.1.9"), std::nullopt, 0, "no release newer than 0.1.65 is announced"},
      {"newer version", manifest("0.1.66"), std::nullopt, 30, ""},
      {"invalid manifest", invalid, std::nullopt, 2, "\"version\""},
      {"server error", std::nullopt, json{{"path", latest}, {"status", 500}, {"body", {{"error", "boom"}}}}, 2,
       "HTTP 500"},
      {"unknown path", std::nullopt, json{{"path", latest}, {"status", 404}, {"body", {{"error", "not_found"}}}}, 2,
       "HTTP 404"},
      {"HTML page", std::nullopt, json{{"path", latest}, {"body_text", "<html><body>hi</body></html>"}}, 2,
       "not JSON"},
      {"truncated JSON", std::nullopt, json{{"path", latest}, {"body_text", "{\"version\": \"0.1."}}, 2, "not JSON"},
      {"empty answer", std::nullopt, json{{"path", latest}, {"body_text", ""}}, 2, "empty"},
      {"JSON that is no object", std::nullopt, json{{"path", latest}, {"body", json::array({1, 2})}}, 2,
       "not a JSON object"},
      // Dropped more than once: the network layer sends a GET again once by itself.
      {"no answer at all", std::nullopt, json{{"path", latest}, {"drop_connection", true}, {"times", 3}}, 2,
       "could not be reached"},
  };
  for (const Case& c : cases) {
    if (c.release) publish(*c.release);
    if (c.script) control("/script", *c.script);
    QorctlRun run = qorctl({"update", "check"});
    EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ": " << run.err.toStdString();
    // An empty expected text always matches, so the newer-version case puts no condition on
    // standard error.
    EXPECT_TRUE(run.err.contains(c.err)) << c.name << ": " << run.err.toStdString();
    // Only exit code 30 prints anything: exactly one JSON line describing the release, including
    // has_package and the client's own version.
    if (c.exitCode == 30) {
      ASSERT_EQ(run.lines().size(), 1u) << run.out.toStdString();
      const QJsonObject release = run.lines().front();
      EXPECT_EQ(release["version"], "0.1.66");
      EXPECT_EQ(release["url"], "https://qor.example/download/0.1.66");
      EXPECT_EQ(release["has_package"], true);
      EXPECT_EQ(release["client_version"], "0.1.65");
    } else {
      EXPECT_TRUE(run.out.isEmpty()) << c.name << ": " << run.out.toStdString();
    }
  }
}

TEST_F(QorctlUpdateTest, CheckWithNothingListeningSaysItCouldNotAsk) {
  QProcessEnvironment env = qorctlEnvironment();
  // With nothing answering, the check cannot ask: exit code 2 and "could not be reached".
  env.insert("QOR_API_BASE_URL", "http://127.0.0.1:9");  // the discard port: nothing listens
  QProcess process;
  process.setProcessEnvironment(env);
  process.start(QStringLiteral(QORCTL_EXE), {"update", "check"});
  ASSERT_TRUE(process.waitForFinished(60000));
  EXPECT_EQ(process.exitCode(), 2);
  EXPECT_TRUE(process.readAllStandardError().contains("could not be reached"));
}

TEST_F(QorctlUpdateTest, ApplyShowsEachStateAndEndsInTheBrowserFallback) {
  json unsignedRelease = manifest("0.1.67");
  // Without a signature the expected states hold only "fallback", and the exit code is 5.
  unsignedRelease.erase("package_sig");
  struct Case {
    const char* name;
    json release;
    std::vector<QString> states;
    QString message;
    int exitCode;
  };
  // Each case expects its states in order, then a last line carrying the fallback message and the
  // release's download url.
  const Case cases[] = {
      {"agent out of reach", manifest("0.1.66"), {"starting", "fallback"}, updates::kAgentUnavailableMessage, 3},
      {"release without a signature", unsignedRelease, {"fallback"}, updates::kAutoUpdateUnavailableMessage, 5},
  };
  for (const Case& c : cases) {
    publish(c.release);
    QorctlRun run = qorctl({"update", "apply"});
    EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ": " << run.err.toStdString();
    std::vector<QString> states;
    for (const QJsonObject& line : run.lines()) states.push_back(line["state"].toString());
    EXPECT_EQ(states, c.states) << c.name << ": " << run.out.toStdString();
    // With no lines the checks on the last line are skipped; the states comparison above has
    // already failed, since both cases expect states.
    if (run.lines().empty()) continue;
    const QJsonObject last = run.lines().back();
    EXPECT_EQ(last["message"].toString(), c.message) << c.name;
    EXPECT_EQ(last["url"].toString(), QString::fromStdString(c.release["url"].get<std::string>())) << c.name;
  }
}

TEST_F(QorctlUpdateTest, ApplyWithoutANewerReleaseHasNothingToDo) {
  // With no newer release, apply exits with 0, prints nothing and says there is nothing to apply.
  QorctlRun run = qorctl({"update", "apply"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.out.isEmpty());
  EXPECT_TRUE(run.err.contains("nothing to apply")) << run.err.toStdString();
  // install is not an update subcommand, so it is a usage error.
  EXPECT_EQ(qorctl({"update", "install"}).exitCode, 1);

  // A 503 on the latest-release path leaves it unknown whether anything is newer, so apply exits
  // with 2 and quotes the HTTP status.
  control("/script", {{"path", updates::latestUpdatePath().toStdString()}, {"status", 503}});
  QorctlRun unknown = qorctl({"update", "apply"});
  EXPECT_EQ(unknown.exitCode, 2) << unknown.err.toStdString();
  EXPECT_TRUE(unknown.err.contains("HTTP 503")) << unknown.err.toStdString();
}

}  // namespace
}  // namespace qor
