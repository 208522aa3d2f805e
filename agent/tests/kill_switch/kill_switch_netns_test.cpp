// The kill-switch on a real Linux network stack. Each test builds two network
// namespaces of its own: "client", where a real agent runs (with the engine stand-in
// when a test connects), and "world", which answers TCP, UDP and ping on test
// addresses, joined by a veth pair. Flows are probed from separate processes inside the
// client namespace, as an ordinary user, as root, or as the engine's user.
//
// Needs root (namespaces, nftables); without it every test skips. Nothing is ever
// engaged in the machine's own namespace: the agent is checked to live in the client
// namespace before any request reaches it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <thread>

#include "agent_harness.h"
#include "netns.h"

namespace qor::agent {
namespace {

namespace fs = std::filesystem;
using json::Json;
using ::testing::HasSubstr;
using testing_support::AgentProcess;
using testing_support::Echo;
using testing_support::EnteredNetns;
using testing_support::Flow;
using testing_support::Netns;
using testing_support::Probe;
using testing_support::Tun;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
constexpr const char* kEngineUser = "qor-engine";
constexpr const char* kTunName = "qorks-tun0";

// The world's addresses and services.
constexpr const char* kWorld4 = "10.200.0.2";
constexpr const char* kWorld6 = "fd00:200::2";
constexpr const char* kClient4 = "10.200.0.1";
constexpr const char* kClient6 = "fd00:200::1";
constexpr std::uint16_t kTcpEcho = 7000;
constexpr std::uint16_t kUdpEcho = 7001;
constexpr std::uint16_t kInboundEcho = 7200;   // served in the client namespace
constexpr std::uint16_t kLoopbackEcho = 7100;  // served on the client's loopback

struct EngineAccount {
  uid_t uid;
  gid_t gid;
};

// The engine's system user, created the way the setup script does when it is missing.
EngineAccount engine_account() {
  if (::getpwnam(kEngineUser) == nullptr) {
    testing_support::run_program(
        {"useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", kEngineUser});
  }
  const passwd* pw = ::getpwnam(kEngineUser);
  if (pw == nullptr) throw std::runtime_error("no user qor-engine after useradd");
  return {pw->pw_uid, pw->pw_gid};
}

std::string errno_name(int code) { return code == 0 ? "passed" : std::string(std::strerror(code)); }

class KillSwitchRootNetns : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Engines the agents leave behind are re-parented to this process, which reaps them.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  }

  void SetUp() override {
    if (!testing_support::running_as_root()) {
      GTEST_SKIP() << "needs root: creates network namespaces and nftables tables (CI runs it as root)";
    }
    static int counter = 0;
    const std::string prefix = "qorks-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    engine_ = engine_account();
    root_ = fs::temp_directory_path() / prefix;
    fs::remove_all(root_);
    fs::create_directories(root_);

    client_ = std::make_unique<Netns>(prefix + "-client");
    world_ = std::make_unique<Netns>(prefix + "-world");
    client_->ip({"link", "add", "veth-c", "type", "veth", "peer", "name", "veth-w", "netns", world_->name()});
    client_->ip({"addr", "add", std::string(kClient4) + "/24", "dev", "veth-c"});
    client_->ip({"addr", "add", std::string(kClient6) + "/64", "dev", "veth-c", "nodad"});
    world_->ip({"addr", "add", std::string(kWorld4) + "/24", "dev", "veth-w"});
    world_->ip({"addr", "add", std::string(kWorld6) + "/64", "dev", "veth-w", "nodad"});
    // The world's end first: an end that comes up before its peer drops its first
    // packets for a moment, and the first neighbour solicitation is then retried only a
    // second later.
    world_->ip({"link", "set", "veth-w", "up"});
    client_->ip({"link", "set", "veth-c", "up"});
    // Unprivileged ping sockets for every group, so ordinary users can ping.
    client_->sysctl("net.ipv4.ping_group_range", "0 2147483647");

    world_echo_ = std::make_unique<Echo>(
        *world_, std::vector<Echo::Service>{{SOCK_STREAM, kWorld4, kTcpEcho},
                                            {SOCK_STREAM, kWorld6, kTcpEcho},
                                            {SOCK_DGRAM, kWorld4, kUdpEcho},
                                            {SOCK_DGRAM, kWorld6, kUdpEcho},
                                            {SOCK_DGRAM, kWorld4, 67},
                                            {SOCK_DGRAM, kWorld6, 547}});
    client_echo_ = std::make_unique<Echo>(
        *client_, std::vector<Echo::Service>{{SOCK_STREAM, "127.0.0.1", kLoopbackEcho},
                                             {SOCK_STREAM, "::1", kLoopbackEcho},
                                             {SOCK_STREAM, kClient4, kInboundEcho},
                                             {SOCK_STREAM, kClient6, kInboundEcho}});
  }

