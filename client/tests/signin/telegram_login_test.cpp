// The Telegram sign-in against the stand-in service: the three ways a confirmed login is
// stored, the polling rules (pending keeps polling, five failures give up, expiry is
// checked before each poll), cancelling, and which failures are reported.
#include "signin_fixture.h"

namespace qor::signin::test {
namespace {

using storage::TokenPlane;

class TelegramLoginTest : public SigninFixture {
 protected:
  bool waitForPhase(const TelegramLoginController& c, const std::function<bool(const TgLoginPhase&)>& done) {
    return waitUntil([&] { return done(c.phase()); });
  }
  bool awaiting(const TelegramLoginController& c) {
    return waitForPhase(c, [](const TgLoginPhase& p) { return std::holds_alternative<TgLoginAwaiting>(p); });
  }
  bool finished(const TelegramLoginController& c) {
    return waitForPhase(c, [](const TgLoginPhase& p) {
      return std::holds_alternative<TgLoginEnrolled>(p) || std::holds_alternative<TgLoginFailure>(p);
    });
  }
  int polls() { return calls("/telegram/auth/poll"); }
};

TEST_F(TelegramLoginTest, ALoginWithAKeyIsStoredEnrolledMovedToTheDevicePlaneAndWaitsForTheProfile) {
  auto c = telegram();
  c->start();
  ASSERT_TRUE(awaiting(*c));
  const auto awaited = std::get<TgLoginAwaiting>(c->phase());
  EXPECT_EQ(awaited.formattedShortCode, awaited.shortCode.left(3) + "-" + awaited.shortCode.mid(3));
  EXPECT_EQ(text(awaited.botLink), "https://t.me/qorvpnofficialbot?start=login_" + text(awaited.loginToken));
  confirm({{"with_key", true}, {"telegram_user_id", "4242"}, {"username", "neo"}});
  ASSERT_TRUE(finished(*c));
  ASSERT_TRUE(std::holds_alternative<TgLoginEnrolled>(c->phase())) << phaseOf(*c);

  auto s = stored();
  ASSERT_TRUE(s);
  EXPECT_EQ(text(s->accessCode), "TG_LOGIN");
  EXPECT_FALSE(s->accessKeyId.isEmpty());
  EXPECT_EQ(text(s->telegramUserId.value_or("")), "4242");
  EXPECT_EQ(text(s->telegramUsername.value_or("")), "neo");
  // Saved on the legacy plane, then moved by the upgrade.
  EXPECT_EQ(s->tokenPlane, TokenPlane::device);
  EXPECT_TRUE(s->accountToken);
  EXPECT_EQ(calls("/v2/migrate"), 1);
  EXPECT_EQ(enrolments_, 1);
  EXPECT_EQ(snapshot(), s);
  EXPECT_EQ(binding().value().status, access::AccessBindingStatus::active);
  auto record = root_->activatedKeys()->find(s->accessKeyId);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->status, "active");
  EXPECT_GE(calls("/me/profile/ready"), 1);
  EXPECT_NE(std::find(phases_.begin(), phases_.end(), "TgLoginActivating"), phases_.end());
  EXPECT_NE(std::find(phases_.begin(), phases_.end(), "TgLoginEnrolling"), phases_.end());
  EXPECT_TRUE(reports_.empty());
}

TEST_F(TelegramLoginTest, ALoginWithoutAKeyIsStoredUnboundAndNotEnrolled) {
  auto c = telegram();
  c->start();
  ASSERT_TRUE(awaiting(*c));
  confirm({{"with_key", false}});
  ASSERT_TRUE(finished(*c));
  ASSERT_TRUE(std::holds_alternative<TgLoginEnrolled>(c->phase())) << phaseOf(*c);
  auto s = stored();
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->accessKeyId.isEmpty());
  EXPECT_EQ(text(s->accessCode), "TG_LOGIN");
  EXPECT_TRUE(s->telegramUserId);
  EXPECT_EQ(s->tokenPlane, TokenPlane::device);
  EXPECT_EQ(enrolments_, 0);
  EXPECT_EQ(calls("/me/profile/ready"), 0);
  EXPECT_EQ(accountRefreshes_, 1);
  EXPECT_EQ(binding().value().status, access::AccessBindingStatus::unbound);
}

TEST_F(TelegramLoginTest, OnTheDevicePlaneTheLoginBecomesTheSessionsAccount) {
  signInOnDevicePlane();
  const auto before = *snapshot();
  auto c = telegram();
  c->start();
  ASSERT_TRUE(awaiting(*c));
  confirm({{"telegram_user_id", "900"}, {"username", "trinity"}});
  ASSERT_TRUE(finished(*c));
  ASSERT_TRUE(std::holds_alternative<TgLoginEnrolled>(c->phase())) << phaseOf(*c);

  json log = requestLog();
  bool askedForAccount = false;
  for (const json& r : log["requests"]) {
    if (r["path"] == "/telegram/auth/poll") askedForAccount = json::parse(r["body"].get<std::string>()).value("session_kind", "") == "account";
  }
  EXPECT_TRUE(askedForAccount);
  auto s = stored();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->sessionToken, before.sessionToken);  // the device keeps its own token
  EXPECT_EQ(s->accessKeyId, before.accessKeyId);
  EXPECT_NE(s->accountToken, before.accountToken);
  EXPECT_EQ(text(s->telegramUserId.value_or("")), "900");
  EXPECT_EQ(s->tokenPlane, TokenPlane::device);
  EXPECT_EQ(enrolments_, 0);
  EXPECT_EQ(accountRefreshes_, 1);
}

