// The account-plane client: refresh and replay with the account token, and a rejected
// refresh that drops only the account plane.
#include "api_fixture.h"

namespace qor::api::test {
namespace {

class AccountApiClientTest : public ApiFixture {
 protected:
  AccountApiClient& account() { return *root_->accountApiClient(); }
  HttpResult getAccountKeys() { return async::waitFor(account().http().get("/v2/account/keys")); }
};

TEST_F(AccountApiClientTest, RefreshesTheAccountTokenAndReplays) {
  json s = signIn({{"telegram_user_id", "5"}, {"with_account_token", true}});
  control("/script", {{"path", "/v2/account/keys"}, {"status", 401}, {"body", {{"code", "token_expired"}}}});
  control("/script", {{"path", "/v2/account/keys"}, {"body", {{"items", json::array()}}}});
  auto result = getAccountKeys();
  ASSERT_TRUE(std::holds_alternative<HttpResponse>(result));
  auto fresh = stored();
  ASSERT_TRUE(fresh);
  EXPECT_NE(text(*fresh->accountToken), s["account_token"]);
  EXPECT_EQ(fresh->sessionToken, saved_.sessionToken);
  json log = requestLog();
  EXPECT_EQ(log["counts"]["/auth/refresh"], 1);
  EXPECT_EQ(log["requests"][0]["authorization"], "Bearer " + s["account_token"].get<std::string>());
  EXPECT_EQ(log["requests"][2]["authorization"], "Bearer " + text(*fresh->accountToken));
}

TEST_F(AccountApiClientTest, ARejectedRefreshDropsOnlyTheAccountPlane) {
  signIn({{"telegram_user_id", "5"}, {"with_account_token", true}});
  root_->setRestoredSession(saved_);
  control("/script", {{"path", "/v2/account/keys"}, {"status", 401}});
  control("/script", {{"path", "/auth/refresh"}, {"status", 401}, {"body", {{"error", "invalid_refresh_token"}}}});
  auto result = getAccountKeys();
  ASSERT_TRUE(std::holds_alternative<HttpError>(result));
  auto left = stored();
  ASSERT_TRUE(left);
  EXPECT_EQ(left->sessionToken, saved_.sessionToken);
  EXPECT_FALSE(left->hasAccountToken());
  EXPECT_FALSE(left->hasTelegram());
  // The snapshot shows the session without its account.
  ASSERT_TRUE(root_->sessionSnapshot().value());
  EXPECT_FALSE(root_->sessionSnapshot().value()->hasAccountToken());
  EXPECT_EQ(signOuts_, 0);
}

TEST_F(AccountApiClientTest, NoStoredAccountRefreshTokenMeansNoRefresh) {
  signIn();
  control("/script", {{"path", "/v2/account/keys"}, {"status", 401}});
  auto result = getAccountKeys();
  ASSERT_TRUE(std::holds_alternative<HttpError>(result));
  EXPECT_EQ(calls("/auth/refresh"), 0);
  EXPECT_EQ(stored(), saved_);
}

}  // namespace
}  // namespace qor::api::test
