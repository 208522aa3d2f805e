// connect, disconnect and logs against a real agent running the engine stand-in.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "agent_harness.h"
#include "engine_stub_script.h"
#include "ipc/agent_state.h"
#include "ipc/engine_exit.h"

namespace qor::agent {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing_support::AgentProcess;
using test_support::engine_stub_with_knobs;

// The same run profile twice, with its keys in different orders.
constexpr const char* kProfileA =
    R"({"outbounds":[{"type":"direct","tag":"direct"}],"inbounds":[{"type":"tun","tag":"tun-in","mtu":1280}],"route":{"final":"direct","auto_detect_interface":true}})";
constexpr const char* kProfileB =
    R"({"route":{"auto_detect_interface":true,"final":"direct"},"inbounds":[{"mtu":1280,"tag":"tun-in","type":"tun"}],"outbounds":[{"tag":"direct","type":"direct"}]})";

constexpr const char* kSortedConfig = R"({
  "inbounds": [
    {
      "mtu": 1280,
      "tag": "tun-in",
      "type": "tun"
    }
  ],
  "outbounds": [
    {
      "tag": "direct",
      "type": "direct"
    }
  ],
  "route": {
    "auto_detect_interface": true,
    "final": "direct"
  }
})";

std::string connect_line(const char* profile) {
  return std::string(R"({"method":"connect","params":{"profile":)") + profile + "}}";
}

// Waits for a process that is not our child to end (it was re-parented to us as the
// subreaper, so it can also be reaped).
bool ends_within(int pid, std::chrono::seconds limit) {
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd p{fd, POLLIN, 0};
  int r = ::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(limit).count()));
  ::close(fd);
  if (r == 1) ::waitpid(pid, nullptr, WNOHANG);
  return r == 1;
}

