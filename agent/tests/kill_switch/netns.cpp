#include "netns.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <netinet/icmp6.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>

extern char** environ;

namespace qor::agent::testing_support {

namespace {

// Every probe and echo gives up after this long; it bounds a broken run, it measures nothing.
constexpr int kSafetyMs = 2000;

std::string read_all(int fd) {
  std::string out;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return out;
    }
  }
}

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

struct Address {
  sockaddr_storage storage{};
  socklen_t length = 0;
  int family = AF_UNSPEC;
};

Address parse(const std::string& text, std::uint16_t port) {
  Address a;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&a.storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&a.storage);
  if (::inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    a.length = sizeof(sockaddr_in);
    a.family = AF_INET;
  } else if (::inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    a.length = sizeof(sockaddr_in6);
    a.family = AF_INET6;
  } else {
    throw std::invalid_argument("not a numeric address: " + text);
  }
  return a;
}

Address any_address(int family, std::uint16_t port) { return parse(family == AF_INET ? "0.0.0.0" : "::", port); }

const sockaddr* as_sockaddr(const Address& a) { return reinterpret_cast<const sockaddr*>(&a.storage); }

// Everything a probe process needs, prepared before fork so the child only makes
// system calls (the test process has other threads; the child must not allocate).
struct PreparedProbe {
  Flow flow;
  Address target;
  Address source;
  bool bind_source;
  int netns;
  bool set_uid;
  uid_t uid;
  bool set_gid;
  gid_t gid;
  bool from_child;
};

int errno_or(int fallback) { return errno != 0 ? errno : fallback; }

void set_timeouts(int fd) {
  timeval tv{kSafetyMs / 1000, (kSafetyMs % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// The probe itself: 0 when the flow worked, else the errno that ended it.
int run_probe(const PreparedProbe& p) {
  const int family = p.target.family;
  int type = p.flow == Flow::tcp ? SOCK_STREAM : SOCK_DGRAM;
  int protocol = 0;
  if (p.flow == Flow::ping) protocol = family == AF_INET ? static_cast<int>(IPPROTO_ICMP) : static_cast<int>(IPPROTO_ICMPV6);
  int fd = ::socket(family, type | SOCK_CLOEXEC, protocol);
  if (fd < 0) return errno_or(EIO);
  set_timeouts(fd);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (p.bind_source && ::bind(fd, as_sockaddr(p.source), p.source.length) != 0) return errno_or(EIO);

  char message[64] = {};
  std::size_t length = 0;
  if (p.flow == Flow::ping) {
    // The kernel fills in the identifier and checksum of a ping socket's echo request.
    message[0] = static_cast<char>(family == AF_INET ? ICMP_ECHO : ICMP6_ECHO_REQUEST);
    message[7] = 1;  // sequence
    length = 8;
  }
  std::memcpy(message + length, kProbeMarker, std::strlen(kProbeMarker));
  length += std::strlen(kProbeMarker);

  if (::connect(fd, as_sockaddr(p.target), p.target.length) != 0) return errno_or(EIO);
  if (::send(fd, message, length, MSG_NOSIGNAL) < 0) return errno_or(EIO);
  if (p.flow == Flow::udp_send) return 0;
  char reply[256];
  ssize_t n = ::recv(fd, reply, sizeof reply, 0);
  if (n > 0) return 0;
  if (n == 0) return ECONNRESET;
  return errno_or(EIO);
}

}  // namespace

bool running_as_root() { return ::geteuid() == 0; }

std::string run_program(const std::vector<std::string>& argv) {
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) fail("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  UniqueFd out_read(out[0]);
  UniqueFd err_read(err[0]);
  std::string command;
  for (const auto& a : argv) command += (command.empty() ? "" : " ") + a;
  if (rc != 0) throw std::runtime_error("cannot start " + command + ": " + std::strerror(rc));
  std::string text = read_all(out_read.get());
  std::string errors = read_all(err_read.get());
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(command + " failed: " + errors);
  }
  return text;
}

Netns::Netns(std::string name) : name_(std::move(name)) {
  run_program({"ip", "netns", "add", name_});
  fd_.reset(::open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd_) fail("open namespace " + name_);
  ip({"link", "set", "lo", "up"});
}

Netns::~Netns() {
  fd_.reset();
  try {
    run_program({"ip", "netns", "del", name_});
  } catch (const std::exception&) {
    // Already gone; nothing else to undo.
  }
}

void Netns::ip(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"ip", "-n", name_};
  argv.insert(argv.end(), args.begin(), args.end());
  run_program(argv);
}

std::string Netns::exec(const std::vector<std::string>& argv) const {
  std::vector<std::string> full = {"ip", "netns", "exec", name_};
  full.insert(full.end(), argv.begin(), argv.end());
  return run_program(full);
}

void Netns::sysctl(const std::string& key, const std::string& value) const {
  (void)exec({"sysctl", "-q", "-w", key + "=" + value});
}

bool Netns::holds_process(pid_t pid) const {
  struct stat mine {};
  struct stat theirs {};
  if (::fstat(fd_.get(), &mine) != 0) return false;
  if (::stat(("/proc/" + std::to_string(pid) + "/ns/net").c_str(), &theirs) != 0) return false;
  return mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

void inside(const Netns& ns, const std::function<void()>& fn) {
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      if (::setns(ns.fd(), CLONE_NEWNET) != 0) fail("enter namespace " + ns.name());
      fn();
    } catch (...) {
      failure = std::current_exception();
    }
  });
  worker.join();
  if (failure) std::rethrow_exception(failure);
}

