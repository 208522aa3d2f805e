// The agent under load: `clients` clients at once, each connecting, authenticating and
// making `calls` calls on its connection (ping, state and version in turn, every tenth a
// `logs` of 200 lines), while `idle` connections that never authenticate are held open.
// The same clients and idle connections then run against a raw Unix-socket echo server
// on one thread (it answers every line with itself), so the figures are ratios against
// the bare transport on the same machine at the same time.
//
//   load_bench [clients=64] [calls=1000] [idle=64]
//
// The agent serves at most 64 connections at once, authenticated or not, and takes a
// slot before it accepts. The idle connections are opened first, as a program that
// hoards connections would: when they and the clients together exceed the bound, the
// clients wait in the socket's listen queue until the agent closes idle ones at their
// 10 s deadline. That wait is reported as the admission time and kept out of the call
// latencies. Exits non-zero when any call failed.
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <latch>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"

namespace {

using namespace qor::bench;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kConnectionBound = 64;  // the agent's, authenticated or not
constexpr std::string_view kDeadlineRefusal = "no auth within 10 s";

std::string request(int i) {
  const std::string id = std::to_string(i);
  if (i % 10 == 9) return R"({"id":)" + id + R"(,"method":"logs","params":{"tail":200}})" + "\n";
  static const char* const kMethods[] = {"ping", "state", "version"};
  return R"({"id":)" + id + R"(,"method":")" + kMethods[i % 3] + "\"}\n";
}

// A raw echo server on one thread, as the agent has one: epoll, non-blocking sockets.
class EchoServer {
 public:
  explicit EchoServer(const fs::path& path) {
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const sockaddr_un addr = address_of(path);
    if (::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, SOMAXCONN) != 0) {
      throw std::runtime_error("echo server bind failed");
    }
    epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
    watch(listen_fd_);
    watch(wake_fd_);
    thread_ = std::thread([this] { serve(); });
  }
  ~EchoServer() {
    const std::uint64_t one = 1;
    (void)::write(wake_fd_, &one, sizeof one);
    thread_.join();
    for (auto& [fd, pending] : pending_) ::close(fd);
    ::close(listen_fd_);
    ::close(wake_fd_);
    ::close(epoll_fd_);
  }

 private:
  void watch(int fd) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev);
  }

  void serve() {
    epoll_event events[64];
    for (;;) {
      const int n = ::epoll_wait(epoll_fd_, events, 64, -1);
      for (int i = 0; i < n; ++i) {
        const int fd = events[i].data.fd;
        if (fd == wake_fd_) return;
        if (fd == listen_fd_) {
          for (int c; (c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;) {
            pending_[c];
            watch(c);
          }
          continue;
        }
        echo(fd);
      }
    }
  }

  void echo(int fd) {
    std::string& pending = pending_[fd];
    char buf[16384];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      ::close(fd);
      pending_.erase(fd);
      return;
    }
    pending.append(buf, static_cast<std::size_t>(n));
    const auto end = pending.rfind('\n');
    if (end == std::string::npos) return;
    // Answers are a few lines at most: they fit the socket buffer, so a non-blocking
    // send takes them whole.
    (void)::send(fd, pending.data(), end + 1, MSG_NOSIGNAL);
    pending.erase(0, end + 1);
  }

  int listen_fd_ = -1;
  int epoll_fd_ = -1;
  int wake_fd_ = -1;
  std::map<int, std::string> pending_;
  std::thread thread_;
};

struct RunResult {
  std::vector<double> latencies_us;
  std::size_t errors = 0;
  double call_seconds = 0;       // from the first call sent to the last answer read
  double max_admission_s = 0;    // from connect to the answer to `auth`
  std::vector<std::string> first_errors;
};

using Check = std::function<bool(const std::string& sent, const std::string& answer)>;

