// The stand-in's health endpoints over real HTTP: the connectivity check and the
// bundle publishing that wakes the profile-ready long poll.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <future>
#include <thread>

#include "devservice_process.h"

namespace qor::devservice::test {
namespace {
using nlohmann::json;

// Each test spawns its own service, so the bundle version and the request counts start fresh.
class HealthRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service_.ok()) << "the service did not start"; }

  HttpAnswer publish(const json& body) {
    return httpCall("POST", service_.url("/_control/bundle/publish"), body.dump());
  }
  // Reads expected_bundle_version from a ready call that does not wait. Each such call also adds
  // to the request log's count.
  std::string version(const std::string& token) {
    HttpAnswer answer = httpCall("GET", service_.url("/me/profile/ready"), {}, {"Authorization: Bearer " + token});
    return json::parse(answer.body)["expected_bundle_version"];
  }
  // The counts map has no entry for the path before the first call, so value() falls back to 0.
  int readyCalls() {
    json log = json::parse(httpCall("GET", service_.url("/_control/requests")).body);
    return log["counts"].value("/me/profile/ready", 0);
  }

  DevServiceProcess service_;
};

// The check answers 204 with an empty body for GET, HEAD and POST alike, and no Authorization
// header is sent.
TEST_F(HealthRoutesTest, TheConnectivityCheckAnswers204WithNoBodyAndNoSignIn) {
  for (const char* method : {"GET", "HEAD", "POST"}) {
    HttpAnswer answer = httpCall(method, service_.url("/generate_204"));
    EXPECT_EQ(answer.status, 204) << method;
    EXPECT_TRUE(answer.body.empty()) << method;
  }
}

TEST_F(HealthRoutesTest, PublishingANamedVersionEndsAWaitingLongPollWithIt) {
  json seeded = json::parse(httpCall("POST", service_.url("/_control/sessions"), "{}").body);
  const std::string token = seeded["session_token"];
  const std::string baseline = version(token);
  // The poll runs on its own thread with a client timeout that matches wait=60.
  auto poll = std::async(std::launch::async, [&] {
    return httpCall("GET", service_.url("/me/profile/ready?since=" + baseline + "&wait=60"), {},
                    {"Authorization: Bearer " + token}, 60000);
  });
  while (readyCalls() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Publishing waits until the request count reaches 2, which means the baseline read and the
  // parked poll have both arrived, so the poll is woken by the publish and does not simply find
  // the version already there.
  HttpAnswer published = publish({{"version", "bundle-2026-12-14.a"}});
  EXPECT_EQ(published.status, 200);
  EXPECT_EQ(json::parse(published.body)["bundle_version"], "bundle-2026-12-14.a");
  HttpAnswer answer = poll.get();
  EXPECT_EQ(json::parse(answer.body)["expected_bundle_version"], "bundle-2026-12-14.a");
  // The published version stays in force for later ready calls that do not wait.
  EXPECT_EQ(version(token), "bundle-2026-12-14.a");
}

// A publish with no version still moves to a new version. A version that is not a string is
// refused with 400.
TEST_F(HealthRoutesTest, PublishingWithoutAVersionMovesToTheNextOneAndABadVersionIsRefused) {
  json seeded = json::parse(httpCall("POST", service_.url("/_control/sessions"), "{}").body);
  const std::string token = seeded["session_token"];
  const std::string before = version(token);
  EXPECT_EQ(publish(json::object()).status, 200);
  EXPECT_NE(version(token), before);
  EXPECT_EQ(publish({{"version", 7}}).status, 400);
}

}  // namespace
}  // namespace qor::devservice::test
