// The stand-in service as the client meets it: a real process, real HTTP on loopback.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <ctime>
#include <future>
#include <thread>

#include "devservice_process.h"

namespace qor::devservice::test {
namespace {
using nlohmann::json;

// Each test gets its own freshly spawned service process, so seeded sessions, scripts, the clock
// offset and the request log never carry over from one test to the next.
class DevServiceTest : public ::testing::Test {
 protected:
  // Stops the test at once if the child never reported a port, since every helper builds its URLs
  // from that port.
  void SetUp() override { ASSERT_TRUE(service_.ok()) << "the service did not start"; }

  // Sends one request to this fixture's service. A status of 0 means no answer arrived within
  // timeoutMs.
  HttpAnswer call(const std::string& method, const std::string& path, const std::string& body = {},
                  const std::vector<std::string>& headers = {}, long timeoutMs = 10000) {
    return httpCall(method, service_.url(path), body, headers, timeoutMs);
  }
  // Posts a JSON body under the /_control prefix and parses the reply strictly, so a reply that is
  // not JSON throws and fails the test.
  json control(const std::string& path, const json& body) {
    return json::parse(call("POST", "/_control" + path, body.dump()).body);
  }
  // Creates a session through the control plane. The tests read session_token, refresh_token,
  // access_key_id and access_code from the reply.
  json seed(const json& body = json::object()) { return control("/sessions", body); }
  HttpAnswer get(const std::string& path, const std::string& token) {
    return call("GET", path, {}, {"Authorization: Bearer " + token});
  }
  // Reports the status through the out-parameter. The body is parsed leniently, so an empty or
  // non-JSON refusal yields a discarded value instead of throwing.
  json refresh(const std::string& refreshToken, long* status) {
    HttpAnswer answer = call("POST", "/auth/refresh",
                             json{{"refresh_token", refreshToken}, {"device_fingerprint", "fp"}}.dump());
    *status = answer.status;
    return json::parse(answer.body, nullptr, false);
  }

