// `qorctl signout` and `qorctl validate` on a user's stored session, against the
// stand-in service.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include "core/async/task.h"
#include "core/storage/session_store.h"
#include "devservice_process.h"
#include "support/qorctl_fixture.h"

namespace qor {
namespace {

using nlohmann::json;

using QorctlRun = test::QorctlOutput;

// Fixture for signout and validate runs, which reads the saved session back after each run.
class QorctlSignoutTest : public test::QorctlFixture {
 protected:
  // A failed load and an empty store both yield nullopt.
  std::optional<storage::PersistedSession> stored() {
    auto st = store();
    auto loaded = async::waitFor(st.load());
    return loaded ? *loaded : std::nullopt;
  }
  // Runs with runQorctl's default timeout.
  QorctlRun qorctl(const QStringList& args) { return runQorctl(args); }
};

TEST_F(QorctlSignoutTest, SignoutEndsTheSessionAndWipesTheStore) {
  // The JSON signIn returns carries the session token, which must not appear in the output.
  json s = signIn();
  const QorctlRun run = qorctl({"signout"});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_FALSE(run.json()["signed_in"].toBool());
  // "device" means a full sign-out: one logout request and an emptied store.
  EXPECT_EQ(run.json()["signed_out"], "device");
  EXPECT_EQ(calls("/me/logout"), 1);
  EXPECT_FALSE(stored());
  EXPECT_FALSE(run.out.contains(QByteArray::fromStdString(s["session_token"])));
}

TEST_F(QorctlSignoutTest, AccountOnlySignoutKeepsTheDevicesKey) {
  // A Telegram user id is set so the account-only sign-out has an account to drop; the key, its
  // access key id and the session stay, and the Telegram id is cleared.
  json s = signIn({{"telegram_user_id", "801"}});
  const QorctlRun run = qorctl({"signout", "--account-only"});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_TRUE(run.json()["signed_in"].toBool());
  EXPECT_FALSE(run.json()["has_account"].toBool());
  EXPECT_EQ(run.json()["signed_out"], "account");
  auto after = stored();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->accessKeyId.toStdString(), s["access_key_id"]);
  EXPECT_FALSE(after->telegramUserId);
}

TEST_F(QorctlSignoutTest, SignedOutIsAClearMessageNotAFailure) {
  const QorctlRun signout = qorctl({"signout"});
  EXPECT_EQ(signout.exitCode, 0);
  EXPECT_TRUE(signout.err.contains("not signed in"));
  EXPECT_FALSE(signout.json()["signed_in"].toBool());
  const QorctlRun validate = qorctl({"validate"});
  EXPECT_EQ(validate.exitCode, 0);
  EXPECT_TRUE(validate.err.contains("not signed in"));
  EXPECT_EQ(validate.json()["outcome"], "noSession");
  // Signed out, neither command sends a logout or an access-key request.
  EXPECT_EQ(calls("/me/logout") + calls("/me/access-key"), 0);
  // An unknown option and an extra argument are usage errors with exit code 1.
  EXPECT_EQ(qorctl({"signout", "--everything"}).exitCode, 1);
  EXPECT_EQ(qorctl({"validate", "now"}).exitCode, 1);
}

TEST_F(QorctlSignoutTest, ValidatePrintsTheOutcomeAndTheKeysState) {
  json s = signIn({{"plan", "year"}});
  QorctlRun run = qorctl({"validate"});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_EQ(run.json()["outcome"], "ok");
  EXPECT_EQ(run.json()["binding"].toObject()["status"], "active");
  EXPECT_EQ(run.json()["binding"].toObject()["plan"], "year");
  EXPECT_TRUE(run.json()["binding"].toObject()["has_code"].toBool());
  // has_code reports that a code exists, but the code itself must not be printed.
  EXPECT_FALSE(run.out.contains(QByteArray::fromStdString(s["access_code"])));

  // A scripted 503 is transient: the outcome says so and the session is kept.
  control("/script", {{"path", "/me/access-key"}, {"status", 503}});
  run = qorctl({"validate"});
  EXPECT_EQ(run.json()["outcome"], "transient");
  EXPECT_TRUE(run.json()["signed_in"].toBool());

  // A scripted 410 means the key is gone: the session is wiped and a notice is returned.
  control("/script", {{"path", "/me/access-key"}, {"status", 410}});
  run = qorctl({"validate"});
  EXPECT_EQ(run.json()["outcome"], "gone");
  EXPECT_EQ(run.json()["notice"], QStringLiteral("Ключ больше не действует. Введите новый."));
  EXPECT_FALSE(run.json()["signed_in"].toBool());
  EXPECT_FALSE(stored());
}

// Telegram's ids are numbers: a current key whose buyer id comes as one is read as its
// text, as the redeem answer reads it, and the session stands.
TEST_F(QorctlSignoutTest, ValidateReadsANumericBuyerIdAsText) {
  json s = signIn({{"plan", "year"}});
  // A scripted current key with bound_device_id and purchased_by_telegram_id as JSON numbers.
  const json key = {{"id", s["access_key_id"]},
                    {"code", s["access_code"]},
                    {"plan", "year"},
                    {"status", "active"},
                    {"valid_until", "2030-01-01T00:00:00Z"},
                    {"bound_device_id", 77},
                    {"purchased_by_telegram_id", 123456789012}};
  control("/script", {{"path", "/me/access-key"}, {"body", {{"access_key", key}}}});
  QorctlRun run = qorctl({"validate"});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_EQ(run.json()["outcome"], "ok");
  EXPECT_EQ(run.json()["binding"].toObject()["status"], "active");
  EXPECT_TRUE(run.json()["signed_in"].toBool());
  ASSERT_TRUE(stored());
  // The stored key id is unchanged after validating.
  EXPECT_EQ(stored()->accessKeyId.toStdString(), s["access_key_id"]);
}

}  // namespace
}  // namespace qor
