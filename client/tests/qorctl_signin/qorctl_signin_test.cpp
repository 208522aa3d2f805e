// `qorctl signin telegram|google|apple` as a person runs it: JSON lines of the phases on
// standard output, the exit code saying how it ended, and Ctrl+C cancelling cleanly.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QtCore/QUrlQuery>

#include <memory>
#include <signal.h>

#include "support/qorctl_fixture.h"
#include "support/running_qorctl.h"

namespace qor {
namespace {

using nlohmann::json;

class QorctlSigninTest : public test::QorctlFixture {
 protected:
  // A failed load and an empty store both yield nullopt, so callers only ask whether a session was
  // saved.
  std::optional<storage::PersistedSession> stored() const {
    auto st = store();
    auto loaded = async::waitFor(st.load());
    return loaded ? *loaded : std::nullopt;
  }
  // No desktop: the sign-in address is printed, never handed to a browser.
  std::unique_ptr<test::RunningQorctl> start(const QStringList& args) {
    QProcessEnvironment env = qorctlEnvironment();
    // Both the X11 and the Wayland variables are removed, so neither kind of display can be found.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    return std::make_unique<test::RunningQorctl>(env, args);
  }
  // Scans every line read so far; where the phase came in the sequence and how often it occurred
  // do not matter.
  static bool passedPhase(const test::RunningQorctl& run, const QString& phase) {
    for (const QJsonObject& line : run.seen) {
      if (line.value("phase").toString() == phase) return true;
    }
    return false;
  }
};

TEST_F(QorctlSigninTest, TelegramPrintsThePhasesUntilSignedIn) {
  auto run = start({"signin", "telegram"});
  // The awaiting line must be seen before confirming, since the confirm call below ends the wait.
  QJsonObject awaiting = run->lineWith("phase", "TgLoginAwaiting");
  ASSERT_FALSE(awaiting.isEmpty()) << run->standardError().toStdString();
  EXPECT_EQ(awaiting.value("short_code").toString().size(), 7);  // "ABC-DEF"
  EXPECT_TRUE(awaiting.value("bot_link").toString().startsWith("https://t.me/qorvpnofficialbot?start=login_"));
  // The login token must stay off standard output; only the short code and the bot link are shown.
  EXPECT_FALSE(awaiting.contains("login_token"));
  // Confirming without a key; the run must then reach TgLoginEnrolled and exit with 0.
  control("/telegram/confirm", {{"with_key", false}});
  EXPECT_FALSE(run->lineWith("phase", "TgLoginEnrolled").isEmpty());
  EXPECT_EQ(run->exitCode(), 0);
  EXPECT_TRUE(passedPhase(*run, "TgLoginPreparing"));
  const QByteArray err = run->standardError();
  // Standard error holds the human form: the same short code, and a QR code drawn with the full
  // block character.
  EXPECT_TRUE(err.contains("Code: " + awaiting.value("short_code").toString().toUtf8()));
  EXPECT_TRUE(err.contains("\u2588")) << "no QR code drawn";
  auto s = stored();
  ASSERT_TRUE(s);
  // A Telegram sign-in stores the literal access code TG_LOGIN.
  EXPECT_EQ(s->accessCode.toStdString(), "TG_LOGIN");
}

// Ctrl+C at the terminal and the termination request of a service manager alike.
TEST_F(QorctlSigninTest, StoppingTheTelegramWaitCancelsItAndStoresNothing) {
  // Each signal gets a fresh run; both must end in reason "cancelled" with exit code 22.
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
    auto run = start({"signin", "telegram"});
    ASSERT_FALSE(run->lineWith("phase", "TgLoginAwaiting").isEmpty()) << run->standardError().toStdString();
    run->sendSignal(signal);
    QJsonObject failure = run->lineWith("phase", "TgLoginFailure");
    EXPECT_EQ(failure.value("reason").toString().toStdString(), "cancelled");
    EXPECT_EQ(run->exitCode(), 22);
    // Stopped before confirmation, the run must leave the store empty.
    EXPECT_FALSE(stored());
  }
}

// Once the login is confirmed its tokens, enrolment and session are stored in steps; a
// stop among them waits for the readiness wait, so the stored session is never half new.
TEST_F(QorctlSigninTest, AStopWhileTheConfirmedLoginIsStoredWaitsUntilItIsWhole) {
  // Readiness is delayed by 120 seconds and enrolment by 1.5 seconds, so the run is still storing
  // when SIGINT arrives after TgLoginEnrolling.
  control("/redeem/ready-delay", {{"ms", 120000}});
  control("/script", {{"path", "/me/devices/me/enroll"}, {"passthrough", true}, {"delay_ms", 1500}});
  auto run = start({"signin", "telegram"});
  ASSERT_FALSE(run->lineWith("phase", "TgLoginAwaiting").isEmpty()) << run->standardError().toStdString();
  control("/telegram/confirm", {{"with_key", true}});
  ASSERT_FALSE(run->lineWith("phase", "TgLoginEnrolling").isEmpty()) << run->standardError().toStdString();
  run->sendSignal(SIGINT);
  QJsonObject failure = run->lineWith("phase", "TgLoginFailure");
  EXPECT_EQ(failure.value("reason").toString().toStdString(), "cancelled");
  EXPECT_EQ(run->exitCode(), 22);
  // Though stopped, the run still reached TgLoginActivating and said on standard error that it
  // finishes storing first.
  EXPECT_TRUE(passedPhase(*run, "TgLoginActivating"));
  EXPECT_TRUE(run->standardError().contains("stopping once the confirmed login is stored"));
  auto s = stored();
  ASSERT_TRUE(s);
  // The stored session is whole: the Telegram access code, a device id and an access key id are
  // all present.
  EXPECT_EQ(s->accessCode.toStdString(), "TG_LOGIN");
  EXPECT_FALSE(s->deviceId.isEmpty());
  EXPECT_FALSE(s->accessKeyId.isEmpty());
}

TEST_F(QorctlSigninTest, AnExpiredTelegramCodeEndsAsAFailure) {
  // A one-second login lifetime makes the code expire while qorctl waits, ending with reason
  // "expired" and exit code 20.
  control("/signin", {{"login_ttl_seconds", 1}});
  auto run = start({"signin", "telegram"});
  QJsonObject failure = run->lineWith("phase", "TgLoginFailure");
  EXPECT_EQ(failure.value("reason").toString().toStdString(), "expired");
  EXPECT_EQ(failure.value("message").toString(),
            QStringLiteral("Код просрочен. Код живёт около 10 минут. Запустите вход заново."));
  EXPECT_EQ(run->exitCode(), 20);
  // Standard error repeats the reason, the phase and the start of the message.
  EXPECT_TRUE(run->standardError().contains("failed: expired (TgLoginFailure): Код просрочен."))
      << run->standardError().toStdString();
}

TEST_F(QorctlSigninTest, GooglePrintsTheStartAddressAndFollowsTheWait) {
  auto run = start({"signin", "google"});
  QJsonObject waiting = run->lineWith("phase", "waiting");
  ASSERT_FALSE(waiting.isEmpty()) << run->standardError().toStdString();
  const QUrl url(waiting.value("start_url").toString());
  EXPECT_TRUE(url.path().endsWith("/auth/oauth/google/start"));
  // The pt query item is the poll token: it must be 32 characters long and is sent back below to
  // complete the login.
  const std::string pollToken = QUrlQuery(url).queryItemValue("pt").toStdString();
  EXPECT_EQ(pollToken.size(), 32u);
  // The page the browser would show, then its confirm button.
  auto page = devservice::test::httpCall("GET", url.toString().toStdString());
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("/_control/oauth/mint"), std::string::npos);
  // Completing the login for this poll token ends the wait; the saved session then names google as
  // its account provider.
  control("/oauth/mint", {{"poll_token", pollToken}, {"provider", "google"}});
  EXPECT_FALSE(run->lineWith("phase", "OAuthLoginOk").isEmpty());
  EXPECT_EQ(run->exitCode(), 0);
  auto s = stored();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->accountProvider.value_or("").toStdString(), "google");
}

TEST_F(QorctlSigninTest, StoppingTheAppleWaitCancelsIt) {
  // Each signal gets a fresh run during the wait; it must end in OAuthLoginCancelled with exit 22
  // and nothing stored.
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
    auto run = start({"signin", "apple"});
    ASSERT_FALSE(run->lineWith("phase", "waiting").isEmpty()) << run->standardError().toStdString();
    run->sendSignal(signal);
    EXPECT_FALSE(run->lineWith("phase", "OAuthLoginCancelled").isEmpty());
    EXPECT_EQ(run->exitCode(), 22);
    EXPECT_FALSE(stored());
  }
}

TEST_F(QorctlSigninTest, AnUnknownWayInIsAUsageError) {
  auto run = start({"signin", "facebook"});
  // An unknown way is a usage error with exit code 1, reported before any sign-in starts.
  EXPECT_EQ(run->exitCode(), 1);
  EXPECT_TRUE(run->standardError().contains("unknown way"));
}

}  // namespace
}  // namespace qor
