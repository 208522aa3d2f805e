// The stand-in's sign-in routes over real HTTP: the login states a Telegram poll walks
// through, the provider switch, and the browser page that confirms an OAuth sign-in.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "devservice_process.h"

namespace qor::devservice::test {
namespace {
using nlohmann::json;

class SigninRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service_.ok()) << "the service did not start"; }
  HttpAnswer post(const std::string& path, const json& body) {
    return httpCall("POST", service_.url(path), body.dump());
  }
  DevServiceProcess service_;
};

TEST_F(SigninRoutesTest, ATelegramLoginIsPendingThenConfirmedThenUsedUp) {
  json started = json::parse(post("/telegram/auth/start", json::object()).body);
  const std::string token = started["long_token"];
  EXPECT_EQ(started["short_code"].get<std::string>().size(), 6u);

  auto poll = [&] { return post("/telegram/auth/poll", {{"token", token}, {"device_fingerprint", "fp"}}); };
  HttpAnswer pending = poll();
  EXPECT_EQ(pending.status, 400);
  EXPECT_EQ(json::parse(pending.body)["error"], "session_not_claimed");
  EXPECT_EQ(json::parse(post("/telegram/auth/poll", {{"token", "nope"}}).body)["error"], "session_not_found");

  post("/_control/telegram/confirm", {{"with_key", true}, {"telegram_user_id", "55"}});
  HttpAnswer done = poll();
  ASSERT_EQ(done.status, 200) << done.body;
  json login = json::parse(done.body);
  EXPECT_EQ(login["telegram"]["telegram_user_id"], "55");
  EXPECT_TRUE(login.contains("current_access_key_id"));
  // The handed-out token is an ordinary device session.
  EXPECT_EQ(httpCall("GET", service_.url("/me/keys"), {},
                     {"Authorization: Bearer " + login["access_token"].get<std::string>()})
                .status,
            200);
  EXPECT_EQ(json::parse(poll().body)["error"], "session_already_consumed");
}

TEST_F(SigninRoutesTest, TheOAuthPageNeedsAPlainTokenAndAnEnabledProvider) {
  EXPECT_EQ(httpCall("GET", service_.url("/auth/oauth/google/start?pt=abc_DEF-1")).status, 200);
  EXPECT_EQ(httpCall("GET", service_.url("/auth/oauth/google/start?pt=%3Cscript%3E")).status, 400);
  EXPECT_EQ(httpCall("GET", service_.url("/auth/oauth/github/start?pt=abc")).status, 404);
  post("/_control/signin", {{"providers", {{"apple", false}}}});
  EXPECT_EQ(httpCall("GET", service_.url("/auth/oauth/apple/start?pt=abc")).status, 503);
  json providers = json::parse(httpCall("GET", service_.url("/auth/providers")).body);
  EXPECT_EQ(providers, (json{{"telegram", true}, {"google", true}, {"apple", false}}));

  EXPECT_EQ(json::parse(post("/auth/oauth/poll", {{"poll_token", "abc"}}).body)["status"], "pending");
  post("/_control/oauth/mint", {{"poll_token", "abc"}, {"with_key", true}});
  json ready = json::parse(post("/auth/oauth/poll", {{"poll_token", "abc"}}).body);
  EXPECT_EQ(ready["status"], "ready");
  EXPECT_TRUE(ready["session"].contains("current_access_key_id"));
  EXPECT_EQ(json::parse(post("/auth/oauth/poll", {{"poll_token", "abc"}}).body)["status"], "pending");
}

}  // namespace
}  // namespace qor::devservice::test
