// What a client pays per agent call: connect, `auth`, `ping`, close, as the client does
// it (one line, its answer, the next line, its answer). The baseline is a raw Unix-socket
// echo server answering the same two lines on the same machine. Both run side by side in
// alternating rounds so drift hits them alike; the ratio of the medians is printed.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"

namespace {

using namespace qor::bench;
using Clock = std::chrono::steady_clock;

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
  int rc = 0;
  try {
    Agent agent(dir);
    EchoServer echo(dir / "echo.sock");
    const std::string auth = agent.auth_line();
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
    const double a = percentile(agent_us, 0.5);
    const double e = percentile(echo_us, 0.5);
    std::printf("calls per round %d, rounds %d\n", calls, rounds);
    std::printf("agent (connect, auth, ping, close): %.1f us per call (median of rounds)\n", a);
    std::printf("raw echo of the same two lines:     %.1f us per call (median of rounds)\n", e);
    std::printf("ratio agent/echo: %.2fx (goal: at most 1.2x)\n", a / e);
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "bench failed: %s\n", ex.what());
    rc = 1;
  }
  fs::remove_all(dir);
  return rc;
}
