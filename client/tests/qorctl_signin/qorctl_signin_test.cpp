// `qorctl signin telegram|google|apple` as a person runs it: JSON lines of the phases on
// standard output, the exit code saying how it ended, and Ctrl+C cancelling cleanly.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QtCore/QDeadlineTimer>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrlQuery>

#include <signal.h>

#include "core/async/task.h"
#include "core/storage/session_store.h"
#include "devservice_process.h"

namespace qor {
namespace {

using nlohmann::json;

class QorctlSigninTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok());
    ASSERT_TRUE(home_.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", home_.path());
    env.insert("QOR_API_BASE_URL", QString::fromStdString(service_.url("")));
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    process_.setProcessEnvironment(env);
  }
  void TearDown() override {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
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

  void start(const QStringList& args) { process_.start(QStringLiteral(QORCTL_EXE), args); }
  // The next JSON line on standard output (within 15 s), or an empty object.
  QJsonObject nextLine() {
    QDeadlineTimer deadline(15000);
    while (!process_.canReadLine() && !deadline.hasExpired()) {
      if (!process_.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) break;
    }
    if (!process_.canReadLine()) return {};
    return QJsonDocument::fromJson(process_.readLine()).object();
  }
  // Reads lines until one has this phase; empty when the output ended first.
  QJsonObject lineWithPhase(const QString& phase) {
    for (;;) {
      QJsonObject line = nextLine();
      if (line.isEmpty() || line.value("phase").toString() == phase) return line;
      seen_.append(line.value("phase").toString());
    }
  }
  int exitCode() {
    process_.waitForFinished(15000);
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
  }

  devservice::test::DevServiceProcess service_;
  QTemporaryDir home_;
  QProcess process_;
  QStringList seen_;
};

TEST_F(QorctlSigninTest, TelegramPrintsThePhasesUntilSignedIn) {
  start({"signin", "telegram"});
  QJsonObject awaiting = lineWithPhase("TgLoginAwaiting");
  ASSERT_FALSE(awaiting.isEmpty()) << process_.readAllStandardError().toStdString();
  EXPECT_EQ(awaiting.value("short_code").toString().size(), 7);  // "ABC-DEF"
  EXPECT_TRUE(awaiting.value("bot_link").toString().startsWith("https://t.me/qorvpnofficialbot?start=login_"));
  EXPECT_FALSE(awaiting.contains("login_token"));
  control("/telegram/confirm", {{"with_key", false}});
  EXPECT_FALSE(lineWithPhase("TgLoginEnrolled").isEmpty());
  EXPECT_EQ(exitCode(), 0);
  EXPECT_TRUE(seen_.contains("TgLoginPreparing"));
  const QByteArray err = process_.readAllStandardError();
  EXPECT_TRUE(err.contains("Code: " + awaiting.value("short_code").toString().toUtf8()));
  EXPECT_TRUE(err.contains("\u2588")) << "no QR code drawn";
  auto s = stored();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->accessCode.toStdString(), "TG_LOGIN");
}

TEST_F(QorctlSigninTest, CtrlCCancelsTheTelegramWaitAndStoresNothing) {
  start({"signin", "telegram"});
  ASSERT_FALSE(lineWithPhase("TgLoginAwaiting").isEmpty()) << process_.readAllStandardError().toStdString();
  ::kill(static_cast<pid_t>(process_.processId()), SIGINT);
  QJsonObject failure = lineWithPhase("TgLoginFailure");
  EXPECT_EQ(failure.value("reason").toString().toStdString(), "cancelled");
  EXPECT_EQ(exitCode(), 8);
  EXPECT_FALSE(stored());
}

TEST_F(QorctlSigninTest, AnExpiredTelegramCodeEndsAsAFailure) {
  control("/signin", {{"login_ttl_seconds", 1}});
  start({"signin", "telegram"});
  QJsonObject failure = lineWithPhase("TgLoginFailure");
  EXPECT_EQ(failure.value("reason").toString().toStdString(), "expired");
  EXPECT_EQ(exitCode(), 7);
}

TEST_F(QorctlSigninTest, GooglePrintsTheStartAddressAndFollowsTheWait) {
  start({"signin", "google"});
  QJsonObject waiting = lineWithPhase("waiting");
  ASSERT_FALSE(waiting.isEmpty()) << process_.readAllStandardError().toStdString();
  const QUrl url(waiting.value("start_url").toString());
  EXPECT_TRUE(url.path().endsWith("/auth/oauth/google/start"));
  const std::string pollToken = QUrlQuery(url).queryItemValue("pt").toStdString();
  EXPECT_EQ(pollToken.size(), 32u);
  // The page the browser would show, then its confirm button.
  auto page = devservice::test::httpCall("GET", url.toString().toStdString());
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("/_control/oauth/mint"), std::string::npos);
  control("/oauth/mint", {{"poll_token", pollToken}, {"provider", "google"}});
  EXPECT_FALSE(lineWithPhase("OAuthLoginOk").isEmpty());
  EXPECT_EQ(exitCode(), 0);
  auto s = stored();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->accountProvider.value_or("").toStdString(), "google");
}

TEST_F(QorctlSigninTest, CtrlCCancelsTheAppleWait) {
  start({"signin", "apple"});
  ASSERT_FALSE(lineWithPhase("waiting").isEmpty()) << process_.readAllStandardError().toStdString();
  ::kill(static_cast<pid_t>(process_.processId()), SIGINT);
  EXPECT_FALSE(lineWithPhase("OAuthLoginCancelled").isEmpty());
  EXPECT_EQ(exitCode(), 8);
  EXPECT_FALSE(stored());
}

TEST_F(QorctlSigninTest, AnUnknownWayInIsAUsageError) {
  start({"signin", "facebook"});
  EXPECT_EQ(exitCode(), 1);
  EXPECT_TRUE(process_.readAllStandardError().contains("unknown way"));
}

}  // namespace
}  // namespace qor
