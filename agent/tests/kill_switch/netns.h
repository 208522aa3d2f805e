// Network namespaces for firewall tests that need root: a namespace of the test's own
// (created with `ip netns add`, removed at the end), ways to act inside it, echo
// services, and probes that report how a flow from inside a namespace fared.
//
// Nothing here touches the machine's own namespace: every socket and firewall change is
// made from a thread or process that entered a test namespace first.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "unique_fd.h"

namespace qor::agent::testing_support {

bool running_as_root();

// Runs a program (searched in PATH) and returns its standard output; throws with its
// standard error when it exits non-zero.
std::string run_program(const std::vector<std::string>& argv);

class Netns {
 public:
  explicit Netns(std::string name);
  ~Netns();
  Netns(const Netns&) = delete;
  Netns& operator=(const Netns&) = delete;

  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] int fd() const { return fd_.get(); }
  // Runs `ip -n NAME args...`.
  void ip(const std::vector<std::string>& args) const;
  // Runs a program inside the namespace (`ip netns exec`) and returns its output.
  [[nodiscard]] std::string exec(const std::vector<std::string>& argv) const;
  // Writes a sysctl of this namespace ("net/ipv4/ping_group_range").
  void sysctl(const std::string& key, const std::string& value) const;
  // True when process `pid` lives in this namespace.
  [[nodiscard]] bool holds_process(pid_t pid) const;

 private:
  std::string name_;
  UniqueFd fd_;
};

// Runs `fn` on a thread of its own that entered `ns`; sockets it makes belong to `ns`.
void inside(const Netns& ns, const std::function<void()>& fn);

// While alive, the calling thread is in `ns`: processes it starts are born there.
class EnteredNetns {
 public:
  explicit EnteredNetns(const Netns& ns);
  ~EnteredNetns();
  EnteredNetns(const EnteredNetns&) = delete;
  EnteredNetns& operator=(const EnteredNetns&) = delete;

 private:
  UniqueFd home_;
};

// Echo services: TCP listeners that echo what each connection sends, and UDP sockets
// that send every datagram back, served by one thread until destroyed.
class Echo {
 public:
  // Opens the listed services inside `ns`. Addresses are numeric ("10.1.0.2", "fd00::2").
  struct Service {
    int type;  // SOCK_STREAM or SOCK_DGRAM
    std::string address;
    std::uint16_t port;
  };
  Echo(const Netns& ns, const std::vector<Service>& services);
  ~Echo();
  Echo(const Echo&) = delete;
  Echo& operator=(const Echo&) = delete;

  // Datagrams received on a UDP service port so far.
  [[nodiscard]] int datagrams_on(std::uint16_t port) const;

 private:
  void serve();
  struct Socket {
    UniqueFd fd;
    int type;
    std::uint16_t port;
    bool listening;
  };
  std::vector<Socket> sockets_;
  UniqueFd wake_read_, wake_write_;
  mutable std::mutex mu_;
  std::map<std::uint16_t, int> datagrams_;
  std::thread thread_;
};

// How a flow from inside a namespace fared.
enum class Flow { tcp, udp, ping, udp_send };

struct Probe {
  Flow flow;
  std::string address;             // numeric, v4 or v6
  std::uint16_t port = 0;          // tcp, udp
  std::uint16_t source_port = 0;   // bind to this local port first (0: any)
  std::optional<uid_t> uid;        // run as this user (and its primary group)
  std::optional<gid_t> gid;
  bool from_child = false;         // the probe runs in a child of the process above
};

// 0 when the flow worked (TCP and UDP: the echo came back; ping: the reply came back;
// udp_send: the datagram left), otherwise the errno that ended it (EAGAIN when nothing
// came back in time). The probe runs in a process of its own inside `ns`.
int probe(const Netns& ns, const Probe& p);

// A TUN interface made inside a namespace; the test reads what the machine sends out it.
class Tun {
 public:
  Tun(const Netns& ns, const std::string& name);
  // True when a packet containing `marker` comes out within a safety limit.
  bool saw(const std::string& marker);

 private:
  UniqueFd fd_;
};

// The text every probe packet carries, so a test can recognise it on the wire.
inline constexpr const char* kProbeMarker = "qorks-probe";

}  // namespace qor::agent::testing_support
