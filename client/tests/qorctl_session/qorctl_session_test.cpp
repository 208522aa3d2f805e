/*
 * Runs the qorctl executable as a child process with XDG_DATA_HOME set to a temporary folder and
 * reads its standard output as one JSON object. The fingerprint test compares two runs whose data
 * folders differ, so equal results cannot come from anything stored. The session test first saves
 * a session through SessionStore under that folder, then checks which fields qorctl reports and
 * that the token and access code values never appear. An empty folder must read as signed out.
 */
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include "core/async/task.h"
#include "core/platform/machine_id.h"
#include "core/storage/session_store.h"

namespace qor {
namespace {

struct QorctlRun {
  int exitCode = -1;
  QByteArray out;
};

// qorctl with its own user data folder, as another user's or a fresh install would be.
QorctlRun qorctl(const QString& dataHome, const QStringList& args) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_DATA_HOME", dataHome);
  process.setProcessEnvironment(env);
  process.start(QStringLiteral(QORCTL_EXE), args);
  // The result of the wait is ignored; the exit code and output are read either way.
  process.waitForFinished(30000);
  return {process.exitCode(), process.readAllStandardOutput()};
}

// Output that is not a JSON object parses to an empty object, so the lookups that follow find
// nothing and the checks fail instead of crashing.
QJsonObject json(const QorctlRun& run) { return QJsonDocument::fromJson(run.out).object(); }

TEST(QorctlFingerprint, IsTheSameInEveryProcessOfAMachine) {
  if (!client::platform::readMachineId()) GTEST_SKIP() << "this machine has no machine id";
  QTemporaryDir first, second;
  const QorctlRun a = qorctl(first.path(), {"fingerprint"});
  const QorctlRun b = qorctl(second.path(), {"fingerprint"});
  ASSERT_EQ(a.exitCode, 0);
  EXPECT_EQ(json(a)["fingerprint"].toString().size(), 64);
  EXPECT_EQ(json(a)["fingerprint"], json(b)["fingerprint"]);
  EXPECT_TRUE(json(a)["stable"].toBool());
}

TEST(QorctlSession, PrintsWhichTokensAreStoredButNeverTheirValues) {
  QTemporaryDir home;
  // The store writes its two files under this folder; qorctl must read the same paths, or the
  // session would look empty.
  const std::string folder = (home.path() + "/com.qor/qor_client").toStdString();
  storage::SessionStore store(std::make_shared<storage::FileSecureStorage>(folder + "/secure_storage.json"),
                              std::make_shared<storage::PreferencesStore>(folder + "/shared_preferences.json"));
  storage::PersistedSession s;
  s.sessionToken = "st_secret_value";
  s.refreshToken = "rt_secret";
  s.accessKeyId = "key-7";
  s.deviceId = "dev-7";
  s.accessCode = "QOR-AAAA-BBBB-CCCC";
  s.telegramUserId = "42";
  s.tokenPlane = storage::TokenPlane::device;
  ASSERT_TRUE(async::waitFor(store.save(s)));

  const QorctlRun run = qorctl(home.path(), {"session"});
  ASSERT_EQ(run.exitCode, 0);
  const QJsonObject out = json(run);
  EXPECT_TRUE(out["signed_in"].toBool());
  // "st_secret_value" has 15 characters and "rt_secret" 9, so matching lengths show the right
  // tokens were read without their text being printed.
  EXPECT_EQ(out["session_token"].toObject()["length"].toInt(), 15);
  EXPECT_EQ(out["refresh_token"].toObject()["length"].toInt(), 9);
  EXPECT_FALSE(out["account_token"].toObject()["present"].toBool());
  EXPECT_EQ(out["token_plane"], "device");
  EXPECT_EQ(out["access_key_id"], "key-7");
  EXPECT_EQ(out["device_id"], "dev-7");
  EXPECT_EQ(out["telegram_user_id"], "42");
  for (const char* secret : {"st_secret_value", "rt_secret", "QOR-AAAA-BBBB-CCCC"}) {
    EXPECT_FALSE(run.out.contains(secret)) << secret;
  }
}

TEST(QorctlSession, AnEmptyStoreIsSignedOut) {
  QTemporaryDir home;
  const QorctlRun run = qorctl(home.path(), {"session"});
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_FALSE(json(run)["signed_in"].toBool());
  EXPECT_FALSE(json(run)["session_token"].toObject()["present"].toBool());
}

}  // namespace
}  // namespace qor
