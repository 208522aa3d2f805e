// qorctl keys / qorctl account as support runs them: a real qorctl process on a stored
// session in its own data folder, talking to the stand-in service over HTTP.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/access/activated_keys_store.h"
#include "core/async/task.h"
#include "core/storage/session_store.h"
#include "devservice_process.h"
#include "support/qorctl_fixture.h"

namespace qor {
namespace {

using nlohmann::json;

struct QorctlRun {
  int exitCode = -1;
  json out;
  std::string raw;
  std::string err;
};

class QorctlAccountTest : public test::QorctlFixture {
 protected:
  QorctlRun qorctl(const QStringList& args) {
    auto output = runQorctl(args);
    QorctlRun run;
    run.exitCode = output.exitCode;
    run.raw = output.out.toStdString();
    run.err = output.err.toStdString();
    run.out = json::parse(run.raw, nullptr, false);
    return run;
  }
};

TEST_F(QorctlAccountTest, SignedOutAccountIsAClearMessage) {
  QorctlRun run = qorctl({"account"});
  EXPECT_EQ(run.exitCode, 5);
  EXPECT_NE(run.err.find("not signed in"), std::string::npos) << run.err;
  EXPECT_TRUE(run.raw.empty());
}

// A full sign-out keeps the keys this device remembers, and the catalog still lists
// them: loaded, from this device alone, without asking the service.
TEST_F(QorctlAccountTest, KeysAfterSignoutListsTheKeysThisDeviceRemembers) {
  json s = signIn({{"telegram_user_id", "5"}, {"access_code", "QOR-ABCD-EFGH-JK23"}});
  ASSERT_EQ(qorctl({"keys"}).exitCode, 0);  // remembers the current key
  ASSERT_EQ(qorctl({"signout"}).exitCode, 0);
  const int asked = calls("/me/keys");

  QorctlRun run = qorctl({"keys"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out["state"], "loaded");
  ASSERT_EQ(run.out["entries"].size(), 1u) << run.raw;
  EXPECT_EQ(run.out["entries"][0]["access_key_id"], s["access_key_id"]);
  EXPECT_EQ(run.out["entries"][0]["origin"], "localOnly");
  EXPECT_EQ(run.out["entries"][0]["is_current"], false);
  EXPECT_EQ(run.out["entries"][0]["code_suffix"], "JK23");
  EXPECT_EQ(calls("/me/keys"), asked);
  EXPECT_NE(run.err.find("not signed in"), std::string::npos) << run.err;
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