  void TearDown() override {
    agent_.reset();  // an orderly stop disengages
    client_echo_.reset();
    world_echo_.reset();
    tun_.reset();
    client_.reset();  // a namespace takes its tables with it
    world_.reset();
    if (!root_.empty()) fs::remove_all(root_);
  }

  // Starts an agent inside the client namespace and makes sure it is there.
  void start_agent(const std::string& engine = QOR_ENGINE_STUB_EXE) {
    agent_.reset();
    const fs::path dir = root_ / ("agent" + std::to_string(++agents_));
    fs::create_directories(dir);
    {
      EnteredNetns in(*client_);
      agent_ = std::make_unique<AgentProcess>(dir, engine);
    }
    auto pid = agent_->process().pid();
    ASSERT_TRUE(pid && client_->holds_process(*pid)) << "the agent must run in the test's client namespace";
  }

  Json call(const std::string& method, const Json& params = nullptr) { return agent_->client().call(method, params); }
  Json engage(const Json& params) { return call("kill_switch_engage", params); }
  bool engaged() { return call("kill_switch_status").at("result").at("engaged").get<bool>(); }

  void make_tun() {
    tun_ = std::make_unique<Tun>(*client_, kTunName);
    client_->ip({"addr", "add", "10.201.0.1/24", "dev", kTunName});
    client_->ip({"addr", "add", "fd00:201::1/64", "dev", kTunName, "nodad"});
    client_->ip({"link", "set", kTunName, "up"});
  }

  // Our table in the client namespace: its handle and rule count, if present.
  std::optional<std::pair<std::uint64_t, std::size_t>> our_table() const {
    auto tables = json::parse(client_->exec({"nft", "-j", "-a", "list", "tables", "inet"}));
    bool present = false;
    for (const auto& item : tables->at("nftables")) {
      if (item.contains("table") && item["table"].value("name", "") == "qor_killswitch") present = true;
    }
    if (!present) return std::nullopt;
    auto table = json::parse(client_->exec({"nft", "-j", "-a", "list", "table", "inet", "qor_killswitch"}));
    std::uint64_t handle = 0;
    std::size_t rules = 0;
    for (const auto& item : table->at("nftables")) {
      if (item.contains("table")) handle = item["table"].value("handle", std::uint64_t{0});
      if (item.contains("rule")) ++rules;
    }
    return std::make_pair(handle, rules);
  }

  int from_client(Probe p) const { return testing_support::probe(*client_, p); }

  Probe as_nobody(Flow flow, const char* address, std::uint16_t port = 0) const {
    return {flow, address, port, 0, kNobody, kNogroup, false};
  }
  Probe as_engine(Flow flow, const char* address, std::uint16_t port = 0, bool from_child = false) const {
    return {flow, address, port, 0, engine_.uid, engine_.gid, from_child};
  }

