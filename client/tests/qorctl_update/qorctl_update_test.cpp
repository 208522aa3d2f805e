// qorctl update check / apply as a person or a script runs them, against the stand-in
// service. The agent is out of reach here (a user data folder without its session
// token), which is the browser-fallback way; the agent's own ways are the apply
// controller's tests.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include "core/updates/update_apply_state.h"
#include "devservice_process.h"
#include "support/qorctl_fixture.h"

namespace qor {
namespace {

using nlohmann::json;

using QorctlRun = test::QorctlOutput;

json manifest(const std::string& version) {
  return {{"version", version},
          {"url", "https://qor.example/download/" + version},
          {"package_url", "https://updates.qor.example/qor-" + version + ".zip"},
          {"package_sha256", std::string(64, 'a')},
          {"package_sig", std::string(128, 'b')}};
}

class QorctlUpdateTest : public test::QorctlFixture {
 protected:
  QorctlRun qorctl(const QStringList& args) { return runQorctl(args, 60000); }
  void publish(const json& release) {
    devservice::test::httpCall("POST", service_.url("/_control/updates/release"), json{{"manifest", release}}.dump());
  }
};

TEST_F(QorctlUpdateTest, CheckPrintsTheNewerReleaseOrSaysThereIsNone) {
  QorctlRun none = qorctl({"update", "check"});
  EXPECT_EQ(none.exitCode, 0);
  EXPECT_TRUE(none.out.isEmpty());
  EXPECT_TRUE(none.err.contains("no release newer than 0.1.65")) << none.err.toStdString();

  publish(manifest("0.1.65"));  // this very version: still none
  EXPECT_TRUE(qorctl({"update", "check"}).out.isEmpty());

  publish(manifest("0.1.66"));
  QorctlRun found = qorctl({"update", "check"});
  EXPECT_EQ(found.exitCode, 0);
  ASSERT_EQ(found.lines().size(), 1u) << found.out.toStdString();
  const QJsonObject release = found.lines().front();
  EXPECT_EQ(release["version"], "0.1.66");
  EXPECT_EQ(release["url"], "https://qor.example/download/0.1.66");
  EXPECT_EQ(release["has_package"], true);
  EXPECT_EQ(release["client_version"], "0.1.65");
}

TEST_F(QorctlUpdateTest, ApplyShowsEachStateAndEndsInTheBrowserFallback) {
  json unsignedRelease = manifest("0.1.67");
  unsignedRelease.erase("package_sig");
  struct Case {
    const char* name;
    json release;
    std::vector<QString> states;
    QString message;
    int exitCode;
  };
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
    if (run.lines().empty()) continue;
    const QJsonObject last = run.lines().back();
    EXPECT_EQ(last["message"].toString(), c.message) << c.name;
    EXPECT_EQ(last["url"].toString(), QString::fromStdString(c.release["url"].get<std::string>())) << c.name;
  }
}

TEST_F(QorctlUpdateTest, ApplyWithoutANewerReleaseHasNothingToDo) {
  QorctlRun run = qorctl({"update", "apply"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.out.isEmpty());
  EXPECT_TRUE(run.err.contains("nothing to apply")) << run.err.toStdString();
  EXPECT_EQ(qorctl({"update", "install"}).exitCode, 1);
}

}  // namespace
}  // namespace qor
