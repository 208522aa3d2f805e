// Service mode on Linux, driven like systemd drives a Type=notify unit: a notify socket
// made by the test, SIGTERM as the stop control.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <sstream>

#include "agent_fixture.h"
#include "json_util.h"

namespace qor::agent::testing {
namespace {

class ServiceModeTest : public AgentFixture {
 protected:
  // Every JSON line of every daily file the agent wrote.
  std::vector<json::OrderedJson> log_lines() const {
    std::vector<json::OrderedJson> lines;
    if (!fs::exists(data() / "logs")) return lines;
    for (const auto& entry : fs::directory_iterator(data() / "logs")) {
      std::istringstream in(read_file(entry.path()));
      for (std::string line; std::getline(in, line);) {
        auto parsed = json::parse_ordered(line);
        EXPECT_TRUE(parsed.ok()) << line;
        if (parsed.ok()) lines.push_back(std::move(*parsed));
      }
    }
    return lines;
  }
  bool logged(const std::string& level, const std::string& message) const {
    for (const auto& l : log_lines()) {
      if (l["level"] == level && l["fields"]["message"] == message) return true;
    }
    return false;
  }
  int stop() {
    agent_->signal(SIGTERM);
    return agent_->wait();
  }
};

TEST_F(ServiceModeTest, ReportsReadinessOnlyOnceThePipeExists) {
  start(options({}));
  struct stat st{};
  ASSERT_EQ(::lstat(socket().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0666u);
  Client c(socket());  // accepting: the answer depends on the session, not on readiness
  EXPECT_FALSE(c.read_to_end().empty());
}

TEST_F(ServiceModeTest, SigtermLeadsToACleanExitInTheDailyJsonLog) {
  start(options({}));
  EXPECT_EQ(stop(), 0);
  EXPECT_TRUE(logged("INFO", "QOR.Agent starting (service mode), version 0.1.1"));
  EXPECT_TRUE(logged("INFO", "ipc pipe ready, flipping SCM to RUNNING"));
  EXPECT_TRUE(logged("INFO", "service: stop/shutdown control received"));
  EXPECT_TRUE(logged("INFO", "agent_loop: shutdown signal received"));
  EXPECT_TRUE(logged("INFO", "agent_loop: clean exit"));
  for (const auto& line : log_lines()) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : line.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"timestamp", "level", "fields", "target"}));
  }
  for (const auto& entry : fs::directory_iterator(data() / "logs")) {
    EXPECT_TRUE(entry.path().filename().string().starts_with("agent.log.20"));
    EXPECT_EQ(entry.path().filename().string().size(), std::string("agent.log.YYYY-MM-DD").size());
  }
}

TEST_F(ServiceModeTest, TheFilterVariableReplacesTheDefaultUnlessMalformed) {
  struct Case {
    const char* filter;
    std::pair<const char*, const char*> present;
    std::optional<std::pair<const char*, const char*>> absent;
  } cases[] = {
      {"warn,qor_agent::wfp::controller=debug",
       {"DEBUG", "kill-switch not engaged at stop: nothing to remove"},
       std::pair{"INFO", "agent_loop: clean exit"}},
      {"qor_agent=chatty",  // malformed: the default, which lets the agent's DEBUG through
       {"DEBUG", "refresh_active_sessions: 0 active session(s)"},
       std::nullopt},
  };
  for (const auto& c : cases) {
    fs::remove_all(data());
    auto o = options({});
    o.env["QOR_AGENT_LOG"] = c.filter;
    start(o);
    ASSERT_EQ(stop(), 0) << c.filter;
    EXPECT_TRUE(logged(c.present.first, c.present.second)) << c.filter;
    if (c.absent) {
      EXPECT_FALSE(logged(c.absent->first, c.absent->second)) << c.filter;
    }
  }
}

TEST_F(ServiceModeTest, APipeThatCannotBeCreatedEndsTheStartInsteadOfHanging) {
  auto o = options({});
  o.env["QOR_AGENT_PIPE"] = (tmp_.path() / "missing" / "agent.sock").string();
  agent_ = std::make_unique<AgentProcess>(o, stderr_file());
  EXPECT_NE(agent_->wait(), 0);
  EXPECT_TRUE(logged("ERROR", "ipc loop exited before pipe was ready"));
  EXPECT_NE(console_log().find("service failed: ipc loop exited before pipe was ready"), std::string::npos);
  bool listener_error = false;
  for (const auto& l : log_lines()) {
    const std::string m = l["fields"]["message"];
    listener_error |= m.starts_with("ipc loop failed: cannot create initial pipe");
  }
  EXPECT_TRUE(listener_error);
}

