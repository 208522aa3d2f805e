/*
 * Provides what the agent benchmarks share: starting a real agent and talking to it over Unix
 * stream sockets. The Agent constructor spawns the agent with an environment that points at a
 * scratch folder. It waits for a READY=1 datagram on a notify socket it bound itself, then reads
 * the auth token the agent wrote. Clients connect with connect_to, write with send_all, and read
 * either with read_line (one recv per byte) or with LineReader (buffered). resident_kib and
 * open_sockets read the agent's /proc entries, and percentile picks a nearest-rank value from
 * sorted samples.
 */
#include "bench_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace qor::bench {

// strncpy copies at most sizeof sun_path - 1 bytes, so the last byte keeps the zero from
// value-initialisation and a longer path is cut to fit.
sockaddr_un address_of(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  return addr;
}

int connect_to(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un addr = address_of(path);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    // errno is saved before close, which may overwrite it.
    const int err = errno;
    ::close(fd);
    throw std::runtime_error("connect " + path.string() + ": " + std::strerror(err));
  }
  return fd;
}

void send_all(int fd, std::string_view bytes) {
  // send may take fewer bytes than asked, so this loops until all are sent. MSG_NOSIGNAL turns a
  // closed peer into an error return instead of SIGPIPE.
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("send failed");
    done += static_cast<std::size_t>(n);
  }
}

std::string read_line(int fd) {
  std::string line;
  char c = 0;
  // Reading one byte at a time never consumes past the newline, so the next line stays in the
  // socket. At end of stream or on error, the bytes read so far come back, possibly empty and
  // without a newline.
  while (::recv(fd, &c, 1, 0) == 1) {
    line.push_back(c);
    if (c == '\n') break;
  }
  return line;
}

std::string LineReader::next() {
  for (;;) {
    // A complete line already buffered is served before reading again, since one recv can bring
    // several lines.
    if (auto nl = buffered_.find('\n'); nl != std::string::npos) {
      std::string line = buffered_.substr(0, nl + 1);
      buffered_.erase(0, nl + 1);
      return line;
    }
    char buf[16384];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    // On end of stream or error, a partial line left in buffered_ is not returned.
    if (n <= 0) return {};
    buffered_.append(buf, static_cast<std::size_t>(n));
  }
}

Agent::Agent(const fs::path& dir) : socket_(dir / "agent.sock") {
  fs::create_directories(dir / "home");
  const fs::path notify = dir / "notify.sock";
  // The notify socket is bound before the spawn, so the agent's READY=1 datagram has somewhere to
  // land.
  const int nfd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const sockaddr_un addr = address_of(notify);
  ::bind(nfd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  const std::string uid = std::to_string(::getuid());
  // The child gets only these variables, plus QOR_AGENT_LOG when set, not the bench's own
  // environment.
  std::vector<std::string> env{"PROGRAMDATA=" + dir.string(), "QOR_AGENT_PIPE=" + socket_.string(),
                               "QOR_CONSOLE_HOME=" + (dir / "home").string(),
                               "NOTIFY_SOCKET=" + notify.string()};
  if (const char* f = std::getenv("QOR_AGENT_LOG")) env.push_back(std::string("QOR_AGENT_LOG=") + f);
  std::vector<std::string> args{QOR_AGENT_EXE, "--foreground", "--console-user", uid};
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  for (auto& e : env) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The agent's stderr is opened on /dev/null, which keeps its output off the bench's terminal.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ::close(nfd);
    throw std::runtime_error("cannot start the agent");
  }
  // Bounds only a broken start (the agent failed or hangs); it measures nothing.
  const timeval limit{30, 0};
  ::setsockopt(nfd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  bool ready = false;
  char buf[256];
  // Takes datagrams until one contains READY=1. When the 30 s receive timeout expires, recv
  // returns -1 and the loop ends with ready still false.
  for (ssize_t n; !ready && (n = ::recv(nfd, buf, sizeof buf, 0)) > 0;) {
    ready = std::string(buf, static_cast<std::size_t>(n)).find("READY=1") != std::string::npos;
  }
  ::close(nfd);
  if (!ready) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    throw std::runtime_error("the agent did not become ready");
  }
  // Only the first line of the token file is kept.
  std::ifstream in(dir / "home/.local/share/com.qor/agent.tok");
  std::getline(in, token_);
}

Agent::~Agent() {
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

std::string Agent::auth_line() const {
  // The token is inserted as is: a token abc gives
  // {"id":"auth","method":"auth","params":{"token":"abc"}} plus a newline.
  return R"({"id":"auth","method":"auth","params":{"token":")" + token_ + "\"}}\n";
}

std::size_t resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // For a line such as "VmRSS:    1234 kB", strtoul skips the spaces and stops before "kB",
    // giving 1234. A missing process or line gives 0.
    if (line.rfind("VmRSS:", 0) == 0) return std::strtoul(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

std::size_t open_sockets(pid_t pid) {
  std::size_t count = 0;
  std::error_code ec;
  // Because an error_code is passed, an unreadable fd directory yields no entries and a count of
  // 0. A link that cannot be read gives an empty path and is not counted.
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code link_ec;
    if (fs::read_symlink(entry.path(), link_ec).string().rfind("socket:", 0) == 0) ++count;
  }
  return count;
}

double percentile(std::vector<double>& samples, double fraction) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  // Nearest rank: with 21 samples and fraction 0.5, rank = ceil(10.5) = 11, which is index 10, the
  // median. The clamp maps fraction 0 to the smallest sample and values above 1 to the largest.
  const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(samples.size())));
  return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

}  // namespace qor::bench
