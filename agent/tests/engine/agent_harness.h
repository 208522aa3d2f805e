// A real agent process in a temporary folder: its own data folder, socket and console
// user's home, the engine stand-in as its engine, its console log collected line by
// line so tests can wait for a line instead of sleeping.
#pragma once

#include <asio.hpp>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "json_util.h"
#include "scoped_env.h"

namespace qor::agent::testing_support {

using ::qor::test_support::ScopedEnv;

// Collects the lines of a child's stream on a thread of its own.
class LineLog {
 public:
  explicit LineLog(process::PipeReader reader);
  ~LineLog();
  LineLog(const LineLog&) = delete;
  LineLog& operator=(const LineLog&) = delete;

  // Waits until a line contains `part` (or the stream ends); the line, if seen.
  std::optional<std::string> wait_for(const std::string& part,
                                      std::chrono::seconds limit = std::chrono::seconds(30));
  // Waits until `count` lines contain `part` (or the stream ends); how many do.
  std::size_t wait_for_count(const std::string& part, std::size_t count,
                             std::chrono::seconds limit = std::chrono::seconds(30));
  [[nodiscard]] std::vector<std::string> lines() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  bool ended_ = false;
  std::thread thread_;
};

// One client connection to the agent's socket, authenticated.
class AgentClient {
 public:
  AgentClient(const std::filesystem::path& socket, const std::string& token);
  // Sends one request line (raw text, so tests control key order) and reads the answer.
  json::Json call_raw(const std::string& line);
  json::Json call(const std::string& method, const json::Json& params = nullptr);
  // The two halves of call_raw, for requests that must overlap another connection's.
  void send_raw(const std::string& line);
  json::Json receive();

 private:
  asio::io_context io_;
  asio::local::stream_protocol::socket socket_{io_};
  std::string buffer_;
};

// Which agent program runs: the built agent, or a test build of it with extra arguments.
struct AgentLaunch {
  std::filesystem::path exe = QOR_AGENT_EXE;
  std::vector<std::string> extra_args;
};

class AgentProcess {
 public:
  // Starts the agent with QOR_SINGBOX_EXE set to `engine` (empty: left unset).
  AgentProcess(const std::filesystem::path& root, const std::string& engine, const AgentLaunch& launch = {});
  ~AgentProcess();

  AgentClient client() const;
  [[nodiscard]] const std::filesystem::path& data_dir() const { return data_dir_; }
  // For clients of the agent's own: its socket, and the console user's home where the
  // agent writes the session token.
  [[nodiscard]] const std::filesystem::path& socket_path() const { return socket_; }
  [[nodiscard]] const std::filesystem::path& home() const { return home_; }
  LineLog& log() { return *log_; }
  process::ChildProcess& process() { return *child_; }

 private:
  std::filesystem::path root_;
  std::filesystem::path data_dir_;
  std::filesystem::path socket_;
  std::filesystem::path home_;
  std::optional<process::ChildProcess> child_;
  std::unique_ptr<LineLog> log_;
};

// The newest engine process id, from the stand-in's start line in `logs`.
std::optional<int> engine_pid(const json::Json& logs_result);

}  // namespace qor::agent::testing_support
