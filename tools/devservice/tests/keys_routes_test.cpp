// The stand-in service's keys and account data: the two key lists, the current key as
// it expires, is revoked or disappears, and account deletion on both token planes.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "devservice_process.h"

namespace qor::devservice::test {
namespace {
using nlohmann::json;

// Each test spawns its own service, so keys and sessions from other tests never show up in the
// lists.
class KeysRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service_.ok()) << "the service did not start"; }

  HttpAnswer call(const std::string& method, const std::string& path, const std::string& token) {
    return httpCall(method, service_.url(path), {}, {"Authorization: Bearer " + token});
  }
  // Parses leniently, so an empty or non-JSON body yields a discarded value instead of throwing.
  json body(const HttpAnswer& answer) { return json::parse(answer.body, nullptr, false); }
  json control(const std::string& path, const json& request) {
    return json::parse(httpCall("POST", service_.url("/_control" + path), request.dump()).body, nullptr, false);
  }
  // Keeps the items' key ids in list order, so the comparisons below check the order as well as
  // the membership.
  std::vector<std::string> ids(const json& list) {
    std::vector<std::string> out;
    for (const auto& item : list["items"]) out.push_back(item["access_key_id"]);
    return out;
  }

  DevServiceProcess service_;
};

// Three keys are added to the seeded one: one bound to this device and expired, one bound to
// another device, and one unbound and revoked on the year plan. The device list shows only the
// seeded key and the key bound here; the account list shows all four in the order they were made.
TEST_F(KeysRoutesTest, TheDeviceTokenListsTheDevicesKeysAndTheAccountTokenAllOfTheAccounts) {
  json s = control("/sessions", {{"telegram_user_id", "5"}, {"with_account_token", true}});
  const std::string device = s["session_token"], account = s["account_token"];
  json here = control("/keys", {{"token", device}, {"bound_to", "this"}, {"status", "expired"}});
  json elsewhere = control("/keys", {{"token", device}, {"bound_to", "other"}});
  json loose = control("/keys", {{"token", device}, {"status", "revoked"}, {"plan", "year"}});

  // The expired key bound to this device is still listed, so the device list does not filter keys
  // by status.
  EXPECT_EQ(ids(body(call("GET", "/me/keys", device))),
            (std::vector<std::string>{s["access_key_id"], here["access_key_id"]}));
  json all = body(call("GET", "/v2/account/keys", account));
  EXPECT_EQ(ids(all), (std::vector<std::string>{s["access_key_id"], here["access_key_id"],
                                                elsewhere["access_key_id"], loose["access_key_id"]}));
  for (const auto& item : all["items"]) {
    for (const char* field : {"access_key_id", "plan", "status", "valid_until"}) {
      EXPECT_TRUE(item[field].is_string()) << field;
    }
  }
  // Item 2 is the key bound to another device. Item 3 is the unbound key, which has no
  // bound_device field at all.
  EXPECT_EQ(all["items"][2]["bound_device"]["is_current_device"], false);
  EXPECT_EQ(all["items"][3]["plan"], "year");
  EXPECT_FALSE(all["items"][3].contains("bound_device"));
  // Each plane takes only its own token.
  EXPECT_EQ(call("GET", "/v2/account/keys", device).status, 401);
  EXPECT_EQ(call("GET", "/me/keys", account).status, 401);
}

TEST_F(KeysRoutesTest, TheCurrentKeyExpiresIsRevokedOrIsGone) {
  json s = control("/sessions", json::object());
  const std::string token = s["session_token"];
  const json id = {{"access_key_id", s["access_key_id"]}};

  // The earlier valid_until value is kept so the test can check that expiring the key moves it
  // back.
  const std::string validBefore = body(call("GET", "/me/access-key", token))["access_key"]["valid_until"];
  EXPECT_EQ(control("/keys/expire", id)["ok"], true);
  json key = body(call("GET", "/me/access-key", token))["access_key"];
  EXPECT_EQ(key["status"], "expired");
  EXPECT_LT(key["valid_until"].get<std::string>(), validBefore);  // ISO-8601 UTC texts order as times

  control("/keys/revoke", id);
  EXPECT_EQ(body(call("GET", "/me/access-key", token))["access_key"]["status"], "revoked");

  control("/keys/gone", id);
  HttpAnswer gone = call("GET", "/me/access-key", token);
  EXPECT_EQ(gone.status, 410);
  EXPECT_EQ(body(gone)["reason"], "key_gone");
  // Once the key is gone, a second gone request for it answers ok false.
  EXPECT_EQ(control("/keys/gone", id)["ok"], false);

  // A session that never had a key is told so, not that its key is gone.
  json keyless = control("/sessions", {{"telegram_user_id", "9"}, {"with_key", false}});
  HttpAnswer none = call("GET", "/me/access-key", keyless["session_token"]);
  EXPECT_EQ(none.status, 403);
  EXPECT_EQ(body(none)["reason"], "no_current_access_key");
}

// Deleting a legacy account ends only that account's sessions, while another user's session keeps
// working. On v2 only the account token can delete, and afterwards that token is refused too.
TEST_F(KeysRoutesTest, DeletingTheAccountEndsItsSessionsOnEitherPlane) {
  json legacy = control("/sessions", {{"telegram_user_id", "5"}});
  json other = control("/sessions", {{"telegram_user_id", "6"}});
  EXPECT_EQ(call("DELETE", "/me/account", legacy["session_token"]).status, 200);
  EXPECT_EQ(call("GET", "/me/keys", legacy["session_token"]).status, 401);
  EXPECT_EQ(call("GET", "/me/keys", other["session_token"]).status, 200);

  json v2 = control("/sessions", {{"telegram_user_id", "7"}, {"with_account_token", true}});
  EXPECT_EQ(call("DELETE", "/v2/account", v2["session_token"]).status, 401);  // needs the account token
  EXPECT_EQ(call("DELETE", "/v2/account", v2["account_token"]).status, 200);
  EXPECT_EQ(call("GET", "/v2/account/keys", v2["account_token"]).status, 401);
}

}  // namespace
}  // namespace qor::devservice::test
