// The traffic totals as the home screen reads them: from the engine stand-in's
// statistics endpoint, with its secret, over real HTTP on loopback.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include "child_process.h"
#include "core/async/task.h"
#include "core/health/clash_client.h"
#include "devservice_process.h"
#include "event_wait.h"

namespace qor::health::test {
namespace {

using nlohmann::json;

class ClashClientTest : public ::testing::Test {
 protected:
  // The engine stand-in serving the statistics of `endpoint`; no tun interface is asked
  // for, so nothing outside this process tree changes.
  std::optional<process::ChildProcess> startEngine(const vpn::ClashApiEndpoint& endpoint) {
    const QString config = dir_.filePath(QStringLiteral("config.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return std::nullopt;
    json profile = {{"inbounds", json::array({{{"type", "tun"}, {"tag", "tun-in"}}})},
                    {"experimental", {{"clash_api", endpoint.toExperimental()}}}};
    file.write(QByteArray::fromStdString(profile.dump()));
    file.close();
    auto child = process::ChildProcess::spawn(QOR_ENGINE_STUB_EXE, {"run", "-c", config.toStdString()});
    if (!child.ok()) return std::nullopt;
    return std::move(child).value();
  }

  QTemporaryDir dir_;
  ClashClient client_;
};

TEST_F(ClashClientTest, ReadsGrowingTotalsWithTheSecretAndNothingWithAnotherOne) {
  vpn::ClashApiEndpoint endpoint{closedPort(), std::string(40, 'a')};
  auto engine = startEngine(endpoint);
  ASSERT_TRUE(engine.has_value());
  std::optional<ClashConnections> first;
  // The engine needs a moment to listen.
  ASSERT_TRUE(waitUntil([&] {
    first = async::waitFor(client_.fetchConnections(endpoint));
    return first.has_value();
  }));
  const auto second = async::waitFor(client_.fetchConnections(endpoint));
  ASSERT_TRUE(second.has_value());
  EXPECT_GT(second->downloadTotal, first->downloadTotal);
  EXPECT_GT(second->uploadTotal, first->uploadTotal);

  vpn::ClashApiEndpoint wrongSecret{endpoint.port, std::string(40, 'b')};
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
  auto log = json::parse(devservice::test::httpCall("GET", service.url("/_control/requests")).body);
  EXPECT_EQ(log["requests"][0]["authorization"], "Bearer secret");
}

}  // namespace
}  // namespace qor::health::test