EnteredNetns::EnteredNetns(const Netns& ns) : home_(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
  if (!home_) fail("open own namespace");
  if (::setns(ns.fd(), CLONE_NEWNET) != 0) fail("enter namespace " + ns.name());
}

EnteredNetns::~EnteredNetns() {
  if (::setns(home_.get(), CLONE_NEWNET) != 0) std::terminate();  // never carry on in the wrong namespace
}

Echo::Echo(const Netns& ns, const std::vector<Service>& services) {
  inside(ns, [&] {
    for (const auto& s : services) {
      Address a = parse(s.address, s.port);
      UniqueFd fd(::socket(a.family, s.type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      if (!fd) fail("echo socket");
      int one = 1;
      ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      if (::bind(fd.get(), as_sockaddr(a), a.length) != 0) fail("bind echo " + s.address + ":" + std::to_string(s.port));
      if (s.type == SOCK_STREAM && ::listen(fd.get(), 16) != 0) fail("listen");
      sockets_.push_back({std::move(fd), s.type, s.port, s.type == SOCK_STREAM});
    }
  });
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) fail("pipe");
  wake_read_.reset(wake[0]);
  wake_write_.reset(wake[1]);
  thread_ = std::thread([this] { serve(); });
}

Echo::~Echo() {
  (void)::write(wake_write_.get(), "x", 1);
  thread_.join();
}

int Echo::datagrams_on(std::uint16_t port) const {
  std::lock_guard lock(mu_);
  auto it = datagrams_.find(port);
  return it == datagrams_.end() ? 0 : it->second;
}

void Echo::serve() {
  std::vector<UniqueFd> connections;
  for (;;) {
    std::vector<pollfd> fds = {{wake_read_.get(), POLLIN, 0}};
    for (const auto& s : sockets_) fds.push_back({s.fd.get(), POLLIN, 0});
    for (const auto& c : connections) fds.push_back({c.get(), POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
    if (fds[0].revents != 0) return;
    char buffer[2048];
    for (std::size_t i = 0; i < sockets_.size(); ++i) {
      if (fds[1 + i].revents == 0) continue;
      Socket& s = sockets_[i];
      if (s.listening) {
        int c = ::accept4(s.fd.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) connections.emplace_back(c);
        continue;
      }
      sockaddr_storage from{};
      socklen_t from_length = sizeof from;
      ssize_t n = ::recvfrom(s.fd.get(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
      if (n <= 0) continue;
      {
        std::lock_guard lock(mu_);
        ++datagrams_[s.port];
      }
      (void)::sendto(s.fd.get(), buffer, static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&from),
                     from_length);
    }
    std::vector<UniqueFd> still_open;
    for (std::size_t i = 0; i < connections.size(); ++i) {
      if (fds[1 + sockets_.size() + i].revents == 0) {
        still_open.push_back(std::move(connections[i]));
        continue;
      }
      ssize_t n = ::read(connections[i].get(), buffer, sizeof buffer);
      if (n > 0 && ::send(connections[i].get(), buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) == n) {
        still_open.push_back(std::move(connections[i]));
      }
    }
    connections = std::move(still_open);
  }
}

int probe(const Netns& ns, const Probe& p) {
  PreparedProbe prepared{};
  prepared.flow = p.flow;
  prepared.target = parse(p.address, p.port);
  prepared.bind_source = p.source_port != 0;
  prepared.source = any_address(prepared.target.family, p.source_port);
  prepared.netns = ns.fd();
  prepared.set_uid = p.uid.has_value();
  prepared.uid = p.uid.value_or(0);
  prepared.set_gid = p.gid.has_value();
  prepared.gid = p.gid.value_or(0);
  prepared.from_child = p.from_child;

  pid_t pid = ::fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    if (::setns(prepared.netns, CLONE_NEWNET) != 0) ::_exit(250);
    if (prepared.set_gid && (::setgroups(0, nullptr) != 0 || ::setgid(prepared.gid) != 0)) ::_exit(251);
    if (prepared.set_uid && ::setuid(prepared.uid) != 0) ::_exit(252);
    if (prepared.from_child) {
      pid_t child = ::fork();
      if (child == 0) ::_exit(run_probe(prepared));
      int status = 0;
      if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) ::_exit(253);
      ::_exit(WEXITSTATUS(status));
    }
    ::_exit(run_probe(prepared));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) throw std::runtime_error("probe process died");
  int code = WEXITSTATUS(status);
  if (code >= 250) throw std::runtime_error("probe could not take its identity, code " + std::to_string(code));
  return code;
}

Tun::Tun(const Netns& ns, const std::string& name) {
  inside(ns, [&] {
    fd_.reset(::open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK));
    if (!fd_) fail("open /dev/net/tun");
    ifreq req{};
    std::strncpy(req.ifr_name, name.c_str(), IFNAMSIZ - 1);
    req.ifr_flags = IFF_TUN | IFF_NO_PI;
    if (::ioctl(fd_.get(), TUNSETIFF, &req) != 0) fail("TUNSETIFF " + name);
  });
}

bool Tun::saw(const std::string& marker) {
  char packet[2048];
  for (;;) {
    pollfd p{fd_.get(), POLLIN, 0};
    if (::poll(&p, 1, kSafetyMs) != 1) return false;
    ssize_t n = ::read(fd_.get(), packet, sizeof packet);
    if (n <= 0) continue;
    if (::memmem(packet, static_cast<std::size_t>(n), marker.data(), marker.size()) != nullptr) return true;
  }
}

}  // namespace qor::agent::testing_support