  // What an ordinary program sees, and how each flow ends while engaged: refused at once
  // (a TCP reset, or the send itself fails), never a time-out. An IPv6 ping socket does
  // not report the failed send; the "administratively prohibited" answer ends it
  // instead.
  struct Expectation {
    const char* what;
    Probe probe;
    int refused_with;
  };
  std::vector<Expectation> ordinary_traffic() const {
    return {
        {"TCP v4", as_nobody(Flow::tcp, kWorld4, kTcpEcho), ECONNREFUSED},
        {"TCP v6", as_nobody(Flow::tcp, kWorld6, kTcpEcho), ECONNREFUSED},
        {"UDP v4", as_nobody(Flow::udp, kWorld4, kUdpEcho), EPERM},
        {"UDP v6", as_nobody(Flow::udp, kWorld6, kUdpEcho), EPERM},
        {"ping v4", as_nobody(Flow::ping, kWorld4), EPERM},
        {"ping v6", as_nobody(Flow::ping, kWorld6), EACCES},
        {"TCP v4 as root", {Flow::tcp, kWorld4, kTcpEcho, 0, std::nullopt, std::nullopt, false}, ECONNREFUSED},
        {"UDP to the DHCP server port from another port",
         {Flow::udp, kWorld4, 67, 69, std::nullopt, std::nullopt, false}, EPERM},
    };
  }

  void expect_all_pass(const std::vector<Expectation>& cases) const {
    for (const auto& c : cases) EXPECT_EQ(errno_name(from_client(c.probe)), "passed") << c.what;
  }
  void expect_all_refused(const std::vector<Expectation>& cases) const {
    for (const auto& c : cases) EXPECT_EQ(errno_name(from_client(c.probe)), errno_name(c.refused_with)) << c.what;
  }

  EngineAccount engine_{};
  fs::path root_;
  std::unique_ptr<Netns> client_;
  std::unique_ptr<Netns> world_;
  std::unique_ptr<Echo> world_echo_;
  std::unique_ptr<Echo> client_echo_;
  std::unique_ptr<Tun> tun_;
  std::unique_ptr<AgentProcess> agent_;
  int agents_ = 0;
};

TEST_F(KillSwitchRootNetns, EngagedRefusesOrdinaryTrafficAtOnceAndDisengagedLetsItThroughAgain) {
  ASSERT_NO_FATAL_FAILURE(start_agent());
  const auto cases = ordinary_traffic();
  expect_all_pass(cases);

  ASSERT_EQ(engage({{"singbox_path", QOR_ENGINE_STUB_EXE}})["ok"], true);
  expect_all_refused(cases);

  ASSERT_EQ(call("kill_switch_disengage")["result"], (Json{{"engaged", false}}));
  expect_all_pass(cases);
  EXPECT_FALSE(our_table());
}

TEST_F(KillSwitchRootNetns, EngagedLetsLoopbackTheTunnelTheEngineUpkeepAndInboundFlowsThrough) {
  make_tun();
  ASSERT_NO_FATAL_FAILURE(start_agent());
  ASSERT_EQ(engage({{"singbox_path", QOR_ENGINE_STUB_EXE}, {"tun_iface_alias", kTunName}})["ok"], true);
  EXPECT_TRUE(agent_->log().wait_for("kill-switch engaged: 9 filters installed"));

  const std::vector<Expectation> permitted = {
      {"loopback v4", as_nobody(Flow::tcp, "127.0.0.1", kLoopbackEcho), 0},
      {"loopback v6", as_nobody(Flow::tcp, "::1", kLoopbackEcho), 0},
      {"engine TCP v4", as_engine(Flow::tcp, kWorld4, kTcpEcho), 0},
      {"engine TCP v6 (needs neighbour discovery)", as_engine(Flow::tcp, kWorld6, kTcpEcho), 0},
      {"engine UDP v4", as_engine(Flow::udp, kWorld4, kUdpEcho), 0},
      {"engine UDP v6", as_engine(Flow::udp, kWorld6, kUdpEcho), 0},
      {"engine ping v4", as_engine(Flow::ping, kWorld4), 0},
      {"engine ping v6", as_engine(Flow::ping, kWorld6), 0},
      {"a child of the engine, TCP v4", as_engine(Flow::tcp, kWorld4, kTcpEcho, true), 0},
      {"a child of the engine, UDP v6", as_engine(Flow::udp, kWorld6, kUdpEcho, true), 0},
      {"DHCPv4 client to server", {Flow::udp, kWorld4, 67, 68, std::nullopt, std::nullopt, false}, 0},
      {"DHCPv6 client to server", {Flow::udp, kWorld6, 547, 546, std::nullopt, std::nullopt, false}, 0},
      {"out the tunnel, v4", as_nobody(Flow::udp_send, "10.201.0.2", 9), 0},
      {"out the tunnel, v6", as_nobody(Flow::udp_send, "fd00:201::2", 9), 0},
  };
  expect_all_pass(permitted);
  EXPECT_TRUE(tun_->saw(testing_support::kProbeMarker)) << "the probe left through the tunnel interface";
  EXPECT_EQ(world_echo_->datagrams_on(67), 1);
  EXPECT_EQ(world_echo_->datagrams_on(547), 1);

  // A flow the world opens into the machine (an SSH session, say) is answered.
  for (const char* address : {kClient4, kClient6}) {
    Probe inbound{Flow::tcp, address, kInboundEcho, 0, std::nullopt, std::nullopt, false};
    EXPECT_EQ(errno_name(testing_support::probe(*world_, inbound)), "passed") << address;
  }
  // ...while ordinary programs still cannot get out.
  expect_all_refused(ordinary_traffic());
}

