// qorctl keys / qorctl account as support runs them: a real qorctl process on a stored
// session in its own data folder, talking to the stand-in service over HTTP.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include "core/access/activated_keys_store.h"
#include "core/async/task.h"
#include "core/storage/session_store.h"
#include "devservice_process.h"

namespace qor {
namespace {

using nlohmann::json;

struct QorctlRun {
  int exitCode = -1;
  json out;
  std::string raw;
  std::string err;
};

class QorctlAccountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok());
    ASSERT_TRUE(home_.isValid());
  }

  std::string folder() const { return (home_.path() + "/com.qor/qor_client").toStdString(); }
  std::shared_ptr<storage::PreferencesStore> preferences() {
    return std::make_shared<storage::PreferencesStore>(folder() + "/shared_preferences.json");
  }

  json control(const std::string& path, const json& body) {
    return json::parse(devservice::test::httpCall("POST", service_.url("/_control" + path), body.dump()).body);
  }

  json signIn(const json& seed) {
    json s = control("/sessions", seed);
    storage::SessionStore store(std::make_shared<storage::FileSecureStorage>(folder() + "/secure_storage.json"),
                                preferences());
    storage::PersistedSession session;
    session.sessionToken = QString::fromStdString(s["session_token"]);
    session.refreshToken = QString::fromStdString(s["refresh_token"]);
    session.accessKeyId = QString::fromStdString(s["access_key_id"]);
    session.deviceId = QString::fromStdString(s["device_id"]);
    session.accessCode = QString::fromStdString(s["access_code"]);
    session.telegramUserId = QString::fromStdString(s["telegram_user_id"]);
    EXPECT_TRUE(async::waitFor(store.save(session)));
    return s;
  }

  QorctlRun qorctl(const QStringList& args) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", home_.path());
    env.insert("QOR_API_BASE_URL", QString::fromStdString(service_.url("")));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(QORCTL_EXE), args);
    if (!process.waitForFinished(30000)) {
      process.kill();
      process.waitForFinished();
    }
    QorctlRun run;
    run.exitCode = process.exitCode();
    run.raw = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    run.out = json::parse(run.raw, nullptr, false);
    return run;
  }

  devservice::test::DevServiceProcess service_;
  QTemporaryDir home_;
};

TEST_F(QorctlAccountTest, SignedOutIsAClearMessage) {
  for (const char* command : {"keys", "account"}) {
    QorctlRun run = qorctl({command});
    EXPECT_EQ(run.exitCode, 5) << command;
    EXPECT_NE(run.err.find("not signed in"), std::string::npos) << run.err;
    EXPECT_TRUE(run.raw.empty());
  }
}

TEST_F(QorctlAccountTest, KeysPrintsTheCatalogWithoutWholeCodes) {
  json s = signIn({{"telegram_user_id", "5"}, {"access_code", "QOR-ABCD-EFGH-JK23"}});
  json other = control("/keys", {{"token", s["session_token"]}, {"bound_to", "other"},
                                 {"code", "QOR-WXYZ-WXYZ-MN45"}});
  QorctlRun run = qorctl({"keys"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out["state"], "loaded");
  EXPECT_EQ(run.out["binding"]["status"], "active");
  ASSERT_EQ(run.out["entries"].size(), 2u);
  EXPECT_EQ(run.out["entries"][0]["access_key_id"], s["access_key_id"]);
  EXPECT_EQ(run.out["entries"][0]["is_current"], true);
  EXPECT_EQ(run.out["entries"][0]["code_suffix"], "JK23");
  EXPECT_EQ(run.out["entries"][1]["access_key_id"], other["access_key_id"]);
  EXPECT_EQ(run.out["entries"][1]["origin"], "remoteOnly");
  EXPECT_EQ(run.out["entries"][1]["bound_to_this_device"], false);
  for (const char* secret : {"QOR-ABCD-EFGH-JK23", "QOR-WXYZ-WXYZ-MN45"}) {
    EXPECT_EQ(run.raw.find(secret), std::string::npos) << secret;
  }
  // The current key is remembered on this device for the next time.
  access::ActivatedKeysStore keys(preferences());
  EXPECT_TRUE(keys.find(QString::fromStdString(s["access_key_id"])));
}

TEST_F(QorctlAccountTest, KeysOfflineShowsWhatThisDeviceRemembersAndExitsTwo) {
  json s = signIn({{"telegram_user_id", "5"}});
  ASSERT_EQ(qorctl({"keys"}).exitCode, 0);  // remembers the current key
  control("/script", {{"path", "/me/keys"}, {"status", 503}, {"times", 5}});
  control("/script", {{"path", "/me/access-key"}, {"drop_connection", true}});
  QorctlRun run = qorctl({"keys"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.out["state"], "localOnly");
  EXPECT_EQ(run.out["error"]["kind"], "MeServiceUnavailableError");
  // The binding is the last one this device knew.
  EXPECT_EQ(run.out["binding"]["status"], "active");
  ASSERT_EQ(run.out["entries"].size(), 1u);
  EXPECT_EQ(run.out["entries"][0]["origin"], "localOnly");
  EXPECT_EQ(run.out["entries"][0]["is_current"], true);
  EXPECT_NE(run.err.find("could not be loaded"), std::string::npos);
}

TEST_F(QorctlAccountTest, AccountPrintsProfileLinkedKeysAndSessions) {
  json s = signIn({{"telegram_user_id", "5"}});
  QorctlRun run = qorctl({"account"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out["profile"]["state"], "loaded");
  EXPECT_EQ(run.out["linked_keys"]["state"], "loaded");
  EXPECT_EQ(run.out["linked_keys"]["keys"][0]["access_key_id"], s["access_key_id"]);
  EXPECT_EQ(run.out["sessions"]["state"], "loaded");
  EXPECT_EQ(run.out["sessions"]["items"].size(), 1u);
  EXPECT_EQ(run.out["session"]["token_plane"], "legacy");

  control("/keys/revoke", {{"access_key_id", s["access_key_id"]}});
  control("/script", {{"path", "/me/sessions"}, {"status", 500}});
  run = qorctl({"account"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.out["binding"]["status"], "revoked");
  EXPECT_EQ(run.out["binding"]["home"], "noKey");
  EXPECT_EQ(run.out["profile"]["state"], "error");
  EXPECT_EQ(run.out["profile"]["error"]["reason"], "no_active_credential");
  EXPECT_EQ(run.out["sessions"]["error"]["kind"], "MeServerError");
}

TEST_F(QorctlAccountTest, ExtraArgumentsAreUsageErrors) {
  QorctlRun run = qorctl({"keys", "--all"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("unknown option --all"), std::string::npos);
}

}  // namespace
}  // namespace qor
