// Test helpers around a real agent process: a temporary data folder, the process itself
// with its own socket, a notify socket standing in for systemd, and socket clients
// (also as another uid).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "file_text.h"

namespace qor::agent::testing {

namespace fs = std::filesystem;

// A fresh folder under the system temp folder, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A datagram socket like the one systemd hands a Type=notify service.
class NotifySocket {
 public:
  explicit NotifySocket(const fs::path& path);
  ~NotifySocket();
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;
  const fs::path& path() const { return path_; }
  // Waits for the next message; nullopt when none came within a generous safety limit
  // (it only bounds a broken run, it measures nothing).
  std::optional<std::string> next_message();
  // Waits for a message containing `text`; false when the agent went quiet first.
  bool wait_for(const std::string& text);

 private:
  fs::path path_;
  int fd_ = -1;
};

struct AgentOptions {
  std::vector<std::string> args;
  std::map<std::string, std::string> env;  // added to (and overriding) the test's environment
  std::vector<std::string> unset;          // removed from it
};

class AgentProcess {
 public:
  AgentProcess(AgentOptions options, const fs::path& stderr_file);
  ~AgentProcess();  // kills the agent if it still runs
  AgentProcess(const AgentProcess&) = delete;
  AgentProcess& operator=(const AgentProcess&) = delete;

  void signal(int sig);
  // Waits for the process to end; its exit code (128 + signal when killed).
  int wait();
  // The same, giving up after `limit` (nullopt: still running). The limit only tells
  // "ends by itself" from "keeps running"; it measures nothing.
  std::optional<int> wait_for(std::chrono::milliseconds limit);

 private:
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
};

// Runs the agent binary to completion and captures its standard output.
struct RunResult {
  int exit_code;
  std::string out;
  std::string err;
};
RunResult run_agent(AgentOptions options, const fs::path& scratch);

// A client connection to the agent's socket.
class Client {
 public:
  explicit Client(const fs::path& socket);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  void send(const std::string& bytes);
  void finish_sending();  // half-close: the agent sees end of stream
  // The next line including its newline; empty at end of stream.
  std::string read_line();
  // Everything until the agent closes the connection.
  std::string read_to_end();
  // Whether the agent sent anything (or closed) within `limit`; reads nothing. Only for
  // checking that the agent stays silent, where no event could be waited for instead.
  bool answers_within(std::chrono::milliseconds limit);

 private:
  int fd_ = -1;
  std::string buffered_;
};

// Connects as `uid`/`gid` from a child process, sends `bytes` (if any, then half-closes)
// and returns all that the agent wrote before it closed the connection.
std::string exchange_as(uid_t uid, gid_t gid, const fs::path& socket, const std::string& bytes);

using test_support::read_file;

}  // namespace qor::agent::testing
