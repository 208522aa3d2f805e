// The traffic totals as the home screen reads them: from the engine stand-in's
// statistics endpoint, with its secret, over real HTTP on loopback.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QtCore/QTemporaryDir>

#include "child_process.h"
#include "core/async/task.h"
#include "core/health/clash_client.h"
#include "devservice_process.h"
#include "engine_stub_process.h"
#include "event_wait.h"

namespace qor::health::test {
namespace {

using nlohmann::json;

// Each test gets its own temporary folder for the engine configuration, and one ClashClient reused
// for every fetch.
class ClashClientTest : public ::testing::Test {
 protected:
  std::optional<process::ChildProcess> startEngine(const vpn::ClashApiEndpoint& endpoint) {
    return startEngineStub(dir_, endpoint);
  }

  QTemporaryDir dir_;
  ClashClient client_;
};

TEST_F(ClashClientTest, ReadsGrowingTotalsWithTheSecretAndNothingWithAnotherOne) {
  // The engine is started on a port nothing listened on a moment ago, with a 40-character secret.
  vpn::ClashApiEndpoint endpoint{closedPort(), std::string(40, 'a')};
  auto engine = startEngine(endpoint);
  ASSERT_TRUE(engine.has_value());
  std::optional<ClashConnections> first;
  // The engine needs a moment to listen.
  ASSERT_TRUE(waitUntil([&] {
    // Retried until the engine answers; waitUntil gives up after 10 s.
    first = async::waitFor(client_.fetchConnections(endpoint));
    return first.has_value();
  }));
  const auto second = async::waitFor(client_.fetchConnections(endpoint));
  ASSERT_TRUE(second.has_value());
  EXPECT_GT(second->downloadTotal, first->downloadTotal);
  EXPECT_GT(second->uploadTotal, first->uploadTotal);

  vpn::ClashApiEndpoint wrongSecret{endpoint.port, std::string(40, 'b')};
  // A wrong secret gives nullopt, just as no answer does.
  EXPECT_EQ(async::waitFor(client_.fetchConnections(wrongSecret)), std::nullopt);
  ASSERT_TRUE(engine->terminate().ok());
  ASSERT_TRUE(engine->wait().ok());
  // Gone: no answer at all.
  EXPECT_EQ(async::waitFor(client_.fetchConnections(endpoint)), std::nullopt);
}

TEST_F(ClashClientTest, AnAnswerWithoutBothTotalsAsNumbersGivesNothing) {
  devservice::test::DevServiceProcess service;
  ASSERT_TRUE(service.ok());
  vpn::ClashApiEndpoint endpoint{service.port(), "secret"};
  // The scripted answers are served in order. Missing uploadTotal, a string uploadTotal and an
  // array body each give nullopt. 5.9 comes back as 5.
  const json bodies[] = {
      {{"downloadTotal", 5}},
      {{"downloadTotal", 5}, {"uploadTotal", "7"}},
      json::array({1, 2}),
      {{"downloadTotal", 5.9}, {"uploadTotal", 7}},  // the last one parses: whole bytes
  };
  for (const json& body : bodies) {
    devservice::test::httpCall("POST", service.url("/_control/script"),
                               json{{"path", "/connections"}, {"body", body}}.dump());
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(async::waitFor(client_.fetchConnections(endpoint)), std::nullopt) << i;
  EXPECT_EQ(async::waitFor(client_.fetchConnections(endpoint)), (ClashConnections{5, 7}));
  // The first logged request shows the secret sent as a bearer header.
  auto log = json::parse(devservice::test::httpCall("GET", service.url("/_control/requests")).body);
  EXPECT_EQ(log["requests"][0]["authorization"], "Bearer secret");
}

}  // namespace
}  // namespace qor::health::test
