// Sign-out, account attach and the token-plane move, against the stand-in service.
#include "session_fixture.h"

namespace qor::session::test {
namespace {

using storage::PersistedSession;
using storage::TokenPlane;

// Uses SessionFixture unchanged; each test signs in through its helpers and drives `controller()`.
class SessionControllerTest : public SessionFixture {};

TEST_F(SessionControllerTest, FullSignOutEndsTheServerSessionAndLeavesNothingBehind) {
  json s = signInPublished({{"telegram_user_id", "501"}});
  // Full sign-out calls the service's logout once, the old token is refused afterwards, and the
  // store, refresh token, account token, snapshot and binding are all cleared.
  Status st = async::waitFor(controller().signOut());
  ASSERT_TRUE(st) << st.error().to_string();
  EXPECT_EQ(calls("/me/logout"), 1);
  EXPECT_EQ(statusWith(saved_.sessionToken), 401);
  EXPECT_FALSE(stored());
  // `value()` unwraps the read result; the optional inside it is empty.
  EXPECT_FALSE(async::waitFor(store().readRefresh()).value());
  EXPECT_FALSE(async::waitFor(store().readAccountToken()).value());
  EXPECT_FALSE(snapshot());
  EXPECT_EQ(binding().value(), access::AccessBinding::unbound());
}

TEST_F(SessionControllerTest, AFailedServerLogoutNeverKeepsTheDeviceSignedIn) {
  // Server errors, a revoked session, a refusal and dropped connections: in each case sign-out
  // still reports success and the device ends signed out.
  const json failures[] = {
      {{"status", 500}},
      {{"status", 401}, {"body", {{"code", "session_revoked"}}}},
      {{"status", 403}, {"body", {{"reason", "forbidden"}}}},
      {{"drop_connection", true}, {"times", 2}},
  };
  for (const json& failure : failures) {
    SCOPED_TRACE(failure.dump());
    // Signs in afresh each round, since the previous round cleared everything.
    signInPublished();
    script("/me/logout", failure);
    Status st = async::waitFor(controller().signOut());
    EXPECT_TRUE(st) << st.error().to_string();
    EXPECT_FALSE(stored());
    EXPECT_FALSE(snapshot());
    EXPECT_EQ(binding().value().status, access::AccessBindingStatus::unbound);
  }
}

TEST_F(SessionControllerTest, SignOutWithoutServerLogoutAsksNobody) {
  signInPublished();
  SignOutOptions options;
  options.skipServerLogout = true;
  ASSERT_TRUE(async::waitFor(controller().signOut(options)));
  EXPECT_EQ(calls("/me/logout"), 0);
  EXPECT_FALSE(stored());
  // With the logout skipped, the server session stays valid, so the old token is still accepted.
  EXPECT_EQ(statusWith(saved_.sessionToken), 200);
}

// Options for signing out of the account while keeping the device's key.
SignOutOptions accountOnly() {
  SignOutOptions options;
  options.authOnly = true;
  return options;
}

TEST_F(SessionControllerTest, AccountSignOutOnTheLegacyPlaneKeepsTheKeyOnNewDeviceTokens) {
  json s = signInPublished({{"telegram_user_id", "502"}, {"telegram_username", "someone"}});
  PersistedSession before = saved_;
  // A distinct fingerprint is saved to both store and snapshot so the test can tell whether it
  // survives the detach.
  before.deviceFingerprint = "fp-of-sign-in";
  ASSERT_TRUE(async::waitFor(store().save(before)));
  root_->sessionSnapshot().set(before);

  Status st = async::waitFor(controller().signOut(accountOnly()));
  ASSERT_TRUE(st) << st.error().to_string();
  auto after = stored();
  ASSERT_TRUE(after);
  // New session and refresh tokens come back from the detach. Key id, device id, access code and
  // fingerprint carry over, and the Telegram fields are dropped.
  EXPECT_NE(after->sessionToken, before.sessionToken);
  EXPECT_NE(after->refreshToken, before.refreshToken);
  EXPECT_EQ(after->accessKeyId, before.accessKeyId);
  EXPECT_EQ(after->deviceId, before.deviceId);
  EXPECT_EQ(after->accessCode, before.accessCode);
  EXPECT_EQ(after->deviceFingerprint, before.deviceFingerprint);
  EXPECT_EQ(after->tokenPlane, TokenPlane::legacy);
  EXPECT_FALSE(after->telegramUserId);
  EXPECT_FALSE(after->telegramUsername);
  EXPECT_EQ(snapshot(), after);
  EXPECT_EQ(statusWith(after->sessionToken), 200);
  // The API client must not be left in its auth-transition state once sign-out returns.
  EXPECT_FALSE(apiClient().inAuthTransition());
}

TEST_F(SessionControllerTest, AccountSignOutWithNoKeyLeftWipesEverything) {
  // With no key there is nothing to keep, so account sign-out becomes a full wipe.
  signInPublished({{"telegram_user_id", "503"}, {"with_key", false}});
  ASSERT_TRUE(async::waitFor(controller().signOut(accountOnly())));
  EXPECT_FALSE(stored());
  EXPECT_FALSE(snapshot());
  EXPECT_EQ(binding().value().status, access::AccessBindingStatus::unbound);
}

TEST_F(SessionControllerTest, AnIncompleteDetachAnswerWipesEverything) {
  signInPublished({{"telegram_user_id", "504"}});
  // A detach answer the controller does not accept as complete leads to a full wipe rather than a
  // partly updated session.
  script("/me/session/detach-account",
         {{"body", {{"has_key", true}, {"access_token", "st_x"}, {"refresh_token", "rt_x"}, {"device_id", "d"}}}});
  ASSERT_TRUE(async::waitFor(controller().signOut(accountOnly())));
  EXPECT_FALSE(stored());
  EXPECT_FALSE(snapshot());
}

TEST_F(SessionControllerTest, ARefusedDetachDropsTheAccountLocallyAndKeepsTheDevice) {
  // A refusal, a server error, an empty body and dropped connections all take the local path:
  // account fields are removed and the device tokens are kept.
  const json refusals[] = {
      {{"status", 403}, {"body", {{"reason", "no_account_linked"}}}},
      {{"status", 500}},
      {{"status", 200}},  // an empty body
      {{"drop_connection", true}, {"times", 2}},
  };
  for (const json& refusal : refusals) {
    SCOPED_TRACE(refusal.dump());
    signInPublished({{"telegram_user_id", "505"}, {"with_account_token", true}});
    // The saved session is copied so it can be marked legacy and compared after sign-out.
    PersistedSession before = saved_;
    before.tokenPlane = TokenPlane::legacy;  // an account token left from an older build
    ASSERT_TRUE(async::waitFor(store().save(before)));
    root_->sessionSnapshot().set(before);
    script("/me/session/detach-account", refusal);

    Status st = async::waitFor(controller().signOut(accountOnly()));
    EXPECT_TRUE(st) << st.error().to_string();
    auto after = stored();
    ASSERT_TRUE(after);
    // Device tokens are unchanged because no new ones came back; only the Telegram fields and the
    // account tokens are cleared.
    EXPECT_EQ(after->sessionToken, before.sessionToken);
    EXPECT_EQ(after->refreshToken, before.refreshToken);
    EXPECT_FALSE(after->telegramUserId);
    EXPECT_FALSE(after->accountToken);
    EXPECT_FALSE(after->accountRefresh);
    ASSERT_TRUE(snapshot());
    EXPECT_EQ(snapshot()->sessionToken, before.sessionToken);
    EXPECT_EQ(snapshot()->accessKeyId, before.accessKeyId);
    EXPECT_EQ(snapshot()->deviceId, before.deviceId);
    EXPECT_FALSE(snapshot()->telegramUserId);
    EXPECT_FALSE(snapshot()->accountToken);
    EXPECT_EQ(snapshot()->tokenPlane, TokenPlane::legacy);
    EXPECT_FALSE(apiClient().inAuthTransition());
  }
}

TEST_F(SessionControllerTest, AccountSignOutOnTheDevicePlaneKeepsTheDeviceTokenWhateverTheServerSays) {
  // An empty object leaves `/v2/account/logout` unscripted; the other two answers make it fail.
  const json answers[] = {json::object(), {{"status", 500}}, {{"drop_connection", true}, {"times", 2}}};
  for (const json& answer : answers) {
    SCOPED_TRACE(answer.dump());
    json s = signInOnDevicePlane({{"telegram_user_id", "506"}});
    if (!answer.empty()) script("/v2/account/logout", answer);
    Status st = async::waitFor(controller().signOut(accountOnly()));
    EXPECT_TRUE(st) << st.error().to_string();
    auto after = stored();
    ASSERT_TRUE(after);
    // On the device plane, the session token and plane stay as they were whatever the account
    // logout answered.
    EXPECT_EQ(after->sessionToken, saved_.sessionToken);
    EXPECT_EQ(after->tokenPlane, TokenPlane::device);
    EXPECT_FALSE(after->accountToken);
    EXPECT_FALSE(after->accountRefresh);
    EXPECT_FALSE(after->telegramUserId);
    EXPECT_EQ(snapshot(), after);
  }
  // At least three calls, one per case, since dropped connections may add re-sends. The legacy
  // detach endpoint is never used on this plane.
  EXPECT_GE(calls("/v2/account/logout"), 3);
  EXPECT_EQ(calls("/me/session/detach-account"), 0);
}

TEST_F(SessionControllerTest, AttachingAnAccountNeedsTheDevicePlane) {
  signInPublished({{"telegram_user_id", "507"}});
  // On the legacy plane the call succeeds but yields false, and nothing stored changes.
  auto refused = async::waitFor(controller().attachAccountSession("art_new", "at_new"));
  ASSERT_TRUE(refused);
  EXPECT_FALSE(*refused);
  EXPECT_EQ(stored(), saved_);

  // The store is cleared so the device-plane sign-in starts from nothing.
  ASSERT_TRUE(async::waitFor(store().clear()));
  signInOnDevicePlane();
  AccountIdentity who;
  who.userId = "acc-9";
  who.accountProvider = "google";
  who.accountEmail = "a@example.com";
  // On the device plane, the account tokens and identity are stored beside the unchanged device
  // session token.
  auto attached = async::waitFor(controller().attachAccountSession("art_new", "at_new", who));
  ASSERT_TRUE(attached);
  EXPECT_TRUE(*attached);
  auto after = stored();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->accountToken, "at_new");
  EXPECT_EQ(after->accountRefresh, "art_new");
  EXPECT_EQ(after->userId, "acc-9");
  EXPECT_EQ(after->accountEmail, "a@example.com");
  EXPECT_EQ(after->sessionToken, saved_.sessionToken);
  EXPECT_EQ(after->tokenPlane, TokenPlane::device);
  EXPECT_EQ(snapshot(), after);
}

TEST_F(SessionControllerTest, TheUpgradeMovesAnAccountSessionToTheDevicePlane) {
  json s = signInPublished({{"telegram_user_id", "508"}});
  // The upgrade issues a new session token on the device plane, keeps an account token and refresh
  // token, and keeps the Telegram user id.
  EXPECT_EQ(async::waitFor(controller().upgradeToV2()), V2UpgradeOutcome::onDevicePlane);
  auto after = stored();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->tokenPlane, TokenPlane::device);
  EXPECT_NE(after->sessionToken, saved_.sessionToken);
  EXPECT_TRUE(after->hasAccountToken());
  EXPECT_TRUE(after->accountRefresh);
  EXPECT_EQ(after->telegramUserId, "508");
  EXPECT_EQ(snapshot(), after);
  EXPECT_EQ(statusWith(after->sessionToken), 200);
  EXPECT_FALSE(apiClient().inAuthTransition());