class EngineMethods : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Orphaned engines are re-parented to this process, so tests can reap them.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  }
  void SetUp() override {
    // Short on purpose: a Unix socket path must fit in 108 bytes.
    static int counter = 0;
    root_ = fs::temp_directory_path() /
            ("qor-em-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    fs::remove_all(root_);
    fs::create_directories(root_);
    // The agent refuses a data or socket folder others may write, whatever the umask.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  }
  void TearDown() override { fs::remove_all(root_); }

  std::unique_ptr<AgentProcess> start_agent(const std::string& engine = QOR_ENGINE_STUB_EXE) {
    return std::make_unique<AgentProcess>(root_, engine);
  }

  fs::path root_;
};

TEST_F(EngineMethods, ReorderedProfilesHashTheSameAndConfigIsSortedAndIndented) {
  auto agent = start_agent();
  auto client = agent->client();
  auto first = client.call_raw(connect_line(kProfileA));
  ASSERT_EQ(first["ok"], true) << first.dump();
  std::stringstream written;
  written << std::ifstream(agent->data_dir() / "runtime" / "config.json").rdbuf();
  EXPECT_EQ(written.str(), kSortedConfig);
  ASSERT_EQ(client.call("disconnect")["result"], (Json{{"ok", true}}));

  auto second = client.call_raw(connect_line(kProfileB));
  ASSERT_EQ(second["ok"], true) << second.dump();
  EXPECT_EQ(second["result"]["profile_hash"], first["result"]["profile_hash"]);
  EXPECT_EQ(second["result"]["profile_hash"].get<std::string>().size(), 64u);
  auto state = client.call("state")["result"];
  EXPECT_EQ(state["state"], "connected");
  EXPECT_EQ(state["profile_hash"], first["result"]["profile_hash"]);
}

TEST_F(EngineMethods, EngineExitingAtStartupFailsConnectWithItsNewestLines) {
  auto agent = start_agent(engine_stub_with_knobs(root_, QOR_ENGINE_STUB_EXE, {{"QOR_ENGINE_STUB_EXIT_CODE", "3"}}));
  auto client = agent->client();
  auto answer = client.call_raw(connect_line(kProfileA));
  ASSERT_EQ(answer["ok"], false);
  const std::string error = answer["error"];
  EXPECT_TRUE(error.starts_with("sing-box exited at startup (status=ExitStatus(ExitStatus(3))); logs:\n"))
      << error;
  // The two streams are read by separate threads, so only each stream's own order is
  // fixed in the ring; the engine's last stderr line is among the lines either way.
  EXPECT_NE(error.find("\n[err] FATAL[0000] exiting with code 3 as asked"), std::string::npos) << error;
  auto state = client.call("state")["result"];
  EXPECT_EQ(state["state"], "failed");
  EXPECT_EQ(state["reason"], error);
  EXPECT_TRUE(agent->log().wait_for("connect failed: sing-box exited at startup"));
}

TEST_F(EngineMethods, EngineDyingLaterMovesConnectedToFailed) {
  auto agent = start_agent(engine_stub_with_knobs(
      root_, QOR_ENGINE_STUB_EXE, {{"QOR_ENGINE_STUB_EXIT_CODE", "5"}, {"QOR_ENGINE_STUB_EXIT_AFTER_MS", "1200"}}));
  auto client = agent->client();
  ASSERT_EQ(client.call_raw(connect_line(kProfileA))["ok"], true);
  EXPECT_EQ(client.call("state")["result"]["state"], "connected");
  auto line = agent->log().wait_for("ERROR qor_agent::sandbox::lifecycle: sing-box exited unexpectedly");
  ASSERT_TRUE(line.has_value());
  auto state = client.call("state")["result"];
  EXPECT_EQ(state["state"], "failed");
  const std::string reason = state["reason"];
  EXPECT_TRUE(reason.starts_with("sing-box exited unexpectedly (status=ExitStatus(ExitStatus(5))); logs:\n"))
      << reason;

  // From Failed, disconnect answers ok and leaves the agent idle.
  EXPECT_EQ(client.call("disconnect")["result"], (Json{{"ok", true}}));
  EXPECT_EQ(client.call("state")["result"]["state"], "idle");
}

TEST_F(EngineMethods, SecondConnectIsRefusedAndLeavesTheEngineRunning) {
  auto agent = start_agent();
  auto client = agent->client();
  auto first = client.call_raw(connect_line(kProfileA));
  ASSERT_EQ(first["ok"], true);
  auto pid = testing_support::engine_pid(client.call("logs")["result"]);
  ASSERT_TRUE(pid.has_value());

  auto second = client.call_raw(connect_line(kProfileB));
  EXPECT_EQ(second, (Json{{"ok", false}, {"error", "already connected/connecting — call disconnect first"}}));
  EXPECT_EQ(::kill(*pid, 0), 0) << "engine gone";
  auto state = client.call("state")["result"];
  EXPECT_EQ(state["state"], "connected");
  EXPECT_EQ(state["profile_hash"], first["result"]["profile_hash"]);
}

TEST_F(EngineMethods, DisconnectWhileIdleIsANoop) {
  auto agent = start_agent();
  auto client = agent->client();
  EXPECT_EQ(client.call("disconnect"), (Json{{"ok", true}, {"result", {{"noop", true}}}}));
  EXPECT_EQ(client.call("state")["result"]["state"], "idle");
}

TEST_F(EngineMethods, DisconnectEndsTheEngine) {
  auto agent = start_agent();
  auto client = agent->client();
  ASSERT_EQ(client.call_raw(connect_line(kProfileA))["ok"], true);
  auto pid = testing_support::engine_pid(client.call("logs")["result"]);
  ASSERT_TRUE(pid.has_value());
  EXPECT_EQ(client.call("disconnect")["result"], (Json{{"ok", true}}));
  EXPECT_NE(::kill(*pid, 0), 0);  // already reaped by the agent
  EXPECT_TRUE(agent->log().wait_for("sing-box exited (status=ExitStatus(ExitStatus(0)))"));
}

TEST_F(EngineMethods, ConnectAcceptedDuringASlowDisconnectKeepsItsEngineTracked) {
  // Ignoring SIGTERM makes the stop take its full 5 s.
  auto agent = start_agent(
      engine_stub_with_knobs(root_, QOR_ENGINE_STUB_EXE, {{"QOR_ENGINE_STUB_IGNORE_SIGTERM", "1"}}));
  auto leaving = agent->client();
  auto joining = agent->client();
  ASSERT_EQ(leaving.call_raw(connect_line(kProfileA))["ok"], true);

  leaving.send_raw(R"({"method":"disconnect"})");
  ASSERT_TRUE(agent->log().wait_for("stopping sing-box pid="));
  joining.send_raw(connect_line(kProfileB));
  EXPECT_EQ(leaving.receive()["result"], (Json{{"ok", true}}));
  auto joined = joining.receive();
  ASSERT_EQ(joined["ok"], true) << joined.dump();

  auto state = joining.call("state")["result"];
  EXPECT_EQ(state["state"], "connected");
  auto pid = testing_support::engine_pid(joining.call("logs")["result"]);
  ASSERT_TRUE(pid.has_value());
  EXPECT_EQ(::kill(*pid, 0), 0);
  for (const auto& line : agent->log().lines()) {
    EXPECT_EQ(line.find("sing-box started but state is already"), std::string::npos) << line;
  }
}

TEST_F(EngineMethods, AConnectFailingDuringADisconnectLeavesTheStateTheDisconnectSet) {
  // Within the startup window, so the start fails, late enough for the disconnect to
  // arrive while it runs.
  auto agent = start_agent(engine_stub_with_knobs(
      root_, QOR_ENGINE_STUB_EXE,
      {{"QOR_ENGINE_STUB_EXIT_CODE", "3"}, {"QOR_ENGINE_STUB_EXIT_AFTER_MS", "500"}}));
  auto connecting = agent->client();
  auto leaving = agent->client();

  connecting.send_raw(connect_line(kProfileA));
  ASSERT_TRUE(agent->log().wait_for("spawning sing-box"));
  leaving.send_raw(R"({"method":"disconnect"})");
  auto failed = connecting.receive();
  EXPECT_EQ(failed["ok"], false) << failed.dump();
  EXPECT_TRUE(failed.value("error", "").starts_with("sing-box exited at startup")) << failed.dump();
  EXPECT_EQ(leaving.receive()["result"], (Json{{"ok", true}}));
  // Without the guard the failure overwrote Disconnecting, and the disconnect, finding
  // its state gone, left the agent Failed.
  EXPECT_EQ(leaving.call("state")["result"]["state"], "idle");
}

TEST_F(EngineMethods, LogsTailCountsOnlyNonNegativeIntegers) {
  auto agent = start_agent(engine_stub_with_knobs(root_, QOR_ENGINE_STUB_EXE, {{"QOR_ENGINE_STUB_LINES", "250"}}));
  auto client = agent->client();
  ASSERT_EQ(client.call_raw(connect_line(kProfileA))["ok"], true);
  struct Case {
    const char* name;
    Json params;
    std::size_t expected;
  };
  const Case cases[] = {
      {"negative", {{"tail", -5}}, 200},     {"text", {{"tail", "x"}}, 200},
      {"absent", nullptr, 200},              {"fraction", {{"tail", 2.5}}, 200},
      {"zero", {{"tail", 0}}, 0},            {"three", {{"tail", 3}}, 3},
      {"more than kept", {{"tail", 1000}}, 200},
  };
  for (const auto& c : cases) {
    auto answer = client.call("logs", c.params);
    ASSERT_EQ(answer["ok"], true) << c.name;
    EXPECT_EQ(answer["result"]["lines"].size(), c.expected) << c.name;
  }
  // Oldest first: the newest line of the ring is last.
  auto three = client.call("logs", {{"tail", 3}})["result"]["lines"];
  auto all = client.call("logs", {{"tail", 200}})["result"]["lines"];
  EXPECT_EQ(three.back(), all.back());
  EXPECT_EQ(three.front(), all[197]);
}

TEST_F(EngineMethods, KillingTheAgentEndsTheEngine) {
  auto agent = start_agent();
  auto client = agent->client();
  ASSERT_EQ(client.call_raw(connect_line(kProfileA))["ok"], true);
  auto pid = testing_support::engine_pid(client.call("logs")["result"]);
  ASSERT_TRUE(pid.has_value());
  ASSERT_TRUE(agent->process().kill().ok());
  ASSERT_TRUE(agent->process().wait().ok());
  EXPECT_TRUE(ends_within(*pid, std::chrono::seconds(10)));
}

TEST_F(EngineMethods, AgentShutdownStopsTheEngine) {
  auto agent = start_agent();
  auto client = agent->client();
  ASSERT_EQ(client.call_raw(connect_line(kProfileA))["ok"], true);
  auto pid = testing_support::engine_pid(client.call("logs")["result"]);
  ASSERT_TRUE(pid.has_value());
  ASSERT_TRUE(agent->process().terminate().ok());
  auto status = agent->process().wait();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->code, 0);
  EXPECT_TRUE(agent->log().wait_for("stopping sing-box pid=Some(" + std::to_string(*pid) + ")"));
  EXPECT_TRUE(agent->log().wait_for("sing-box exited (status=ExitStatus(ExitStatus(0)))"));
  EXPECT_TRUE(ends_within(*pid, std::chrono::seconds(10)));
}