TEST_F(KillSwitchRootNetns, AFlowOpenedBeforeEngagingIsCutToo) {
  ASSERT_NO_FATAL_FAILURE(start_agent());
  qor::UniqueFd flow;
  testing_support::inside(*client_, [&] {
    flow.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    timeval tv{2, 0};
    ::setsockopt(flow.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kTcpEcho);
    ::inet_pton(AF_INET, kWorld4, &to.sin_addr);
    ASSERT_EQ(::connect(flow.get(), reinterpret_cast<sockaddr*>(&to), sizeof to), 0) << std::strerror(errno);
  });
  char buffer[16];
  ASSERT_EQ(::send(flow.get(), "before", 6, MSG_NOSIGNAL), 6);
  ASSERT_EQ(::recv(flow.get(), buffer, sizeof buffer, 0), 6) << "the flow works before engaging";

  ASSERT_EQ(engage({{"singbox_path", QOR_ENGINE_STUB_EXE}})["ok"], true);

  (void)::send(flow.get(), "after", 5, MSG_NOSIGNAL);
  errno = 0;
  EXPECT_EQ(::recv(flow.get(), buffer, sizeof buffer, 0), -1);
  EXPECT_EQ(errno_name(errno), errno_name(ECONNRESET)) << "the established flow is reset, not left to hang";
}

TEST_F(KillSwitchRootNetns, FiltersOutliveAKilledAgentAndTheNextAgentAdoptsThem) {
  ASSERT_NO_FATAL_FAILURE(start_agent());
  ASSERT_EQ(engage({{"singbox_path", QOR_ENGINE_STUB_EXE}})["ok"], true);
  const auto cases = ordinary_traffic();

  ASSERT_TRUE(agent_->process().kill());
  (void)agent_->process().wait();
  expect_all_refused(cases);
  ASSERT_TRUE(our_table());

  ASSERT_NO_FATAL_FAILURE(start_agent());
  EXPECT_TRUE(agent_->log().wait_for("kill-switch: adopted 8 filters left by a previous agent"));
  EXPECT_TRUE(engaged());
  EXPECT_EQ(call("state")["result"]["kill_switch_engaged"], true);
  expect_all_refused(cases);

  // An engage replaces the adopted set (the tunnel changes on every connect) instead of
  // answering with the no-op, and the machine never opens in between.
  const auto adopted = our_table();
  make_tun();
  ASSERT_EQ(engage({{"singbox_path", QOR_ENGINE_STUB_EXE}, {"tun_iface_alias", kTunName}})["ok"], true);
  EXPECT_TRUE(agent_->log().wait_for("8 adopted filters replaced by a fresh set"));
  const auto fresh = our_table();
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh->first, adopted->first);
  EXPECT_EQ(fresh->second, 9u);
  expect_all_refused(cases);

  ASSERT_EQ(call("kill_switch_disengage")["result"], (Json{{"engaged", false}}));
  expect_all_pass(cases);
  EXPECT_FALSE(our_table());
}

