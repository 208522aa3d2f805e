// What the agent's benchmarks share: a real agent in the foreground in a scratch folder
// (the bench's user as console user), Unix-socket clients, and what /proc tells of the
// agent while it runs.
#pragma once

#include <sys/types.h>
#include <sys/un.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qor::bench {

namespace fs = std::filesystem;

sockaddr_un address_of(const fs::path& path);
// A connected stream socket; throws when the connect fails.
int connect_to(const fs::path& path);
void send_all(int fd, std::string_view bytes);
// Up to and including the next newline, read a byte at a time (what a simple client does).
std::string read_line(int fd);

// Reads lines through a buffer of its own.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  // The next line including its newline; empty at end of stream.
  std::string next();

 private:
  int fd_;
  std::string buffered_;
};

// The agent with its own socket, data folder and console-user home below `dir`; ready
// (READY=1 on its notify socket) when constructed, stopped with SIGTERM when destroyed.
class Agent {
 public:
  explicit Agent(const fs::path& dir);
  ~Agent();
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;
  const fs::path& socket() const { return socket_; }
  const std::string& token() const { return token_; }
  pid_t pid() const { return pid_; }
  // The `auth` line with this agent's token.
  std::string auth_line() const;

 private:
  fs::path socket_;
  pid_t pid_ = -1;
  std::string token_;
};

// VmRSS of a process, in KiB.
std::size_t resident_kib(pid_t pid);
// How many sockets a process holds open.
std::size_t open_sockets(pid_t pid);

// The value below which `fraction` of the samples lie (nearest rank); sorts `samples`.
double percentile(std::vector<double>& samples, double fraction);

}  // namespace qor::bench
