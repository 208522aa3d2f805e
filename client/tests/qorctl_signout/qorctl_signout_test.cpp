// `qorctl signout` and `qorctl validate` on a user's stored session, against the
// stand-in service.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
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
  QByteArray out;
  QByteArray err;
  QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

class QorctlSignoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok());
    ASSERT_TRUE(home_.isValid());
  }
  std::string folder() const { return (home_.path() + "/com.qor/qor_client").toStdString(); }
  storage::SessionStore store() const {
    return storage::SessionStore(std::make_shared<storage::FileSecureStorage>(folder() + "/secure_storage.json"),
                                 std::make_shared<storage::PreferencesStore>(folder() + "/shared_preferences.json"));
  }
  json control(const std::string& path, const json& body) {
    return json::parse(devservice::test::httpCall("POST", service_.url("/_control" + path), body.dump()).body);
  }
  int calls(const std::string& path) {
    json log = json::parse(devservice::test::httpCall("GET", service_.url("/_control/requests")).body);
    return log["counts"].value(path, 0);
  }
  // A session at the service, stored as a sign-in in this user's folder would.
  json signIn(const json& seed = json::object()) {
    json s = control("/sessions", seed);
    storage::PersistedSession session;
    session.sessionToken = QString::fromStdString(s["session_token"]);
    session.refreshToken = QString::fromStdString(s["refresh_token"]);
    session.accessKeyId = QString::fromStdString(s["access_key_id"]);
    session.deviceId = QString::fromStdString(s["device_id"]);
    session.accessCode = QString::fromStdString(s["access_code"]);
    if (!s["telegram_user_id"].get<std::string>().empty()) {
      session.telegramUserId = QString::fromStdString(s["telegram_user_id"]);
    }
    auto st = store();
    EXPECT_TRUE(async::waitFor(st.save(session)));
    return s;
  }
  std::optional<storage::PersistedSession> stored() {
    auto st = store();
    auto loaded = async::waitFor(st.load());
    return loaded ? *loaded : std::nullopt;
  }
  QorctlRun qorctl(const QStringList& args) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", home_.path());
    env.insert("QOR_API_BASE_URL", QString::fromStdString(service_.url("")));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(QORCTL_EXE), args);
    process.waitForFinished(30000);
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
  }

  devservice::test::DevServiceProcess service_;
  QTemporaryDir home_;
};

TEST_F(QorctlSignoutTest, SignoutEndsTheSessionAndWipesTheStore) {
  json s = signIn();
  const QorctlRun run = qorctl({"signout"});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_FALSE(run.json()["signed_in"].toBool());
  EXPECT_EQ(run.json()["signed_out"], "device");
  EXPECT_EQ(calls("/me/logout"), 1);
  EXPECT_FALSE(stored());
  EXPECT_FALSE(run.out.contains(QByteArray::fromStdString(s["session_token"])));
}

TEST_F(QorctlSignoutTest, AccountOnlySignoutKeepsTheDevicesKey) {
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
  EXPECT_EQ(calls("/me/logout") + calls("/me/access-key"), 0);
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
  EXPECT_FALSE(run.out.contains(QByteArray::fromStdString(s["access_code"])));

  control("/script", {{"path", "/me/access-key"}, {"status", 503}});
  run = qorctl({"validate"});
  EXPECT_EQ(run.json()["outcome"], "transient");
  EXPECT_TRUE(run.json()["signed_in"].toBool());

  control("/script", {{"path", "/me/access-key"}, {"status", 410}});
  run = qorctl({"validate"});
  EXPECT_EQ(run.json()["outcome"], "gone");
  EXPECT_EQ(run.json()["notice"], QStringLiteral("Ключ больше не действует. Введите новый."));
  EXPECT_FALSE(run.json()["signed_in"].toBool());
  EXPECT_FALSE(stored());
}

}  // namespace
}  // namespace qor