  DevServiceProcess service_;
};

// Walks the device-plane read endpoints with one seeded token and checks that each one points at
// the same seeded key and Telegram user.
TEST_F(DevServiceTest, ASeededSessionReadsItsAccountData) {
  json s = seed({{"telegram_user_id", "777"}, {"telegram_username", "tester"}});
  std::string token = s["session_token"];

  json profile = json::parse(get("/me/profile", token).body);
  // The first outbound is expected to be the VLESS one that carries the Reality TLS settings.
  const json& vless = profile["outbounds"][0];
  EXPECT_EQ(vless["type"], "vless");
  EXPECT_TRUE(vless["server_port"].is_number());
  EXPECT_TRUE(vless["tls"]["reality"]["public_key"].is_string());

  json keys = json::parse(get("/me/keys", token).body);
  ASSERT_EQ(keys["items"].size(), 1u);
  EXPECT_EQ(keys["items"][0]["access_key_id"], s["access_key_id"]);
  EXPECT_EQ(keys["items"][0]["is_current"], true);
  EXPECT_EQ(keys["items"][0]["bound_device"]["is_current_device"], true);
  EXPECT_EQ(keys["items"][0]["activator"]["telegram_user_id"], "777");

  json key = json::parse(get("/me/access-key", token).body)["access_key"];
  EXPECT_EQ(key["id"], s["access_key_id"]);
  EXPECT_EQ(key["code"], s["access_code"]);
  EXPECT_EQ(key["purchased_by_telegram_id"], "777");

  json sessions = json::parse(get("/me/sessions", token).body);
  ASSERT_EQ(sessions["items"].size(), 1u);
  for (const char* field : {"id", "status", "created_at", "platform"}) {
    EXPECT_TRUE(sessions["items"][0][field].is_string()) << field;
  }

  // Without since or wait query parameters the ready call answers at once instead of waiting.
  json ready = json::parse(get("/me/profile/ready", token).body);
  EXPECT_EQ(ready["ready"], true);
  EXPECT_TRUE(ready["expected_bundle_version"].is_string());
  EXPECT_TRUE(ready["gateway"]["role"].is_string());
}

// Each row seeds a different way of lacking a usable key. One has no key at all and the other has
// an expired key, and the 403 reasons must tell the two apart.
TEST_F(DevServiceTest, ProfileRefusesSessionsWithoutAnActiveKey) {
  struct Case {
    json seed;
    const char* reason;
  } cases[] = {
      {{{"with_key", false}, {"telegram_user_id", "1"}}, "no_current_access_key"},
      {{{"key_status", "expired"}}, "no_active_credential"},
  };
  for (const Case& c : cases) {
    HttpAnswer answer = get("/me/profile", seed(c.seed)["session_token"]);
    EXPECT_EQ(answer.status, 403);
    EXPECT_EQ(json::parse(answer.body)["reason"], c.reason);
  }
}

// The rows cover an empty bearer, an unknown token, an expired token and a token from a revoked
// family. Only the last two may carry a code; the first two must have no code field at all.
TEST_F(DevServiceTest, UnauthorizedAnswersCarryTheCodeTheClientActsOn) {
  json expired = seed();
  // Expiring and revoking happen before the loop, so each row's token is already in its final
  // state when it is checked.
  control("/tokens/expire", {{"token", expired["session_token"]}});
  json revoked = seed();
  control("/tokens/revoke-family", {{"token", revoked["session_token"]}});
  struct Case {
    std::string token;
    const char* code;  // nullptr: no code at all
  } cases[] = {{"", nullptr}, {"st_unknown", nullptr}, {expired["session_token"], "token_expired"},
               {revoked["session_token"], "family_revoked"}};
  for (const Case& c : cases) {
    HttpAnswer answer = get("/me/keys", c.token);
    EXPECT_EQ(answer.status, 401) << c.token;
    json body = json::parse(answer.body);
    if (c.code == nullptr) {
      EXPECT_FALSE(body.contains("code")) << c.token;
    } else {
      EXPECT_EQ(body["code"], c.code);
    }
  }
}

// After a refresh the new access token works and the old session token is refused, so rotation
// replaces the old pair instead of adding a new one beside it.
TEST_F(DevServiceTest, RefreshRotatesBothTokens) {
  json s = seed({{"telegram_user_id", "42"}});
  long status = 0;
  json fresh = refresh(s["refresh_token"], &status);
  ASSERT_EQ(status, 200);
  EXPECT_NE(fresh["access_token"], s["session_token"]);
  EXPECT_NE(fresh["refresh_token"], s["refresh_token"]);
  EXPECT_EQ(fresh["current_access_key_id"], s["access_key_id"]);
  EXPECT_EQ(fresh["telegram_user_id"], "42");
  EXPECT_EQ(get("/me/keys", fresh["access_token"]).status, 200);
  EXPECT_EQ(get("/me/keys", s["session_token"]).status, 401);
}

// Presenting the already rotated refresh token a second time counts as reuse. It is refused with
// family_revoked, and the access token from the first refresh stops working too.
TEST_F(DevServiceTest, AReusedRefreshTokenRevokesTheWholeFamily) {
  json s = seed();
  long status = 0;
  json fresh = refresh(s["refresh_token"], &status);
  ASSERT_EQ(status, 200);
  json reuse = refresh(s["refresh_token"], &status);
  EXPECT_EQ(status, 401);
  EXPECT_EQ(reuse["code"], "family_revoked");
  HttpAnswer after = get("/me/keys", fresh["access_token"]);
  EXPECT_EQ(after.status, 401);
  EXPECT_EQ(json::parse(after.body)["code"], "family_revoked");
}

// The pinned session ties its refresh token to one fingerprint. Presenting it with a different
// fingerprint gets 401, like an unknown token, while bodies that are not an object holding a
// string token get 400.
TEST_F(DevServiceTest, RefreshRefusesBadInput) {
  json pinned = seed({{"device_fingerprint", "the-real-one"}});
  struct Case {
    std::string body;
    long status;
  } cases[] = {{"", 400},
               {"[]", 400},
               {R"({"refresh_token": 5})", 400},
               {R"({"refresh_token": "rt_unknown"})", 401},
               {json{{"refresh_token", pinned["refresh_token"]}, {"device_fingerprint", "other"}}.dump(), 401}};
  for (const Case& c : cases) {
    EXPECT_EQ(call("POST", "/auth/refresh", c.body).status, c.status) << c.body;
  }
}

// Two scripts are queued for one path. The first answers twice (times 2), the second answers once
// with an empty body, and only after both are used up does the real handler answer again, so four
// calls are made in all.
TEST_F(DevServiceTest, ScriptedAnswersAreServedInOrderThenTheRealOneReturns) {
  json s = seed();
  control("/script", {{"path", "/me/keys"}, {"status", 503}, {"body", {{"reason", "maintenance"}}},
                      {"headers", {{"Retry-After", "5"}}}, {"times", 2}});
  control("/script", {{"path", "/me/keys"}, {"status", 200}, {"body_text", ""}});
  for (int i = 0; i < 2; ++i) {
    HttpAnswer answer = get("/me/keys", s["session_token"]);
    EXPECT_EQ(answer.status, 503);
    // The client helper lower-cases header names, hence the lookup by "retry-after".
    EXPECT_EQ(answer.headers["retry-after"], "5");
    EXPECT_EQ(json::parse(answer.body)["reason"], "maintenance");
  }
  HttpAnswer empty = get("/me/keys", s["session_token"]);
  EXPECT_EQ(empty.status, 200);
  // body_text is served exactly as given, here an empty body that the real handler would never
  // send.
  EXPECT_EQ(empty.body, "");
  EXPECT_TRUE(json::parse(get("/me/keys", s["session_token"]).body).contains("items"));
}

// A script bound to GET leaves POST to the real handler, which refuses the empty object with 400.
TEST_F(DevServiceTest, AScriptForOneMethodLeavesOthersAlone) {
  control("/script", {{"path", "/auth/refresh"}, {"method", "GET"}, {"status", 418}});
  EXPECT_EQ(call("POST", "/auth/refresh", "{}").status, 400);
  EXPECT_EQ(call("GET", "/auth/refresh").status, 418);
}

// The script holds the answer for 3000 ms while the client gives up after 200 ms, so the client
// reports status 0.
TEST_F(DevServiceTest, AScriptedDelayOutlastsAShortClientTimeout) {
  control("/script", {{"path", "/me/profile"}, {"delay_ms", 3000}, {"status", 200}});
  EXPECT_EQ(call("GET", "/me/profile", {}, {}, 200).status, 0);
}

// With passthrough the scripted 500 is never served. Only the 50 ms delay applies, and the real
// 200 answer with its list follows.
TEST_F(DevServiceTest, APassthroughScriptOnlyDelaysTheRealAnswer) {
  json s = seed();
  control("/script", {{"path", "/me/keys"}, {"delay_ms", 50}, {"passthrough", true}, {"status", 500}});
  HttpAnswer answer = get("/me/keys", s["session_token"]);
  EXPECT_EQ(answer.status, 200);
  EXPECT_TRUE(json::parse(answer.body).contains("items"));
}

TEST_F(DevServiceTest, ADroppedConnectionGivesNoAnswer) {
  control("/script", {{"path", "/me/profile"}, {"drop_connection", true}});
  EXPECT_EQ(call("GET", "/me/profile").status, 0);
}

// With a 7200-second offset the Date header should read about two hours ahead. The 60-second
// margin allows for time passing between the answer and the local clock read: a header 7201 s
// ahead gives a skew of 7201, inside the range 7140 to 7260.
TEST_F(DevServiceTest, TheClockOffsetShiftsTheDateHeader) {
  control("/clock", {{"offset_seconds", 7200}});
  // No token is sent. The Date header is checked even on the resulting 401.
  std::string date = call("GET", "/me/keys").headers["date"];
  std::tm tm{};
  ASSERT_NE(strptime(date.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm), nullptr) << date;
  // timegm reads the parsed fields as UTC, matching the GMT in the header.
  long skew = static_cast<long>(timegm(&tm) - std::time(nullptr));
  EXPECT_GT(skew, 7200 - 60);
  EXPECT_LT(skew, 7200 + 60);
}

TEST_F(DevServiceTest, ABundleBumpEndsAWaitingLongPoll) {
  std::string token = seed()["session_token"];
  std::string baseline = json::parse(get("/me/profile/ready", token).body)["expected_bundle_version"];
  // The poll runs on its own thread with a 60-second client timeout to match wait=60, so it stays
  // open until the bump ends it.
  auto poll = std::async(std::launch::async, [&] {
    return httpCall("GET", service_.url("/me/profile/ready?since=" + baseline + "&wait=60"), {},
                    {"Authorization: Bearer " + token}, 60000);
  });
  // The bump must come after the poll is parked; the request log shows when it arrived.
  for (;;) {
    json log = json::parse(call("GET", "/_control/requests").body);
    // A count of 2 means both the baseline read and the parked poll have reached the service.
    // Bumping any earlier could let the poll see the new version at once instead of being woken by
    // it.
    if (log["counts"].value("/me/profile/ready", 0) >= 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::string bumped = control("/bundle/bump", json::object())["bundle_version"];
  HttpAnswer answer = poll.get();
  EXPECT_EQ(answer.status, 200);
  EXPECT_NE(bumped, baseline);
  EXPECT_EQ(json::parse(answer.body)["expected_bundle_version"], bumped);
}

// The process is fresh, so the log holds exactly this one request.
TEST_F(DevServiceTest, TheRequestLogKeepsHeadersForTests) {
  call("GET", "/me/keys", {}, {"Authorization: Bearer abc", "X-Device-Fingerprint: fp1"});
  json log = json::parse(call("GET", "/_control/requests").body);
  ASSERT_EQ(log["requests"].size(), 1u);
  EXPECT_EQ(log["requests"][0]["authorization"], "Bearer abc");
  EXPECT_EQ(log["requests"][0]["fingerprint"], "fp1");
  EXPECT_EQ(log["counts"]["/me/keys"], 1);
}

// A string where times expects a number gets 500. The next request still gets the ordinary
// unauthenticated 401, which shows the process kept running.
TEST_F(DevServiceTest, AControlBodyOfTheWrongShapeLeavesTheServiceRunning) {
  EXPECT_EQ(call("POST", "/_control/script", R"({"path": "/me/keys", "times": "many"})").status, 500);
  EXPECT_EQ(call("GET", "/me/keys").status, 401);
}

// Unknown paths give 404 both on the public side and under /_control.
TEST_F(DevServiceTest, UnknownPathsAnswer404) {
  EXPECT_EQ(call("GET", "/nothing").status, 404);
  EXPECT_EQ(call("POST", "/_control/nothing", "{}").status, 404);
}

}  // namespace
}  // namespace qor::devservice::test
