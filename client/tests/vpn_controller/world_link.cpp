#include "world_link.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <stdexcept>

#include "support/own_network_namespace.h"

namespace qor::vpn::test {

namespace {

using agent::testing_support::Echo;
using agent::testing_support::Netns;
using agent::testing_support::run_program;

constexpr const char* kClientAddress = "10.203.0.1";
constexpr const char* kWorldAddress = "10.203.0.2";
constexpr std::uint16_t kCountingPort = 7301;
constexpr int kMostDatagrams = 3000;
constexpr long kEveryNs = 20L * 1000 * 1000;

}  // namespace

std::unique_ptr<WorldLink> WorldLink::make(std::string& why) {
  if (::geteuid() != 0) {
    why = "needs root: creates a network namespace and a veth pair";
    return nullptr;
  }
  if (test_support::seesARealNetwork()) {
    why = "runs only in a network namespace of its own (ctest runs it through scripts/in-netns.sh)";
    return nullptr;
  }
  static int counter = 0;
  auto link = std::unique_ptr<WorldLink>(new WorldLink());
  link->world_ =
      std::make_unique<Netns>("qorrc-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + "-world");
  const std::string world = link->world_->name();
  run_program({"ip", "link", "add", "qorrc-c", "type", "veth", "peer", "name", "qorrc-w", "netns", world});
  run_program({"ip", "addr", "add", std::string(kClientAddress) + "/24", "dev", "qorrc-c"});
  link->world_->ip({"addr", "add", std::string(kWorldAddress) + "/24", "dev", "qorrc-w"});
  link->world_->ip({"link", "set", "qorrc-w", "up"});
  run_program({"ip", "link", "set", "qorrc-c", "up"});
  link->echo_ = std::make_unique<Echo>(*link->world_, std::vector<Echo::Service>{{SOCK_DGRAM, kWorldAddress, kCountingPort}});
  return link;
}

// The world's namespace takes its end of the pair with it; this namespace's end goes
// with the namespace when the test process ends.
WorldLink::~WorldLink() = default;

int WorldLink::arrived() const { return echo_->datagrams_on(kCountingPort); }

WorldLink::Sender::Sender(uid_t uid, gid_t gid) {
  // Everything the child needs is ready before fork: the test process has other threads,
  // so the child makes system calls only.
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kCountingPort);
  if (::inet_pton(AF_INET, kWorldAddress, &to.sin_addr) != 1) throw std::logic_error("world address");
  const timespec every{0, kEveryNs};
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork the sender");
  if (pid_ > 0) return;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(0);
  if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(2);
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) ::_exit(3);
  static const char kDatagram[] = "qor-reconnect-leak-probe";
  for (int i = 0; i < kMostDatagrams; ++i) {
    // A refused send (the kill-switch at work) is what the test hopes for; go on.
    (void)::sendto(fd, kDatagram, sizeof kDatagram, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ::nanosleep(&every, nullptr);
  }
  ::_exit(0);
}

WorldLink::Sender::~Sender() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

}  // namespace qor::vpn::test