TEST_F(EngineMethods, EngineVariableNamingAFolderFallsThroughToTheCandidates) {
  fs::create_directories(root_ / "engine-folder");
  auto agent = start_agent((root_ / "engine-folder").string());
  auto client = agent->client();
  auto answer = client.call_raw(connect_line(kProfileA));
  ASSERT_EQ(answer["ok"], false);
  const fs::path beside = fs::path(QOR_AGENT_EXE).parent_path() / "sing-box";
  EXPECT_EQ(answer["error"], "sing-box not found; searched: QOR_SINGBOX_EXE, [\"" + beside.string() +
                                 "\", \"/usr/lib/qor/bin/sing-box\"]");
}

TEST_F(EngineMethods, RefusedProfileChangesNoFileAndFailsTheConnect) {
  auto agent = start_agent();
  auto client = agent->client();
  auto answer = client.call_raw(connect_line(
      R"({"inbounds":[{"type":"tun"}],"experimental":{"clash_api":{"external_controller":"0.0.0.0:9090","secret":"s"}}})"));
  EXPECT_EQ(answer["error"], "profile rejected: experimental.clash_api.external_controller is not on 127.0.0.1");
  EXPECT_FALSE(fs::exists(agent->data_dir() / "runtime" / "config.json"));
}

TEST_F(EngineMethods, ConnectWithoutProfileIsRefused) {
  auto agent = start_agent();
  auto client = agent->client();
  EXPECT_EQ(client.call("connect", {{"other", 1}})["error"], "missing params.profile");
  EXPECT_EQ(client.call("connect")["error"], "missing params.profile");
  EXPECT_EQ(client.call("state")["result"]["state"], "idle");
}

