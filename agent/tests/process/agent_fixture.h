// An agent started for one test: temporary data folder, socket and console-user home,
// started in the foreground (console-user fallback) or as a systemd-style service.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "agent_process.h"

namespace qor::agent::testing {

inline constexpr const char* kRefusal = "{\"ok\":false,\"error\":\"unauthorized: session\"}\n";
inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNogroup = 65534;

class AgentFixture : public ::testing::Test {
 protected:
  fs::path socket() const { return tmp_.path() / "agent.sock"; }
  fs::path data() const { return tmp_.path() / "data" / "QOR"; }
  fs::path home() const { return tmp_.path() / "home"; }
  fs::path token_file() const { return home() / ".local/share/com.qor/agent.tok"; }
  fs::path stderr_file() const { return tmp_.path() / "agent.err"; }
  std::string console_log() const { return read_file(stderr_file()); }

  AgentOptions options(std::vector<std::string> args) const {
    AgentOptions o;
    o.args = std::move(args);
    o.env = {{"PROGRAMDATA", (tmp_.path() / "data").string()},
             {"QOR_AGENT_PIPE", socket().string()},
             {"QOR_CONSOLE_HOME", home().string()},
             {"NOTIFY_SOCKET", notify_.path().string()}};
    o.unset = {"QOR_AGENT_LOG"};
    return o;
  }

  // Starts the agent and waits until it reports readiness.
  void start(AgentOptions o) {
    agent_ = std::make_unique<AgentProcess>(std::move(o), stderr_file());
    ASSERT_TRUE(notify_.wait_for("READY=1")) << console_log();
  }
  void start_foreground(const std::string& console_user = "root") {
    start(options({"--foreground", "--console-user", console_user}));
  }

  // Sends the bytes on a fresh connection, half-closes, and returns the whole answer.
  std::string converse(const std::string& bytes) const {
    Client c(socket());
    c.send(bytes);
    c.finish_sending();
    return c.read_to_end();
  }
  std::string token() const { return read_file(token_file()); }
  std::string auth_line(const std::string& id = "auth") const {
    return R"({"id":")" + id + R"(","method":"auth","params":{"token":")" + token() + "\"}}\n";
  }

  TempDir tmp_;
  NotifySocket notify_{tmp_.path() / "notify.sock"};
  std::unique_ptr<AgentProcess> agent_;
};

}  // namespace qor::agent::testing