  // Once there, it stays, and the service is not asked again.
  EXPECT_EQ(async::waitFor(controller().upgradeToV2()), V2UpgradeOutcome::onDevicePlane);
  // The second upgrade finds the session already moved and makes no migrate call.
  EXPECT_EQ(calls("/v2/migrate"), 1);
}

TEST_F(SessionControllerTest, TheUpgradeIsForAccountsUnlessKeyOnlySessionsAreIncluded) {
  // With no session, and with a key-only session, no upgrade is needed and migrate is not called.
  // Passing true includes key-only sessions, which then move without an account token.
  EXPECT_EQ(async::waitFor(controller().upgradeToV2()), V2UpgradeOutcome::notNeeded);
  signInPublished();  // a key, no account
  EXPECT_EQ(async::waitFor(controller().upgradeToV2()), V2UpgradeOutcome::notNeeded);
  EXPECT_EQ(calls("/v2/migrate"), 0);
  EXPECT_EQ(async::waitFor(controller().upgradeToV2(true)), V2UpgradeOutcome::onDevicePlane);
  auto after = stored();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->tokenPlane, TokenPlane::device);
  EXPECT_FALSE(after->accountToken);
}

TEST_F(SessionControllerTest, AnUpgradeThatDoesNotHappenLeavesTheLegacySession) {
  // 404, 400, an empty 200 and a 200 missing the expected fields mean the upgrade is disabled;
  // 500, 503 and dropped connections are transient. Either way the stored and snapshot sessions
  // stay as signed in.
  struct Case {
    json answer;
    V2UpgradeOutcome outcome;
  } cases[] = {
      {{{"status", 404}, {"body", {{"error", "not_found"}}}}, V2UpgradeOutcome::disabled},
      {{{"status", 400}, {"body", {{"error", "invalid_request"}}}}, V2UpgradeOutcome::disabled},
      {{{"status", 200}}, V2UpgradeOutcome::disabled},
      {{{"status", 200}, {"body", {{"account", {{"account_token", "at"}}}}}}, V2UpgradeOutcome::disabled},
      {{{"status", 500}}, V2UpgradeOutcome::transientFailure},
      {{{"status", 503}, {"body", {{"reason", "maintenance"}}}}, V2UpgradeOutcome::transientFailure},
      {{{"drop_connection", true}, {"times", 2}}, V2UpgradeOutcome::transientFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.dump());
    signInPublished({{"telegram_user_id", "509"}});
    script("/v2/migrate", c.answer);
    EXPECT_EQ(async::waitFor(controller().upgradeToV2()), c.outcome);
    EXPECT_EQ(stored(), saved_);
    EXPECT_EQ(snapshot(), saved_);
    EXPECT_FALSE(apiClient().inAuthTransition());
  }
}