TEST_F(TelegramLoginTest, ANotYetClaimedLoginKeepsPollingAndStartDoesNotOpenASecond) {
  auto c = telegram();
  c->start();
  ASSERT_TRUE(awaiting(*c));
  c->start();  // a flow is running: nothing happens
  ASSERT_TRUE(waitUntil([&] { return polls() >= 8; }));
  EXPECT_FALSE(std::holds_alternative<TgLoginFailure>(c->phase())) << phaseOf(*c);
  EXPECT_EQ(calls("/telegram/auth/start"), 1);
  confirm({{"with_key", false}});
  ASSERT_TRUE(finished(*c));
  EXPECT_TRUE(std::holds_alternative<TgLoginEnrolled>(c->phase())) << phaseOf(*c);

  c->restart();  // a new login session
  ASSERT_TRUE(awaiting(*c));
  EXPECT_EQ(calls("/telegram/auth/start"), 2);
  c->reset();
}

TEST_F(TelegramLoginTest, FiveNetworkFailuresInARowGiveUpWithServerAndAreReported) {
  auto c = telegram();
  script("/telegram/auth/poll", {{"drop_connection", true}, {"times", 40}});
  c->start();
  ASSERT_TRUE(finished(*c));
  ASSERT_TRUE(failedWith(*c, "server")) << phaseOf(*c);
  EXPECT_GE(polls(), 5);
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0], "authError: tg_login failed: server \u2014 TgNetworkError");
}

TEST_F(TelegramLoginTest, FourFailuresThenAPendingAnswerStartTheCountAgain) {
  auto c = telegram();
  script("/telegram/auth/poll", {{"status", 502}, {"times", 4}});
  script("/telegram/auth/poll", {{"status", 400}, {"body", {{"error", "session_not_found"}}}});
  script("/telegram/auth/poll", {{"status", 502}, {"times", 4}});
  c->start();
  ASSERT_TRUE(waitUntil([&] { return polls() >= 12; }));
  EXPECT_FALSE(std::holds_alternative<TgLoginFailure>(c->phase())) << phaseOf(*c);
  c->reset();
}

TEST_F(TelegramLoginTest, AnExpiredCodeStopsBeforeAnotherPollIsSent) {
  auto c = telegram();
  c->start();
  ASSERT_TRUE(waitUntil([&] { return polls() >= 2 && std::holds_alternative<TgLoginAwaiting>(c->phase()); }));
  const int sent = polls();
  clockShift_ = 3600;  // past the code's ten minutes
  ASSERT_TRUE(finished(*c));
  EXPECT_TRUE(failedWith(*c, "expired")) << phaseOf(*c);
  EXPECT_EQ(polls(), sent);
  EXPECT_TRUE(reports_.empty());
}

TEST_F(TelegramLoginTest, EachRefusalEndsWithItsReasonAndOnlyFaultsAreReported) {
  struct Case {
    const char* path;
    json answer;
    const char* reason;
    bool retryable;
    const char* report;  // "" when nothing is reported
  };
  const Case cases[] = {
      {"/telegram/auth/poll", {{"status", 400}, {"body", {{"error", "session_already_consumed"}}}}, "consumed", true, ""},
      {"/telegram/auth/poll", {{"status", 400}, {"body", {{"error", "session_expired"}}}}, "expired", true, ""},
      {"/telegram/auth/poll", {{"status", 400}, {"body", {{"error", "no_active_key"}}}}, "no_active_key", false,
       "authError: tg_login failed: no_active_key"},
      {"/telegram/auth/start", {{"status", 500}}, "server", true,
       "authError: tg_login failed: server \u2014 TgServerError: HTTP 500"},
      {"/telegram/auth/start", {{"drop_connection", true}, {"times", 2}}, "network", true,
       "authError: tg_login failed: network"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.reason);
    reports_.clear();
    httpCallDeleteScripts();
    script(k.path, k.answer);
    auto c = telegram();
    c->start();
    ASSERT_TRUE(finished(*c));
    ASSERT_TRUE(failedWith(*c, k.reason)) << phaseOf(*c);
    EXPECT_EQ(std::get<TgLoginFailure>(c->phase()).retryable, k.retryable);
    if (*k.report == '\0') EXPECT_TRUE(reports_.empty());
    else EXPECT_EQ(reports_, std::vector<std::string>{k.report});
  }
}

TEST_F(TelegramLoginTest, CancelEndsAWaitButNotAFinishedLogin) {
  auto c = telegram();
  c->start();
  ASSERT_TRUE(awaiting(*c));
  c->cancel();
  EXPECT_TRUE(failedWith(*c, "cancelled"));
  const int sent = polls();
  settle(200);
  EXPECT_EQ(polls(), sent);  // the ticking stopped
  EXPECT_TRUE(reports_.empty());

  c->restart();
  ASSERT_TRUE(awaiting(*c));
  confirm({{"with_key", false}});
  ASSERT_TRUE(finished(*c));
  ASSERT_TRUE(std::holds_alternative<TgLoginEnrolled>(c->phase())) << phaseOf(*c);
  const auto s = stored();
  c->cancel();
  EXPECT_TRUE(std::holds_alternative<TgLoginEnrolled>(c->phase()));
  EXPECT_EQ(stored(), s);
}

TEST_F(TelegramLoginTest, OpenTelegramOpensTheBotLinkInTheAppForm) {
  auto c = telegram();
  EXPECT_FALSE(c->openTelegram());  // nothing awaited yet
  c->start();
  ASSERT_TRUE(awaiting(*c));
  ASSERT_TRUE(c->openTelegram());
  ASSERT_EQ(opener_->opened.size(), 1u);
  const QString token = std::get<TgLoginAwaiting>(c->phase()).loginToken;
  EXPECT_EQ(opener_->opened[0].toString(), "tg://resolve?domain=qorvpnofficialbot&start=login_" + token);
  c->reset();
}

}  // namespace
}  // namespace qor::signin::test
