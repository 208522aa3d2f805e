// 401 handling of the device-plane client against the stand-in service.
#include "api_fixture.h"

#include <QtCore/QTimer>

#include "core/netlog/network_log.h"

namespace qor::api::test {
namespace {

// Adds one helper on top of ApiFixture: counting logged requests by path and by the exact bearer
// token they carried.
class TokenRefreshTest : public ApiFixture {
 protected:
  // Every request to `path` with this bearer token.
  int requestsWithToken(const std::string& path, const QString& token) {
    int n = 0;
    const json log = requestLog();
    // Matches the exact `Bearer <token>` header text. A request carrying the old token therefore
    // does not count toward the new one.
    for (const auto& r : log["requests"]) {
      if (r["path"] == path && r["authorization"] == "Bearer " + text(token)) ++n;
    }
    return n;
  }
};

// Both requests get a 401 with the expired token. The 300 ms delay on the refresh keeps it pending
// long enough for the second 401 to join it instead of starting its own.
TEST_F(TokenRefreshTest, TwoRequestsMeeting401TogetherShareOneRefreshAndBothReplay) {
  json s = signIn();
  control("/tokens/expire", {{"token", s["session_token"]}});
  // Hold the refresh so that the second 401 arrives while it is still pending.
  control("/script", {{"path", "/auth/refresh"}, {"delay_ms", 300}, {"passthrough", true}});

  std::vector<async::Task<MeResult<QList<MeKey>>>> tasks;
  tasks.push_back(me().getKeys());
  tasks.push_back(me().getKeys());
  // `together` awaits both tasks and gives their results back.
  auto results = together(std::move(tasks));

  for (const auto& r : results) EXPECT_TRUE(std::holds_alternative<QList<MeKey>>(r));
  EXPECT_EQ(calls("/auth/refresh"), 1);
  auto fresh = stored();
  ASSERT_TRUE(fresh);
  EXPECT_NE(text(fresh->sessionToken), s["session_token"]);
  EXPECT_NE(text(*fresh->refreshToken), s["refresh_token"]);
  // Two requests to /me/keys with the fresh token means each of the two calls was replayed once
  // with the refreshed session.
  EXPECT_EQ(requestsWithToken("/me/keys", fresh->sessionToken), 2);
}

// While an auth transition is open, a 401 goes to the caller as MeUnauthorizedError. No refresh is
// tried and the store keeps the signed-in session.
TEST_F(TokenRefreshTest, A401DuringAnAuthTransitionReachesTheCallerWithoutARefresh) {
  json s = signIn();
  control("/tokens/expire", {{"token", s["session_token"]}});
  apiClient().beginAuthTransition();
  auto result = async::waitFor(me().getKeys());
  // The transition ends only after `waitFor` returns, so the whole request and its 401 fall inside
  // it.
  apiClient().endAuthTransition();
  ASSERT_NE(apiError(result), nullptr);
  EXPECT_TRUE(std::holds_alternative<MeUnauthorizedError>(*apiError(result)));
  EXPECT_EQ(calls("/auth/refresh"), 0);
  EXPECT_EQ(stored(), saved_);
}

TEST_F(TokenRefreshTest, ARefreshOverlappingAnAuthTransitionWritesNothing) {
  json s = signIn();
  control("/tokens/expire", {{"token", s["session_token"]}});
  control("/script", {{"path", "/auth/refresh"}, {"delay_ms", 1500}, {"passthrough", true}});
  // While the held refresh is in flight, a sign-in starts and finishes: the generation
  // moved, so the old session's new tokens must not be stored.
  QTimer::singleShot(300, [this] {
    apiClient().beginAuthTransition();
    apiClient().endAuthTransition();
  });
  auto result = async::waitFor(me().getKeys());
  ASSERT_NE(apiError(result), nullptr);
  EXPECT_TRUE(std::holds_alternative<MeUnauthorizedError>(*apiError(result)));
  EXPECT_EQ(calls("/auth/refresh"), 1);
  EXPECT_EQ(stored(), saved_);
  // The discarded refresh is not reported as an auth error, and the session is left as it was.
  EXPECT_TRUE(reports_.empty());
}

TEST_F(TokenRefreshTest, A401WithAnUnknownCodeMakesNoRefresh) {
  signIn();
  // A 401 whose code is not one that triggers a refresh goes straight to the caller.
  control("/script", {{"path", "/me/keys"}, {"status", 401}, {"body", {{"code", "device_blocked"}}}});
  auto result = async::waitFor(me().getKeys());
  ASSERT_NE(apiError(result), nullptr);
  EXPECT_TRUE(std::holds_alternative<MeUnauthorizedError>(*apiError(result)));
  EXPECT_EQ(calls("/auth/refresh"), 0);
  EXPECT_EQ(stored(), saved_);
}

TEST_F(TokenRefreshTest, ARejectedRefreshWipesTheSessionReportsItAndSignsOut) {
  json s = signIn();
  control("/tokens/expire", {{"token", s["session_token"]}});
  // The refresh itself is answered 401 `invalid_refresh_token`. That counts as a rejection: the
  // session is wiped, one report is made, and the app signs out once.
  control("/script", {{"path", "/auth/refresh"}, {"status", 401}, {"body", {{"error", "invalid_refresh_token"}}}});
  auto result = async::waitFor(me().getKeys());
  ASSERT_NE(apiError(result), nullptr);
  EXPECT_TRUE(std::holds_alternative<MeUnauthorizedError>(*apiError(result)));
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_EQ(reports_, std::vector<std::string>{"authError: session wiped: refresh_rejected"});
  EXPECT_EQ(signOuts_, 1);
}

TEST_F(TokenRefreshTest, ConcurrentRequestsThatLoseTheSessionSignOutOnce) {
  json s = signIn();
  control("/tokens/expire", {{"token", s["session_token"]}});
  // Both requests wait on the same delayed, rejected refresh. The wipe and the sign-out happen
  // once, not once per request.
  control("/script", {{"path", "/auth/refresh"}, {"status", 401}, {"delay_ms", 300}});
  std::vector<async::Task<MeResult<QList<MeKey>>>> tasks;
  tasks.push_back(me().getKeys());
  tasks.push_back(me().getKeys());
  together(std::move(tasks));
  EXPECT_EQ(calls("/auth/refresh"), 1);
  EXPECT_EQ(signOuts_, 1);
  EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(TokenRefreshTest, ARefreshThatFailsWithoutRejectingLeavesTheSessionUntouched) {
  // A server error, a dropped connection, and a 200 without usable tokens: none of them is a
  // rejection. Each must leave the stored session as it was, with no report and no sign-out.
  const json failures[] = {
      {{"path", "/auth/refresh"}, {"status", 500}, {"body", {{"error", "internal"}}}},
      {{"path", "/auth/refresh"}, {"drop_connection", true}},
      {{"path", "/auth/refresh"}, {"status", 200}, {"body", {{"unexpected", true}}}},
  };
  for (const json& failure : failures) {
    SCOPED_TRACE(failure.dump());
    json s = signIn();
    control("/tokens/expire", {{"token", s["session_token"]}});
    // Clears scripts left by the previous iteration before this one's failure is scripted. Each
    // pass also signs in again, so `saved_` holds this pass's session.
    devservice::test::httpCall("DELETE", service_.url("/_control/script"));
    json scripted = failure;
    scripted["times"] = 3;  // the network stack retries a dropped request once by itself
    control("/script", scripted);
    auto result = async::waitFor(me().getKeys());
    ASSERT_NE(apiError(result), nullptr);
    EXPECT_TRUE(std::holds_alternative<MeUnauthorizedError>(*apiError(result)));
    EXPECT_EQ(stored(), saved_);
  }
  EXPECT_TRUE(reports_.empty());
  EXPECT_EQ(signOuts_, 0);
}

TEST_F(TokenRefreshTest, ADeadServerLeavesTheSessionUntouched) {
  signIn();
  // Port 1 on loopback: nothing listens there, so every request fails to connect.
  app::AppRoot offline(offlineOptions());
  auto result = async::waitFor(offline.meApi()->getKeys());
  ASSERT_NE(apiError(result), nullptr);
  // A connection failure surfaces as MeNetworkError rather than MeUnauthorizedError, and no stored
  // token is touched.
  EXPECT_TRUE(std::holds_alternative<MeNetworkError>(*apiError(result)));
  EXPECT_EQ(stored(), saved_);
}

TEST_F(TokenRefreshTest, FamilyRevokedWipesWithoutRefreshing) {
  json s = signIn();
  // Revoking the token family makes the 401 a wipe reason in its own right. The session is cleared
  // at once with "family_revoked", without asking /auth/refresh.
  control("/tokens/revoke-family", {{"token", s["session_token"]}});
  auto result = async::waitFor(me().getKeys());
  ASSERT_NE(apiError(result), nullptr);
  EXPECT_EQ(calls("/auth/refresh"), 0);
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_EQ(reports_, std::vector<std::string>{"authError: session wiped: family_revoked"});
  EXPECT_EQ(signOuts_, 1);
}

// With no refresh token to try, the 401 clears the store but makes no report and no sign-out,
// unlike a rejected refresh.
TEST_F(TokenRefreshTest, A401WithoutAStoredRefreshTokenClearsTheStoreQuietly) {
  json s = signIn();
  storage::PersistedSession noRefresh = saved_;
  noRefresh.refreshToken.reset();
  ASSERT_TRUE(async::waitFor(store().save(noRefresh)));
  control("/tokens/expire", {{"token", s["session_token"]}});
  auto result = async::waitFor(me().getKeys());
  ASSERT_NE(apiError(result), nullptr);
  EXPECT_EQ(calls("/auth/refresh"), 0);
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_TRUE(reports_.empty());
  EXPECT_EQ(signOuts_, 0);
}

TEST_F(TokenRefreshTest, AReplayThatMeets401AgainIsNotRefreshedAgain) {
  signIn();
  // `times` 2 answers both the first call and its replay with 401. The replay's 401 is passed on
  // rather than starting a second refresh, so there is one refresh and two calls.
  control("/script", {{"path", "/me/keys"}, {"status", 401}, {"body", {{"code", "token_expired"}}}, {"times", 2}});
  auto result = async::waitFor(me().getKeys());
  ASSERT_NE(apiError(result), nullptr);
  EXPECT_TRUE(std::holds_alternative<MeUnauthorizedError>(*apiError(result)));
  EXPECT_EQ(calls("/auth/refresh"), 1);
  EXPECT_EQ(calls("/me/keys"), 2);
}

TEST_F(TokenRefreshTest, RequestsCarryBearerAndFingerprintAndNoTokenReachesTheLog) {
  json s = signIn();
  control("/tokens/expire", {{"token", s["session_token"]}});
  // The expired token makes this call go through a refresh. The log then holds the old and the new
  // tokens, the first request carrying the old one.
  ASSERT_TRUE(std::holds_alternative<QList<MeKey>>(async::waitFor(me().getKeys())));
  json first = requestLog()["requests"][0];
  EXPECT_EQ(first["authorization"], "Bearer " + s["session_token"].get<std::string>());
  EXPECT_EQ(first["fingerprint"], text(DeviceFingerprint::derive("test-machine-id")));

  const auto fresh = stored();
  ASSERT_TRUE(fresh);
  // Both the signed-in pair and the refreshed pair are searched for, across every entry message of
  // the process-wide network log.
  const std::vector<std::string> secrets = {s["session_token"], s["refresh_token"], text(fresh->sessionToken),
                                            text(*fresh->refreshToken)};
  const auto entries = client::NetworkLog::instance().entries();
  ASSERT_FALSE(entries.isEmpty());
  for (const auto& entry : entries) {
    for (const std::string& secret : secrets) {
      EXPECT_FALSE(entry.message.contains(QString::fromStdString(secret))) << text(entry.message);
    }
  }
}

TEST_F(TokenRefreshTest, TheDateHeaderOfAnswersSetsTheServerClock) {
  signIn();
  // The service's clock is set an hour behind. The window of −3.5e6 to −3.7e6 ms allows for
  // whole-second Date headers and the request's own time.
  control("/clock", {{"offset_seconds", -3600}});
  ASSERT_TRUE(std::holds_alternative<QList<MeKey>>(async::waitFor(me().getKeys())));
  auto skew = root_->serverClock()->lastSkew();
  ASSERT_TRUE(skew);
  EXPECT_LT(skew->count(), -3500 * 1000);
  EXPECT_GT(skew->count(), -3700 * 1000);
}

}  // namespace
}  // namespace qor::api::test
