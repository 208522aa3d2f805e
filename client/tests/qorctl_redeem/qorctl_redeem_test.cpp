// `qorctl signin key` and `qorctl switch-key` on a user's own storage, against the
// stand-in service.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include "core/async/task.h"
#include "core/storage/session_store.h"
#include "devservice_process.h"

namespace qor {
namespace {

using nlohmann::json;

struct QorctlRun {
  int exitCode = -1;
  std::vector<json> lines;  // one JSON value per line of standard output
  QByteArray err;
};

class QorctlRedeemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok());
    ASSERT_TRUE(home_.isValid());
  }
  std::string folder() const { return (home_.path() + "/com.qor/qor_client").toStdString(); }
  std::optional<storage::PersistedSession> stored() const {
    storage::SessionStore store(std::make_shared<storage::FileSecureStorage>(folder() + "/secure_storage.json"),
                                std::make_shared<storage::PreferencesStore>(folder() + "/shared_preferences.json"));
    auto loaded = async::waitFor(store.load());
    return loaded ? *loaded : std::nullopt;
  }
  json control(const std::string& path, const json& body) {
    return json::parse(devservice::test::httpCall("POST", service_.url("/_control" + path), body.dump()).body);
  }
  int calls(const std::string& path) {
    json log = json::parse(devservice::test::httpCall("GET", service_.url("/_control/requests")).body);
    return log["counts"].value(path, 0);
  }
  QorctlRun qorctl(const QStringList& args) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", home_.path());
    env.insert("QOR_API_BASE_URL", QString::fromStdString(service_.url("")));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(QORCTL_EXE), args);
    process.waitForFinished(90000);
    QorctlRun run{process.exitCode(), {}, process.readAllStandardError()};
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
      if (!line.trimmed().isEmpty()) run.lines.push_back(json::parse(line.toStdString(), nullptr, false));
    }
    return run;
  }
  static std::vector<std::string> phases(const QorctlRun& run) {
    std::vector<std::string> out;
    for (const json& l : run.lines) {
      if (l.contains("phase") && (out.empty() || out.back() != l["phase"])) out.push_back(l["phase"]);
    }
    return out;
  }

  devservice::test::DevServiceProcess service_;
  QTemporaryDir home_;
};

TEST_F(QorctlRedeemTest, SigninKeyRedeemsEnrolsWaitsAndPrintsTheBinding) {
  json key = control("/redeem/keys", {{"plan", "year"}});
  control("/redeem/ready-delay", {{"ms", 1000}});
  QorctlRun run = qorctl({"signin", "key", QString::fromStdString(key["code"])});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_EQ(phases(run), (std::vector<std::string>{"RedeemLoading", "RedeemEnrolling", "RedeemActivating",
                                                   "RedeemEnrolled"}));
  const json& last = run.lines.back();
  EXPECT_EQ(last["binding"]["status"], "active");
  EXPECT_EQ(last["binding"]["plan"], "year");
  EXPECT_EQ(last["binding"]["code"].get<std::string>().find(key["code"].get<std::string>()), std::string::npos);
  ASSERT_TRUE(stored());
  EXPECT_EQ(stored()->accessKeyId, QString::fromStdString(key["access_key_id"]));
}

TEST_F(QorctlRedeemTest, SigninKeyEndsWithAnExitCodeForHowItEnded) {
  QorctlRun bad = qorctl({"signin", "key", "QOR-0000-AAAA-BBBB"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.lines.back()["error"], "RedeemFormatError");
  EXPECT_EQ(calls("/access-keys/redeem"), 0);

  json revoked = control("/redeem/keys", {{"status", "revoked"}});
  QorctlRun gone = qorctl({"signin", "key", QString::fromStdString(revoked["code"])});
  EXPECT_EQ(gone.exitCode, 2);
  EXPECT_EQ(gone.lines.back()["error"], "RedeemGoneError");
  EXPECT_FALSE(stored());
}

TEST_F(QorctlRedeemTest, SwitchKeyMovesTheSessionToAnotherKeyOfTheAccount) {
  json first = control("/redeem/keys", {{"buyer_telegram_id", "4242"}});
  ASSERT_EQ(qorctl({"signin", "key", QString::fromStdString(first["code"])}).exitCode, 0);
  json second = control("/keys", {{"token", stored()->sessionToken.toStdString()}});

  QorctlRun run = qorctl({"switch-key", QString::fromStdString(second["access_key_id"])});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  std::vector<std::string> stages;
  for (const json& l : run.lines) {
    if (l.contains("stage")) stages.push_back(l["stage"]);
  }
  EXPECT_EQ(stages, (std::vector<std::string>{"switching", "preparing"}));
  EXPECT_EQ(run.lines.back()["switched"], true);
  EXPECT_EQ(stored()->accessKeyId, QString::fromStdString(second["access_key_id"]));

  QorctlRun again = qorctl({"switch-key", QString::fromStdString(second["access_key_id"])});
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_EQ(again.lines.back()["switched"], false);

  EXPECT_EQ(qorctl({"switch-key", "key-nope"}).exitCode, 1);
}

}  // namespace
}  // namespace qor
