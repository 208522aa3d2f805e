// What the kill-switch lets through, as one value. Each operating system's backend
// compiles it into its own filters (WFP filters, nftables rules); nothing else decides
// what passes.
//
// Always permitted: loopback; the machine's own network upkeep (DHCPv4 from port 68 to
// 67, DHCPv6 from 546 to 547, ICMPv6 neighbour discovery types 133 to 137), so a long
// connection keeps its address and neighbours behind a closed firewall. Permitted when
// known: traffic out the tunnel interface, and the engine's own traffic. Everything
// else this machine opens is refused.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qor::agent::wfp {

// How the engine is recognised where a firewall cannot match an executable (Linux): the
// system user it runs as. Empty: the engine runs as the agent and cannot be told apart.
struct EngineIdentity {
  std::optional<std::uint32_t> uid;

  friend bool operator==(const EngineIdentity&, const EngineIdentity&) = default;
};

struct KillSwitchPolicy {
  // The permitted application (the engine's executable); none: the engine is blocked too.
  std::optional<std::filesystem::path> app;
  // The tunnel interface whose traffic passes; none: no interface is exempt.
  std::optional<std::string> tun_alias;
  // The engine's identity, used where `app` cannot be matched by path.
  EngineIdentity engine;

  friend bool operator==(const KillSwitchPolicy&, const KillSwitchPolicy&) = default;
};

// One line for the log: what passes and what does not.
std::string describe(const KillSwitchPolicy& policy);

// Ports and types of the network upkeep every filter set permits.
inline constexpr std::uint16_t kDhcp4ClientPort = 68;
inline constexpr std::uint16_t kDhcp4ServerPort = 67;
inline constexpr std::uint16_t kDhcp6ClientPort = 546;
inline constexpr std::uint16_t kDhcp6ServerPort = 547;
inline constexpr std::uint8_t kNeighbourDiscoveryFirst = 133;  // router solicitation
inline constexpr std::uint8_t kNeighbourDiscoveryLast = 137;   // redirect

}  // namespace qor::agent::wfp