TEST_F(ServiceModeTest, AnotherProgramListeningOnTheSocketIsNeverTakenOver) {
  // Not an agent, so it holds no lock: only the probe of the socket can see it.
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = socket().string();
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::copy(path.begin(), path.end(), address.sun_path);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);

  agent_ = std::make_unique<AgentProcess>(options({}), stderr_file());
  EXPECT_NE(agent_->wait(), 0);
  bool refused = false;
  for (const auto& l : log_lines()) {
    const std::string m = l["fields"]["message"];
    refused |= m.starts_with("ipc loop failed: cannot create initial pipe another process is listening on");
  }
  EXPECT_TRUE(refused);
  EXPECT_TRUE(fs::exists(socket())) << "the other program's socket stays where it was";
  ::close(listener);
}

TEST_F(ServiceModeTest, ASecondAgentDoesNotTakeOverALiveSocket) {
  start(options({}));
  TempDir other;
  auto o = options({});
  o.env["PROGRAMDATA"] = other.path().string();
  o.env["NOTIFY_SOCKET"] = (other.path() / "notify.sock").string();
  NotifySocket other_notify(other.path() / "notify.sock");
  AgentProcess second(o, other.path() / "err");
  EXPECT_NE(second.wait(), 0);
  std::string second_log;
  for (const auto& entry : fs::directory_iterator(other.path() / "QOR" / "logs")) second_log += read_file(entry.path());
  EXPECT_NE(second_log.find("another agent owns " + socket().string()), std::string::npos) << second_log;
  Client c(socket());
  EXPECT_EQ(c.read_to_end(), kRefusal);  // the first agent still answers
}

TEST_F(ServiceModeTest, WithoutAServiceManagerItFailsBeforeAnyLogging) {
  auto o = options({});
  o.unset.push_back("NOTIFY_SOCKET");
  o.env.erase("NOTIFY_SOCKET");
  const RunResult r = run_agent(o, tmp_.path());
  EXPECT_NE(r.exit_code, 0);
  EXPECT_TRUE(r.err.starts_with("service failed: ")) << r.err;
  EXPECT_FALSE(fs::exists(data() / "logs"));
}

class StartupTest : public AgentFixture {};

// Running the demo twice starts a second agent on the first one's socket and the same
// console user. It must end at once, before it writes a token: a new token in the user's
// file would lock the user out of the first agent.
TEST_F(StartupTest, ASecondAgentOnALiveSocketExitsAtOnceAndLeavesTheFirstAgentsTokenAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the console user is root";
  start_foreground();
  const std::string first_token = token();
  ASSERT_EQ(first_token.size(), 64u);

  AgentProcess second(options({"--foreground", "--console-user", "root"}), tmp_.path() / "second.err");
  const auto exit_code = second.wait_for(std::chrono::seconds(5));
  ASSERT_TRUE(exit_code.has_value()) << "the second agent kept running";
  EXPECT_NE(*exit_code, 0);
  const std::string second_log = read_file(tmp_.path() / "second.err");
  EXPECT_NE(second_log.find("cannot create initial pipe another agent owns " + socket().string()), std::string::npos)
      << second_log;
  EXPECT_EQ(second_log.find("token issued"), std::string::npos) << second_log;

  EXPECT_EQ(token(), first_token);
  EXPECT_EQ(converse(auth_line() + "{\"method\":\"ping\"}\n"),
            "{\"id\":\"auth\",\"ok\":true,\"result\":true}\n{\"ok\":true,\"result\":\"pong\"}\n");
}

TEST_F(StartupTest, AnUnknownConsoleUserStopsTheStart) {
  const RunResult r = run_agent(options({"--foreground", "--console-user", "no-such-user-qor"}), tmp_.path());
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("console user: look up user no-such-user-qor"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(socket()));
}

TEST_F(StartupTest, VersionIsPrintedBeforeAnythingElse) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--version"}, {"-V"}, {"--foreground", "--version"}, {"-f", "-V", "--console-user", "x"},
           {"--console-user", "-V"}, {"--console-user", "--version", "-f"}}) {
    auto o = options(args);
    o.unset.push_back("NOTIFY_SOCKET");
    o.env.erase("NOTIFY_SOCKET");
    const RunResult r = run_agent(o, tmp_.path());
    EXPECT_EQ(r.exit_code, 0) << args[0];
    EXPECT_EQ(r.out, "QOR.Agent 0.1.1\n");
    EXPECT_FALSE(fs::exists(data()));
  }
}

}  // namespace
}  // namespace qor::agent::testing