TEST_F(SessionControllerTest, ATokenRefreshOverlappingTheUpgradeWritesNothing) {
  signInPublished({{"telegram_user_id", "510"}});
  // A request meets an expired token; its refresh is held at the service while the
  // upgrade runs, so the refresh's answer arrives after the upgrade installed its tokens.
  script("/me/keys", {{"status", 401}, {"body", {{"code", "token_expired"}}}});
  script("/auth/refresh", {{"delay_ms", 600}, {"passthrough", true}});

  // The keys request meets the scripted 401 and triggers a refresh that the service holds for 600
  // ms.
  auto keysTask = [this]() -> async::Task<int> {
    auto result = co_await me().getKeys();
    co_return std::holds_alternative<QList<api::MeKey>>(result) ? 1 : 0;
  };
  // Starting 150 ms later, the upgrade runs and installs its tokens while that refresh is still
  // held.
  auto upgradeTask = [this]() -> async::Task<int> {
    co_await async::delay(std::chrono::milliseconds(150));
    co_return static_cast<int>(co_await controller().upgradeToV2());
  };
  std::vector<async::Task<int>> tasks;
  tasks.push_back(keysTask());
  tasks.push_back(upgradeTask());
  // `together` runs both tasks and returns their results in the order given, so `results[1]` is
  // the upgrade's outcome.
  auto results = together(std::move(tasks));

  EXPECT_EQ(results[1], static_cast<int>(V2UpgradeOutcome::onDevicePlane));
  EXPECT_EQ(calls("/auth/refresh"), 1);
  auto after = stored();
  ASSERT_TRUE(after);
  // What is stored is the upgrade's session: the refresh of the old one neither wrote
  // its tokens nor, refused, wiped the new session.
  EXPECT_EQ(after->tokenPlane, TokenPlane::device);
  EXPECT_EQ(snapshot(), after);
  // The fixture's report list stays empty through the overlap.
  EXPECT_TRUE(reports_.empty());
}

}  // namespace
}  // namespace qor::session::test