// Runs the clients to their end; `during` is called on this thread until they are done.
RunResult run_clients(const fs::path& socket, const std::string& auth, int clients, int calls,
                      const Check& check, const std::function<void()>& during) {
  RunResult result;
  std::mutex mu;
  Clock::time_point first_call = Clock::time_point::max();
  Clock::time_point last_answer = Clock::time_point::min();
  std::latch start(clients);
  std::atomic<int> running{clients};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&] {
      std::vector<double> mine;
      mine.reserve(static_cast<std::size_t>(calls));
      std::size_t errors = 0;
      std::vector<std::string> messages;
      double admission = 0;
      Clock::time_point began{}, ended{};
      start.arrive_and_wait();
      try {
        const auto connected_at = Clock::now();
        const int fd = connect_to(socket);
        LineReader reader(fd);
        send_all(fd, auth);
        const std::string authed = reader.next();
        admission = std::chrono::duration<double>(Clock::now() - connected_at).count();
        if (!check(auth, authed)) throw std::runtime_error("auth answered " + authed);
        began = Clock::now();
        for (int i = 0; i < calls; ++i) {
          const std::string line = request(i);
          const auto sent = Clock::now();
          send_all(fd, line);
          const std::string answer = reader.next();
          mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
          if (!check(line, answer)) {
            ++errors;
            if (messages.size() < 3) messages.push_back(line + " -> " + answer);
            if (answer.empty()) break;  // the connection is gone
          }
        }
        ended = Clock::now();
        ::close(fd);
      } catch (const std::exception& e) {
        errors += static_cast<std::size_t>(calls) - mine.size() + 1;
        messages.push_back(e.what());
        ended = Clock::now();
      }
      std::lock_guard lock(mu);
      result.latencies_us.insert(result.latencies_us.end(), mine.begin(), mine.end());
      result.errors += errors;
      for (auto& m : messages) {
        if (result.first_errors.size() < 5) result.first_errors.push_back(std::move(m));
      }
      result.max_admission_s = std::max(result.max_admission_s, admission);
      if (began != Clock::time_point{}) first_call = std::min(first_call, began);
      last_answer = std::max(last_answer, ended);
      --running;
    });
  }
  while (running > 0) during();
  for (auto& t : threads) t.join();
  if (first_call < last_answer) result.call_seconds = std::chrono::duration<double>(last_answer - first_call).count();
  return result;
}

std::vector<int> open_idle(const fs::path& socket, int count) {
  std::vector<int> fds;
  for (int i = 0; i < count; ++i) fds.push_back(connect_to(socket));
  return fds;
}

// How many of the idle connections the agent has told of their deadline (and closed).
int told_deadline(const std::vector<int>& fds) {
  int told = 0;
  for (const int fd : fds) {
    char buf[256];
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0 && std::string(buf, static_cast<std::size_t>(n)).find(kDeadlineRefusal) != std::string::npos) ++told;
  }
  return told;
}

void close_all(std::vector<int>& fds) {
  for (const int fd : fds) ::close(fd);
  fds.clear();
}

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits (bounded) until the agent holds `count` sockets; what it holds in the end.
std::size_t await_sockets(pid_t pid, std::size_t count, std::chrono::seconds limit) {
  const auto until = Clock::now() + limit;
  std::size_t now = open_sockets(pid);
  while (now != count && Clock::now() < until) {
    pause_ms(10);
    now = open_sockets(pid);
  }
  return now;
}

double mib(std::size_t kib) { return static_cast<double>(kib) / 1024.0; }

}  // namespace

