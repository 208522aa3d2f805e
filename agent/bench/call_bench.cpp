// What a client pays per agent call: connect, `auth`, `ping`, close, as the client does
// it (one line, its answer, the next line, its answer). The baseline is a raw Unix-socket
// echo server answering the same two lines on the same machine. Both run side by side in
// alternating rounds so drift hits them alike; the ratio of the medians is printed.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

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
    throw std::runtime_error("connect " + path.string() + ": " + std::strerror(errno));
  }
  return fd;
}

void send_all(int fd, const std::string& s) {
  for (std::size_t done = 0; done < s.size();) {
    const ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("send failed");
    done += static_cast<std::size_t>(n);
  }
}

// Reads up to and including the next newline (one answer).
std::string read_line(int fd) {
  std::string line;
  char c = 0;
  while (::recv(fd, &c, 1, 0) == 1) {
    line.push_back(c);
    if (c == '\n') break;
  }
  return line;
}

// One call as the client makes it; returns the second answer.
std::string call(const fs::path& socket, const std::string& auth, const std::string& ping) {
  const int fd = connect_to(socket);
  send_all(fd, auth);
  const std::string first = read_line(fd);
  send_all(fd, ping);
  std::string second = read_line(fd);
  ::close(fd);
  if (first.empty() || second.empty()) throw std::runtime_error("no answer from " + socket.string());
  return second;
}

// The baseline: answers every line with itself until the client closes.
class EchoServer {
 public:
  explicit EchoServer(fs::path path) : path_(std::move(path)) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un addr = address_of(path_);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 128) != 0) {
      throw std::runtime_error("echo server bind failed");
    }
    thread_ = std::thread([this] { serve(); });
  }
  ~EchoServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }

 private:
  void serve() {
    while (!stop_) {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string pending;
      char buf[8192];
      for (ssize_t n; (n = ::recv(c, buf, sizeof buf, 0)) > 0;) {
        pending.append(buf, static_cast<std::size_t>(n));
        for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
          send_all(c, pending.substr(0, nl + 1));
          pending.erase(0, nl + 1);
        }
      }
      ::close(c);
    }
  }

  fs::path path_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The agent in the foreground with the bench's user as console user, in a scratch folder.
class Agent {
 public:
  explicit Agent(const fs::path& dir) : socket_(dir / "agent.sock") {
    const fs::path notify = dir / "notify.sock";
    const int nfd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_un addr = address_of(notify);
    ::bind(nfd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    const std::string uid = std::to_string(::getuid());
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
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
      throw std::runtime_error("cannot start the agent");
    }
    posix_spawn_file_actions_destroy(&actions);
    char buf[256];
    for (ssize_t n; (n = ::recv(nfd, buf, sizeof buf, 0)) > 0;) {
      if (std::string(buf, static_cast<std::size_t>(n)).find("READY=1") != std::string::npos) break;
    }
    ::close(nfd);
    std::ifstream in(dir / "home/.local/share/com.qor/agent.tok");
    std::getline(in, token_);
  }
  ~Agent() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  const fs::path& socket() const { return socket_; }
  const std::string& token() const { return token_; }

 private:
  fs::path socket_;
  pid_t pid_ = -1;
  std::string token_;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Mean microseconds per call over one round.
double round_us(const fs::path& socket, const std::string& auth, const std::string& ping, int calls) {
  const auto start = Clock::now();
  for (int i = 0; i < calls; ++i) call(socket, auth, ping);
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls;
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 500;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 21;
  const fs::path dir = fs::temp_directory_path() / ("qor-agent-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir / "home");
  int rc = 0;
  try {
    Agent agent(dir);
    EchoServer echo(dir / "echo.sock");
    const std::string auth = R"({"id":"auth","method":"auth","params":{"token":")" + agent.token() + "\"}}\n";
    const std::string ping = "{\"id\":1,\"method\":\"ping\"}\n";
    if (call(agent.socket(), auth, ping) != "{\"id\":1,\"ok\":true,\"result\":\"pong\"}\n") {
      throw std::runtime_error("the agent did not answer the ping");
    }
    round_us(agent.socket(), auth, ping, calls / 5 + 1);  // warm-up
    round_us(dir / "echo.sock", auth, ping, calls / 5 + 1);
    std::vector<double> agent_us, echo_us;
    for (int r = 0; r < rounds; ++r) {
      agent_us.push_back(round_us(agent.socket(), auth, ping, calls));
      echo_us.push_back(round_us(dir / "echo.sock", auth, ping, calls));
    }
    const double a = median(agent_us);
    const double e = median(echo_us);
    std::printf("calls per round %d, rounds %d\n", calls, rounds);
    std::printf("agent (connect, auth, ping, close): %.1f us per call (median of rounds)\n", a);
    std::printf("raw echo of the same two lines:     %.1f us per call (median of rounds)\n", e);
    std::printf("ratio agent/echo: %.2fx (goal: at most 1.5x)\n", a / e);
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "bench failed: %s\n", ex.what());
    rc = 1;
  }
  fs::remove_all(dir);
  return rc;
}
