// The Windows agent as a process: QOR.Agent.exe --foreground started from the build,
// reached over \\.\pipe\qor-agent through the client's pipe layer. One agent at a time
// (the pipe name is the machine's), so the whole story is one fixture.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "agent_pipe_facts.h"
#include "child_modes.h"
#include "child_process.h"
#include "core/platform/agent_ipc.h"
#include "core/platform/agent_pipe.h"
#include "file_text.h"
#include "folders.h"

namespace qor::agent {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
namespace client = qor::client::platform;
using namespace std::chrono_literals;

fs::path agent_exe() { return (win_test::self_path().parent_path() / QOR_AGENT_EXE_FROM_TESTS).lexically_normal(); }

fs::path token_file() {
  return agent_pipe::token_folder(win_test::known_local_app_data()) / agent_pipe::kTokenFileName;
}

// A started agent whose standard error (its log in foreground mode) is collected by a
// thread of its own, so the agent never blocks on a full pipe.
class AgentRun {
 public:
  AgentRun() {
    process::SpawnOptions options;
    options.kill_on_close_job = true;  // an agent left by a failed test ends with it
    auto child = process::ChildProcess::spawn(agent_exe(), {"--foreground"}, options);
    if (!child) {
      error_ = child.error().to_string();
      return;
    }
    child_.emplace(std::move(*child));
    drain(child_->take_stderr());
    out_ = std::thread([reader = child_->take_stdout()]() mutable {
      char buffer[512];
      while (reader) {
        auto got = reader->read(buffer, sizeof buffer);
        if (!got || *got == 0) break;
      }
    });
  }
  ~AgentRun() {
    if (child_) {
      (void)child_->kill();
      (void)child_->wait();
    }
    if (err_.joinable()) err_.join();
    if (out_.joinable()) out_.join();
  }
  AgentRun(const AgentRun&) = delete;
  AgentRun& operator=(const AgentRun&) = delete;

  const std::string& spawn_error() const { return error_; }
  std::string log() {
    std::lock_guard lock(mu_);
    return log_;
  }
  // The exit code once it has ended within `limit`.
  std::optional<std::int64_t> exit_within(std::chrono::milliseconds limit) {
    if (!child_) return std::nullopt;
    auto status = child_->wait_for(limit);
    if (!status || !*status) return std::nullopt;
    return (*status)->code;
  }
  bool running() {
    if (!child_) return false;
    auto status = child_->try_wait();
    return status && !*status;
  }

 private:
  void drain(std::optional<process::PipeReader> reader) {
    err_ = std::thread([this, reader = std::move(reader)]() mutable {
      char buffer[4096];
      while (reader) {
        auto got = reader->read(buffer, sizeof buffer);
        if (!got || *got == 0) break;
        std::lock_guard lock(mu_);
        log_.append(buffer, *got);
      }
    });
  }

  std::optional<process::ChildProcess> child_;
  std::string error_;
  std::mutex mu_;
  std::string log_;
  std::thread err_;
  std::thread out_;
};

std::string round_trip(client::AgentPipe& pipe, const std::string& line) {
  if (Status st = client::writeAll(pipe, line + "\n"); !st) return "write failed: " + st.error().to_string();
  auto answer = client::readLine(pipe);
  return answer ? *answer : "read failed: " + answer.error().to_string();
}

std::unique_ptr<client::AgentPipe> connect() {
  const std::string name = agent_pipe::pipe_path();
  for (int attempt = 0; attempt < 50; ++attempt) {
    auto opened = client::openAgentPipe(name);
    if (opened.pipe) return std::move(opened.pipe);
    client::waitForAgentPipe(name, 200ms);
  }
  return nullptr;
}

TEST(WinAgentProcess, ServesThePipeAnswersItsConsoleUserAndRefusesASecondAgent) {
  ASSERT_TRUE(fs::exists(agent_exe())) << agent_exe();
  // The pipe's name is the machine's: an agent already serving it (an installed one) would
  // refuse ours, and its user's token file must not be replaced.
  if (client::waitForAgentPipe(agent_pipe::pipe_path(), 0ms)) GTEST_SKIP() << "an agent already serves the pipe";
  std::error_code ec;
  fs::remove(token_file(), ec);

  AgentRun agent;
  ASSERT_EQ(agent.spawn_error(), "");
  // The token is written after the pipe's name is taken and before clients are served.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!fs::exists(token_file()) && agent.running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(fs::exists(token_file())) << "no token file; agent log:\n" << agent.log();
  const std::string token = read_file(token_file());
  ASSERT_FALSE(token.empty());

  auto pipe = connect();
  ASSERT_TRUE(pipe) << agent.log();
  EXPECT_EQ(round_trip(*pipe, R"({"id":"1","method":"ping"})"),
            R"({"id":"1","ok":false,"error":"unauthorized: must call 'auth' first"})");
  EXPECT_EQ(round_trip(*pipe, R"({"id":"auth","method":"auth","params":{"token":"wrong"}})"),
            R"({"id":"auth","ok":false,"error":"auth: bad token"})");
  EXPECT_EQ(round_trip(*pipe, R"({"id":"auth","method":"auth","params":{"token":")" + token + R"("}})"),
            R"({"id":"auth","ok":true,"result":true})");
  EXPECT_EQ(round_trip(*pipe, R"({"id":"2","method":"ping"})"), R"({"id":"2","ok":true,"result":"pong"})");
  const std::string version = round_trip(*pipe, R"({"id":"3","method":"version"})");
  EXPECT_EQ(version.rfind(R"({"id":"3","ok":true,"result":{"agent":")", 0), 0u) << version;
  const std::string state = round_trip(*pipe, R"({"id":"4","method":"state"})");
  EXPECT_NE(state.find(R"("state":"idle")"), std::string::npos) << state;
  EXPECT_NE(state.find(R"("kill_switch_engaged":false)"), std::string::npos) << state;
  pipe.reset();

  // The client's own call checks who serves the pipe first: this agent was started by a
  // test, not by the service manager, so it is not LocalSystem and gets nothing.
  const auto outcome = client::syncIpcCall(agent_pipe::pipe_path(), token, R"({"id":"5","method":"ping"})");
  ASSERT_TRUE(std::holds_alternative<client::AgentIdentityMismatch>(outcome));
  EXPECT_NE(std::get<client::AgentIdentityMismatch>(outcome).detail.find("which is not LocalSystem"),
            std::string::npos);

  // A second agent finds the name taken and ends at once, leaving the first serving.
  AgentRun second;
  ASSERT_EQ(second.spawn_error(), "");
  const auto code = second.exit_within(30s);
  ASSERT_TRUE(code) << "a second agent kept running; its log:\n" << second.log();
  EXPECT_NE(*code, 0);
  EXPECT_NE(second.log().find("another agent owns " + agent_pipe::pipe_path()), std::string::npos) << second.log();
  EXPECT_TRUE(agent.running());
  auto again = connect();
  ASSERT_TRUE(again);
  EXPECT_EQ(round_trip(*again, R"({"id":"auth","method":"auth","params":{"token":")" + token + R"("}})"),
            R"({"id":"auth","ok":true,"result":true})");
}

}  // namespace
}  // namespace qor::agent