// A client that reconnects on its own keeps the kill-switch engaged and engages again for
// the new tunnel: each engage replaces the table in one transaction. An ordinary program
// sending all the while gets nothing through, and status never says otherwise.
TEST_F(KillSwitchRootNetns, AnEngageForANewTunnelReplacesTheTableWithNoGap) {
  make_tun();
  ASSERT_NO_FATAL_FAILURE(start_agent());
  ASSERT_EQ(engage({{"singbox_path", QOR_ENGINE_STUB_EXE}, {"tun_iface_alias", kTunName}})["ok"], true);
  auto table = our_table();
  ASSERT_TRUE(table);

  std::atomic<bool> stop{false};
  std::atomic<int> tried{0};
  std::atomic<int> sent{0};
  std::thread sender([&] {
    // Bounded: at most 2000 sends, whatever happens to the main thread.
    for (int i = 0; i < 2000 && !stop; ++i, ++tried) {
      if (from_client(as_nobody(Flow::udp_send, kWorld4, kUdpEcho)) == 0) ++sent;
    }
  });
  int looks = 0;
  int not_engaged = 0;
  for (int round = 0; round < 10; ++round) {
    const std::string alias = round % 2 == 0 ? "qorks-none" + std::to_string(round) : kTunName;
    ASSERT_EQ(engage({{"singbox_path", QOR_ENGINE_STUB_EXE}, {"tun_iface_alias", alias}})["ok"], true) << round;
    ++looks;
    if (!engaged()) ++not_engaged;
    const auto fresh = our_table();
    ASSERT_TRUE(fresh) << round;
    EXPECT_NE(fresh->first, table->first) << "round " << round << " replaced the table";
    EXPECT_EQ(fresh->second, round % 2 == 0 ? 8u : 9u) << round;
    table = fresh;
  }
  stop = true;
  sender.join();
  EXPECT_TRUE(agent_->log().wait_for("filters replaced by a fresh set for the new policy"));
  EXPECT_EQ(not_engaged, 0) << "of " << looks << " looks";
  EXPECT_GT(tried.load(), 0);
  EXPECT_EQ(sent.load(), 0) << "of " << tried.load();
  EXPECT_EQ(world_echo_->datagrams_on(kUdpEcho), 0);

  ASSERT_EQ(call("kill_switch_disengage")["result"], (Json{{"engaged", false}}));
  EXPECT_FALSE(our_table());
  EXPECT_EQ(errno_name(from_client(as_nobody(Flow::udp, kWorld4, kUdpEcho))), "passed");
}

TEST_F(KillSwitchRootNetns, AnAliasThatNamesNoInterfaceStillLeaksNothing) {
  ASSERT_NO_FATAL_FAILURE(start_agent());
  Json answer = engage({{"singbox_path", QOR_ENGINE_STUB_EXE}, {"tun_iface_alias", "qorks-none0"}});
  EXPECT_EQ(answer["result"], (Json{{"engaged", true},
                                    {"singbox_path", QOR_ENGINE_STUB_EXE},
                                    {"tun_iface_alias", "qorks-none0"}}));
  auto warned = agent_->log().wait_for("could not install TUN-interface permit for 'qorks-none0'");
  ASSERT_TRUE(warned);
  EXPECT_THAT(*warned, HasSubstr("falling back to app-only allowlist (user apps may be blocked)"));
  expect_all_refused(ordinary_traffic());
  EXPECT_EQ(errno_name(from_client(as_engine(Flow::tcp, kWorld4, kTcpEcho))), "passed");
}

