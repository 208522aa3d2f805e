// The kill-switch through the reconnects the controller makes on its own (split and
// transport changes), against the real agent: with the setting on the machine stays
// closed from the old tunnel to the new one and the rule set is replaced, not dropped;
// with it off the reconnect releases and connects as before. Only the person's disconnect
// and an expired key open the machine while such a reconnect holds it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "core/access/access_binding.h"
#include "vpn_controller_fixture.h"
#include "world_link.h"

namespace qor::vpn {
namespace {

using nlohmann::json;
using test::pumpUntil;
using test::VpnControllerTest;
using ::testing::Contains;
using ::testing::Not;
using namespace std::chrono_literals;

const std::vector<std::string> kReconnectStates{"VpnDisconnecting", "VpnIdle", "VpnConnecting", "VpnConnected"};
const QString kSilentReconnect = QStringLiteral("silent reconnect");

// The handle of our nftables table in this namespace, when there is one: what the
// kernel enforces, beside what the agent says.
std::optional<std::uint64_t> ourTable() {
  std::string text;
  try {
    text = agent::testing_support::run_program({"nft", "-j", "-a", "list", "table", "inet", "qor_killswitch"});
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const json listed = json::parse(text, nullptr, false);
  if (!listed.is_object()) return std::nullopt;
  for (const json& item : listed.value("nftables", json::array())) {
    if (item.contains("table")) return item["table"].value("handle", std::uint64_t{0});
  }
  return std::nullopt;
}

std::ptrdiff_t indexOf(const std::vector<std::string>& calls, const std::string& method) {
  return std::find(calls.begin(), calls.end(), method) - calls.begin();
}

// Split and transport changes while connected: the agent says engaged at every look, our
// table is in force at every look and is a fresh one afterwards, the client never asks
// for a release, and an ordinary program sending all the while gets nothing through.
TEST_F(VpnControllerTest, ASilentReconnectKeepsTheKillSwitchEngagedAndReplacesItsRules) {
  std::string why;
  auto link = test::WorldLink::make(why);
  if (!link) GTEST_SKIP() << why;
  ASSERT_TRUE(startAgent());
  settings_.killSwitchProvider.set(true);
  auto& c = make();
  async::waitFor(c.connect());
  ASSERT_TRUE(isConnected());
  ASSERT_TRUE(killSwitchEngaged());
  test::WorldLink::Sender program(65534, 65534);
  const int arrivedAtConnect = link->arrived();
  // Looks at the agent through a client of their own, so the controller's log keeps
  // only its own calls.
  client::NetworkLog lookLog;
  client::AgentClient::Options lookOptions;
  lookOptions.pipePath = agent_.socketPath().toStdString();
  lookOptions.log = &lookLog;
  client::AgentClient looker(lookOptions);
  const auto engagedNow = [&] {
    auto answer = async::waitFor(looker.state());
    const auto* ok = std::get_if<client::AgentOk<json>>(&answer);
    return ok != nullptr && ok->value.value("kill_switch_engaged", false);
  };

  struct Case {
    const char* what;
    std::function<async::Task<void>()> change;
  };
  const Case cases[] = {
      {"split change", [&] { return c.setSplitMode(SplitMode::defaultDirect); }},
      {"transport switch", [&] { return c.setTransport(TransportPreference::direct); }},
  };
  for (const auto& change : cases) {
    SCOPED_TRACE(change.what);
    const std::optional<std::uint64_t> before = ourTable();
    ASSERT_TRUE(before);
    states_.clear();
    bool done = false;
    async::spawn(nullptr, change.change(), [&] { done = true; });
    int looks = 0;
    int open = 0;
    while (!done) {
      ++looks;
      if (!engagedNow() || !ourTable()) ++open;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(open, 0) << "of " << looks << " looks";
    EXPECT_EQ(states_, kReconnectStates);
    ASSERT_TRUE(isConnected());

    const std::vector<std::string> calls = agentCallsSince(kSilentReconnect);
    EXPECT_THAT(calls, Not(Contains("kill_switch_disengage")));
    EXPECT_LT(indexOf(calls, "disconnect"), indexOf(calls, "connect"));
    EXPECT_LT(indexOf(calls, "connect"), indexOf(calls, "kill_switch_engage"));
    ASSERT_NE(indexOf(calls, "kill_switch_engage"), static_cast<std::ptrdiff_t>(calls.size()));
    const std::optional<std::uint64_t> after = ourTable();
    ASSERT_TRUE(after);
    EXPECT_NE(*after, *before) << "the new tunnel's rules replaced the old ones";
  }
  EXPECT_EQ(link->arrived(), arrivedAtConnect);

  async::waitFor(c.disconnect());
  EXPECT_FALSE(killSwitchEngaged());
  EXPECT_FALSE(ourTable());
  EXPECT_TRUE(pumpUntil([&] { return link->arrived() > arrivedAtConnect; }, 5000)) << "open again";
}

TEST_F(VpnControllerTest, WithTheKillSwitchSettingOffASilentReconnectReleasesAndConnectsAsBefore) {
  ASSERT_TRUE(startAgent());
  auto& c = make();
  async::waitFor(c.connect());
  ASSERT_TRUE(isConnected());
  states_.clear();

  async::waitFor(c.setSplitMode(SplitMode::defaultDirect));

  EXPECT_EQ(states_, kReconnectStates);
  const std::vector<std::string> calls = agentCallsSince(kSilentReconnect);
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0], "kill_switch_disengage");
  EXPECT_EQ(calls[1], "disconnect");
  EXPECT_THAT(calls, Contains("connect"));
  EXPECT_THAT(calls, Not(Contains("kill_switch_engage")));
  EXPECT_FALSE(killSwitchEngaged());
}

// The service requests the controller's reconnects make, and the steps they trace.
// With the setting on, the readiness wait and the profile fetch come while the old tunnel
// still runs: from the engine's stop until the new tunnel is connected the service hears
// nothing (there, with no engine, the kept rule set would refuse the client's requests
// to a remote service), and the connect uses the profile fetched before the stop. With
// the setting off the reconnect keeps its order: stop, wait, fetch, connect.
TEST_F(VpnControllerTest, AHeldReconnectAsksTheServiceBeforeTheEngineStopsAndNothingUntilTheNewTunnel) {
  ASSERT_TRUE(startAgent());
  // The client's requests the service has had, less the bundle watchdog's long polls:
  // the watchdog stops before the engine, so any of those was sent with the old tunnel up.
  const auto serviceRequests = [&] {
    const json requests = requestLog()["requests"];
    return std::count_if(requests.begin(), requests.end(), [](const json& r) {
      return r.value("path", "").rfind("/_control", 0) != 0 && r.value("target", "").find("wait=") == std::string::npos;
    });
  };
  struct Case {
    const char* what;
    bool killSwitch;
    std::vector<std::string> steps;
    bool quietFromStopToConnected;
  };
  const Case cases[] = {
      {"setting on",
       true,
       {"awaitProfileReady", "disconnect", "awaitTunnelDown", "connect()", "done"},
       true},
      {"setting off",
       false,
       {"disconnect", "awaitTunnelDown", "awaitProfileReady", "connect()", "done"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    controller_.reset();
    settings_.killSwitchProvider.set(c.killSwitch);
    auto& vpn = make();
    QObject watching;  // ends the two watches below with this case
    std::vector<std::string> steps;
    QObject::connect(&vpn, &VpnController::traced, &watching, [&](const QString& line) {
      static const QString kStep = QStringLiteral("silentReconnect: ");
      const auto at = line.indexOf(kStep);
      if (at >= 0) steps.push_back(line.mid(at + kStep.size()).section(QLatin1Char(' '), 0, 0).toStdString());
    });
    async::waitFor(vpn.connect());
    ASSERT_TRUE(isConnected());
    const int fetchesBefore = calls("/me/profile");
    // The service's count when the engine is about to stop, and when the new tunnel is up.
    std::optional<std::ptrdiff_t> atStop;
    std::optional<std::ptrdiff_t> atConnected;
    QObject::connect(&vpn.state(), &VpnStateNotifier::changed, &watching, [&] {
      const VpnState& now = vpn.state().value();
      if (std::holds_alternative<VpnDisconnecting>(now)) atStop = serviceRequests();
      if (std::holds_alternative<VpnConnected>(now)) atConnected = serviceRequests();
    });

    async::waitFor(vpn.setSplitBypassRu(!settings_.splitBypassRuProvider.value()));

    ASSERT_TRUE(isConnected()) << (error() != nullptr ? error()->message.toStdString() : "");
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(calls("/me/profile"), fetchesBefore + 1) << "one profile, fetched once";
    ASSERT_TRUE(atStop && atConnected);
    if (c.quietFromStopToConnected) {
      EXPECT_EQ(*atConnected, *atStop) << "the service was asked between the engine's stop and the new tunnel";
    } else {
      EXPECT_GE(*atConnected - *atStop, 2) << "readiness and profile after the stop";
    }
    EXPECT_EQ(killSwitchEngaged(), c.killSwitch);
    async::waitFor(vpn.disconnect());
  }
}

// While a held reconnect waits, the person's disconnect ends it, and an expired key ends
// it as the expiry tear-down would: either way the kill-switch is released and no
// further profile is fetched. It waits with the old tunnel up (asking the service before
// the stop), or, when that fetch failed, with the tunnel down (asking again after it).
TEST_F(VpnControllerTest, ADisconnectOrAnExpiryDuringAHeldReconnectReleasesTheKillSwitch) {
  ASSERT_TRUE(startAgent());
  // The wait the act falls into: long enough that a busy machine still acts within it.
  timings_.readyLimit = 4000ms;
  const auto disconnect = [&] { async::waitFor(controller_->disconnect()); };
  const auto expire = [&] {
    access::AccessBinding expired;
    expired.status = access::AccessBindingStatus::expired;
    root_->accessBinding().set(expired);
  };
  const auto idle = [&] { return std::holds_alternative<VpnIdle>(controller_->state().value()); };
  const auto expiredError = [&] {
    return error() != nullptr &&
           error()->message == QStringLiteral("Ключ истёк. Продлите доступ в Telegram-боте, чтобы подключиться.");
  };
  struct Case {
    const char* what;
    bool fetchBeforeStopFails;
    std::function<void()> act;
    std::function<bool()> ended;
    const char* lastTrace;
  };
  const Case cases[] = {
      {"the person disconnects before the stop", false, disconnect, idle,
       "silentReconnect: ended, no longer connected"},
      {"the person disconnects after the stop", true, disconnect, idle, "silentReconnect: ended by disconnect"},
      {"the key expires after the stop", true, expire, expiredError, "silentReconnect: done"},
  };
  // A bundle version the readiness answers below repeat, so the watchdog sees no drift
  // in them and leaves the reconnect to the split change.
  control("/bundle/publish", {{"version", "b-held"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    controller_.reset();
    settings_.killSwitchProvider.set(true);
    auto& vpn = make();
    std::vector<QString> traces;
    QObject::connect(&vpn, &VpnController::traced, [&](const QString& line) { traces.push_back(line); });
    async::waitFor(vpn.connect());
    ASSERT_TRUE(isConnected());
    const int fetches = calls("/me/profile");
    const auto notReady = [&] {
      control("/script", {{"path", "/me/profile/ready"},
                          {"body", {{"ready", false}, {"reason", "warming"}, {"expected_bundle_version", "b-held"}}},
                          {"times", 5000}});
    };
    // The readiness wait to act in: before the stop, or (the fetch before it refused) the
    // one after the stop, the first then answering "ready" at once.
    QObject watching;
    if (c.fetchBeforeStopFails) {
      control("/script", {{"path", "/me/profile"}, {"status", 503}, {"body", {{"reason", "maintenance"}}}});
      QObject::connect(&vpn.state(), &VpnStateNotifier::changed, &watching, [&] {
        if (std::holds_alternative<VpnDisconnecting>(vpn.state().value())) notReady();
      });
    } else {
      notReady();
    }

    bool done = false;
    async::spawn(nullptr, vpn.setSplitBypassRu(!settings_.splitBypassRuProvider.value()), [&] { done = true; });
    ASSERT_TRUE(pumpUntil([&] {
      return !traces.empty() && traces.back().contains(QStringLiteral("silentReconnect: awaitProfileReady")) &&
             (c.fetchBeforeStopFails ? idle() : isConnected());
    }));
    EXPECT_TRUE(killSwitchEngaged()) << "held while waiting";

    c.act();
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    EXPECT_TRUE(c.ended());
    EXPECT_TRUE(traces.back().contains(QString::fromUtf8(c.lastTrace))) << traces.back().toStdString();
    EXPECT_FALSE(killSwitchEngaged());
    EXPECT_EQ(agentState(), "idle");
    EXPECT_EQ(calls("/me/profile"), fetches + (c.fetchBeforeStopFails ? 1 : 0));
    devservice::test::httpCall("DELETE", service_.url("/_control/script"));
  }
}

// Fail closed: a reconnect whose connect fails leaves the rule set in force, and the
// agent says so, until the person disconnects. Here the service refuses the profile
// before the engine's stop and again after it.
TEST_F(VpnControllerTest, AHeldReconnectThatFailsLeavesTheKillSwitchEngagedUntilTheDisconnect) {
  ASSERT_TRUE(startAgent());
  settings_.killSwitchProvider.set(true);
  auto& c = make();
  async::waitFor(c.connect());
  ASSERT_TRUE(isConnected());
  const int fetches = calls("/me/profile");
  control("/script", {{"path", "/me/profile"}, {"status", 503}, {"body", {{"reason", "maintenance"}}}, {"times", 2}});

  async::waitFor(c.setSplitMode(SplitMode::defaultDirect));

  ASSERT_NE(error(), nullptr);
  EXPECT_EQ(error()->message, QStringLiteral("Сервер занят, попробуйте позже."));
  EXPECT_EQ(calls("/me/profile"), fetches + 2);
  EXPECT_EQ(agentState(), "idle");
  EXPECT_TRUE(killSwitchEngaged());

  async::waitFor(c.disconnect());
  EXPECT_TRUE(std::holds_alternative<VpnIdle>(c.state().value()));
  EXPECT_FALSE(killSwitchEngaged());
}

}  // namespace
}  // namespace qor::vpn