int main(int argc, char** argv) {
  const int clients = argc > 1 ? std::atoi(argv[1]) : 64;
  const int calls = argc > 2 ? std::atoi(argv[2]) : 1000;
  const int idle = argc > 3 ? std::atoi(argv[3]) : 64;
  const fs::path dir = fs::temp_directory_path() / ("qor-agent-load-" + std::to_string(::getpid()));
  int rc = 0;
  try {
    Agent agent(dir);
    const std::string auth = agent.auth_line();
    const Check agent_ok = [](const std::string&, const std::string& answer) {
      return answer.find("\"ok\":true") != std::string::npos;
    };
    const Check echoed = [](const std::string& sent, const std::string& answer) { return answer == sent; };

    // One call first, as a client would make, then the agent's figures at rest.
    run_clients(agent.socket(), auth, 1, 1, agent_ok, [] { pause_ms(1); });
    pause_ms(500);
    const std::size_t sockets_at_rest = open_sockets(agent.pid());
    const std::size_t rss_before = resident_kib(agent.pid());

    RunResult echo;
    {
      EchoServer server(dir / "echo.sock");
      auto held = open_idle(dir / "echo.sock", idle);
      echo = run_clients(dir / "echo.sock", auth, clients, calls, echoed, [] { pause_ms(20); });
      close_all(held);
    }

    auto held = open_idle(agent.socket(), idle);
    const std::size_t accepted_idle =
        await_sockets(agent.pid(), sockets_at_rest + std::min<std::size_t>(idle, kConnectionBound),
                      std::chrono::seconds(5)) - sockets_at_rest;
    std::size_t rss_during = resident_kib(agent.pid());
    const RunResult served = run_clients(agent.socket(), auth, clients, calls, agent_ok, [&] {
      rss_during = std::max(rss_during, resident_kib(agent.pid()));
      pause_ms(20);
    });
    const int told = told_deadline(held);
    close_all(held);
    await_sockets(agent.pid(), sockets_at_rest, std::chrono::seconds(15));
    pause_ms(500);
    const std::size_t rss_after = resident_kib(agent.pid());

    const double total = static_cast<double>(clients) * calls;
    auto agent_lat = served.latencies_us;
    auto echo_lat = echo.latencies_us;
    const double a50 = percentile(agent_lat, 0.50), a99 = percentile(agent_lat, 0.99);
    const double e50 = percentile(echo_lat, 0.50), e99 = percentile(echo_lat, 0.99);
    const double a_rate = served.call_seconds > 0 ? total / served.call_seconds : 0;
    const double e_rate = echo.call_seconds > 0 ? total / echo.call_seconds : 0;
    const double growth = rss_before ? (static_cast<double>(rss_after) / static_cast<double>(rss_before) - 1) * 100 : 0;

    std::printf("load: %d clients x %d calls (ping, state, version; every tenth logs), %d idle "
                "unauthenticated connections held open\n", clients, calls, idle);
    std::printf("calls per second:  agent %.0f, echo %.0f, ratio agent/echo %.2f\n", a_rate, e_rate,
                e_rate > 0 ? a_rate / e_rate : 0);
    std::printf("latency p50:       agent %.1f us, echo %.1f us, ratio %.2fx\n", a50, e50, e50 > 0 ? a50 / e50 : 0);
    std::printf("latency p99:       agent %.1f us, echo %.1f us, ratio %.2fx\n", a99, e99, e99 > 0 ? a99 / e99 : 0);
    std::printf("errors:            agent %zu, echo %zu\n", served.errors, echo.errors);
    std::printf("admission:         slowest client authenticated %.3f s after connecting\n",
                served.max_admission_s);
    std::printf("idle connections:  %zu of %d accepted before the clients came (bound: %zu at once, "
                "authenticated or not); %d told of the 10 s deadline and closed during the run\n",
                accepted_idle, idle, kConnectionBound, told);
    std::printf("agent resident:    before %.2f MiB, during (peak) %.2f MiB, after %.2f MiB "
                "(%+.1f %%, goal within 10 %%: %s)\n", mib(rss_before), mib(rss_during), mib(rss_after),
                growth, growth <= 10.0 ? "met" : "NOT met");
    for (const auto& e : served.first_errors) std::printf("agent error: %s\n", e.c_str());
    for (const auto& e : echo.first_errors) std::printf("echo error: %s\n", e.c_str());
    if (served.errors != 0 || echo.errors != 0) rc = 1;
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "load bench failed: %s\n", ex.what());
    rc = 1;
  }
  fs::remove_all(dir);
  return rc;
}