// The monitor's report, as the state sees it.
TEST(EngineExitObserver, FailsOnlyAnActiveStateAndOtherwiseNamesIt) {
  struct Case {
    const char* name;
    ipc::AgentState before;
    bool becomes_failed;
    std::string noted;
  };
  const auto now = ipc::MonoClock::now();
  const Case cases[] = {
      {"connected", ipc::Connected{"h", now}, true, ""},
      {"connecting", ipc::Connecting{"", now}, true, ""},
      {"idle", ipc::Idle{}, false, "Idle"},
      {"disconnecting", ipc::Disconnecting{}, false, "Disconnecting"},
  };
  for (const auto& c : cases) {
    auto state = std::make_shared<ipc::SharedAgentState>();
    state->modify([&](ipc::AgentState& s) { s = c.before; });
    auto noted = ipc::make_engine_exit_observer(state)("sing-box exited unexpectedly");
    auto after = state->snapshot();
    if (c.becomes_failed) {
      EXPECT_FALSE(noted.has_value()) << c.name;
      ASSERT_TRUE(std::holds_alternative<ipc::Failed>(after)) << c.name;
      EXPECT_EQ(std::get<ipc::Failed>(after).reason, "sing-box exited unexpectedly");
    } else {
      EXPECT_EQ(noted, c.noted) << c.name;
      EXPECT_EQ(after.index(), c.before.index()) << c.name;
    }
  }
}

}  // namespace
}  // namespace qor::agent
