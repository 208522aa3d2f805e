// The stand-in's session endpoints: what each sign-out leaves of the session, the move to
// the device token plane, and the diagnostics inbox read back in order.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "devservice_process.h"

namespace qor::devservice::test {
namespace {
using nlohmann::json;

// Each test spawns its own service, so sessions and the diagnostics inbox start empty.
class DevServiceSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service_.ok()) << "the service did not start"; }

  // Sends the token as a bearer. The default body is an empty JSON object.
  HttpAnswer post(const std::string& path, const std::string& token, const std::string& body = "{}") {
    return httpCall("POST", service_.url(path), body, {"Authorization: Bearer " + token});
  }
  long getStatus(const std::string& path, const std::string& token) {
    return httpCall("GET", service_.url(path), {}, {"Authorization: Bearer " + token}).status;
  }
  // Seeds a session through the control plane and parses the reply strictly.
  json seed(const json& body) {
    return json::parse(httpCall("POST", service_.url("/_control/sessions"), body.dump()).body);
  }

  DevServiceProcess service_;
};

// Logout answers 200 and the same token is refused afterwards. A token the service never issued is
// refused with 401.
TEST_F(DevServiceSessionTest, LogoutEndsTheSession) {
  json s = seed({{"telegram_user_id", "5"}});
  EXPECT_EQ(post("/me/logout", s["session_token"]).status, 200);
  EXPECT_EQ(getStatus("/me/keys", s["session_token"]), 401);
  EXPECT_EQ(post("/me/logout", "nobody").status, 401);
}

// When the session still holds a key, detaching the account keeps the same device and key but
// issues new tokens. The old token stops working, and a second detach with the new token gets 403.
TEST_F(DevServiceSessionTest, DetachKeepsTheDeviceOnNewTokensWhenAKeyStays) {
  json s = seed({{"telegram_user_id", "5"}});
  HttpAnswer answer = post("/me/session/detach-account", s["session_token"]);
  ASSERT_EQ(answer.status, 200);
  json body = json::parse(answer.body);
  EXPECT_EQ(body["has_key"], true);
  EXPECT_EQ(body["device_id"], s["device_id"]);
  EXPECT_EQ(body["current_access_key_id"], s["access_key_id"]);
  EXPECT_NE(body["access_token"], s["session_token"]);
  EXPECT_EQ(getStatus("/me/keys", body["access_token"]), 200);
  EXPECT_EQ(getStatus("/me/keys", s["session_token"]), 401);
  // Nothing left to detach.
  EXPECT_EQ(post("/me/session/detach-account", body["access_token"]).status, 403);
}

// Without a key there is nothing to keep, so the session ends and the answer carries no tokens.
TEST_F(DevServiceSessionTest, DetachWithoutAKeyEndsTheSession) {
  json s = seed({{"telegram_user_id", "5"}, {"with_key", false}});
  HttpAnswer answer = post("/me/session/detach-account", s["session_token"]);
  ASSERT_EQ(answer.status, 200);
  // The whole body is compared, so any field besides has_key would fail the test.
  EXPECT_EQ(json::parse(answer.body), json({{"has_key", false}}));
  EXPECT_EQ(getStatus("/me/keys", s["session_token"]), 401);
}

// Migration returns a device token that the device-plane routes accept, plus an account token.
// Account logout succeeds once with the account token and refuses that same token afterwards.
TEST_F(DevServiceSessionTest, MigrateGivesDevicePlaneTokensAndTheAccountPair) {
  json s = seed({{"telegram_user_id", "5"}});
  HttpAnswer answer = post("/v2/migrate", s["session_token"]);
  ASSERT_EQ(answer.status, 200);
  json body = json::parse(answer.body);
  ASSERT_TRUE(body["device"]["device_token"].is_string());
  ASSERT_TRUE(body["account"]["account_token"].is_string());
  EXPECT_EQ(getStatus("/me/keys", body["device"]["device_token"]), 200);
  // The account token belongs to the account plane only.
  EXPECT_EQ(post("/v2/account/logout", body["device"]["device_token"]).status, 401);
  EXPECT_EQ(post("/v2/account/logout", body["account"]["account_token"]).status, 200);
  EXPECT_EQ(post("/v2/account/logout", body["account"]["account_token"]).status, 401);

  // A session seeded without a telegram_user_id migrates with no account part in the answer.
  json keyOnly = seed(json::object());
  json moved = json::parse(post("/v2/migrate", keyOnly["session_token"]).body);
  EXPECT_FALSE(moved.contains("account"));
}

// Reports are posted with no bearer token and are still accepted with 202. The non-JSON body gets
// 400 and is not stored, so the inbox holds exactly the two reports, in the order they were
// posted.
TEST_F(DevServiceSessionTest, TheDiagnosticsInboxKeepsReportsInOrder) {
  for (const char* kind : {"first", "second"}) {
    HttpAnswer answer = httpCall("POST", service_.url("/me/diagnostics"), json{{"message", kind}}.dump(),
                                 {"X-Device-Fingerprint: fp9"});
    EXPECT_EQ(answer.status, 202);
  }
  EXPECT_EQ(httpCall("POST", service_.url("/me/diagnostics"), "not json").status, 400);
  json inbox = json::parse(httpCall("GET", service_.url("/_control/diagnostics")).body);
  ASSERT_EQ(inbox["reports"].size(), 2u);
  EXPECT_EQ(inbox["reports"][0]["message"], "first");
  EXPECT_EQ(inbox["reports"][1]["message"], "second");
  // Each received entry records the request's fingerprint header and its Authorization header,
  // which is empty here because none was sent.
  EXPECT_EQ(inbox["received"][0]["fingerprint"], "fp9");
  EXPECT_EQ(inbox["received"][0]["authorization"], "");
  // DELETE on the control path empties the inbox.
  httpCall("DELETE", service_.url("/_control/diagnostics"));
  EXPECT_TRUE(json::parse(httpCall("GET", service_.url("/_control/diagnostics")).body)["reports"].empty());
}

}  // namespace
}  // namespace qor::devservice::test