TEST_F(KillSwitchRootNetns, MethodsAnswerWithTheValuesUsedAndStatusFollowsTheController) {
  make_tun();
  ASSERT_NO_FATAL_FAILURE(start_agent());
  EXPECT_EQ(call("kill_switch_status")["result"], (Json{{"engaged", false}}));
  EXPECT_EQ(call("state")["result"]["kill_switch_engaged"], false);

  EXPECT_EQ(engage({{"singbox_path", QOR_ENGINE_STUB_EXE}, {"tun_iface_alias", kTunName}}),
            (Json{{"ok", true},
                  {"result",
                   {{"engaged", true}, {"singbox_path", QOR_ENGINE_STUB_EXE}, {"tun_iface_alias", kTunName}}}}));
  EXPECT_EQ(call("kill_switch_status")["result"], (Json{{"engaged", true}}));
  EXPECT_EQ(call("state")["result"]["kill_switch_engaged"], true);

  // Engaging again for the same tunnel is a no-op: the same table stays.
  const auto table = our_table();
  ASSERT_TRUE(table);
  EXPECT_EQ(engage({{"singbox_path", QOR_ENGINE_STUB_EXE}, {"tun_iface_alias", kTunName}})["ok"], true);
  EXPECT_TRUE(agent_->log().wait_for("kill-switch already engaged — no-op"));
  EXPECT_EQ(our_table(), table);

  EXPECT_EQ(call("kill_switch_disengage"), (Json{{"ok", true}, {"result", {{"engaged", false}}}}));
  EXPECT_EQ(call("kill_switch_status")["result"], (Json{{"engaged", false}}));
  EXPECT_EQ(call("kill_switch_disengage"), (Json{{"ok", true}, {"result", {{"engaged", false}}}}));
  EXPECT_TRUE(agent_->log().wait_for("kill-switch disengage called but was not engaged"));
}

TEST_F(KillSwitchRootNetns, EngageDefaultsToTheEngineSearchAndTheLastRunProfile) {
  ASSERT_NO_FATAL_FAILURE(start_agent());
  // The engine stand-in creates the profile's tunnel interface inside the client namespace.
  Json connected = agent_->client().call_raw(
      R"({"method":"connect","params":{"profile":{"inbounds":[{"type":"tun","tag":"tun-in","interface_name":"qorks-eng0"}],"outbounds":[{"type":"direct","tag":"direct"}],"route":{"final":"direct"}}}})");
  ASSERT_EQ(connected["ok"], true) << connected.dump();

  EXPECT_EQ(engage(nullptr)["result"], (Json{{"engaged", true},
                                            {"singbox_path", QOR_ENGINE_STUB_EXE},
                                            {"tun_iface_alias", "qorks-eng0"}}));
  EXPECT_TRUE(agent_->log().wait_for("kill-switch: permit TUN interface 'qorks-eng0' installed"));
  EXPECT_TRUE(agent_->log().wait_for("kill-switch engaged: 9 filters installed"));
}

TEST_F(KillSwitchRootNetns, WithNothingToPermitEvenTheEngineIsBlocked) {
  const fs::path beside_agent = fs::path(QOR_AGENT_EXE).parent_path() / "sing-box";
  if (fs::exists(beside_agent) || fs::exists("/usr/lib/qor/bin/sing-box")) {
    GTEST_SKIP() << "an engine is installed on this machine, so the search would find it";
  }
  ASSERT_NO_FATAL_FAILURE(start_agent(""));
  EXPECT_EQ(engage(nullptr)["result"], (Json{{"engaged", true}, {"singbox_path", nullptr}, {"tun_iface_alias", nullptr}}));
  EXPECT_TRUE(agent_->log().wait_for("kill-switch engaged: 7 filters installed"));
  EXPECT_EQ(errno_name(from_client(as_engine(Flow::tcp, kWorld4, kTcpEcho))), errno_name(ECONNREFUSED));
  EXPECT_EQ(errno_name(from_client(as_nobody(Flow::tcp, "127.0.0.1", kLoopbackEcho))), "passed");
}

TEST_F(KillSwitchRootNetns, AMissingAppFailsTheEngagementAndInstallsNothing) {
  ASSERT_NO_FATAL_FAILURE(start_agent());
  EXPECT_EQ(engage({{"singbox_path", "/nonexistent/sing-box"}}),
            (Json{{"ok", false}, {"error", "permit-app: file does not exist: /nonexistent/sing-box"}}));
  EXPECT_TRUE(agent_->log().wait_for("kill_switch_engage failed: permit-app: file does not exist"));
  EXPECT_FALSE(our_table());
  EXPECT_FALSE(engaged());
  expect_all_pass(ordinary_traffic());
}

}  // namespace
}  // namespace qor::agent
