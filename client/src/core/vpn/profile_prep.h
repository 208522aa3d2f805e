// Turns the server's engine configuration into the run profile this computer runs:
// one full-tunnel TUN inbound, DNS capture, the split rules, and the local statistics
// endpoint. Everything the engine does is decided here; the agent writes the result
// unchanged. All functions are pure: the server profile is never modified.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/vpn/clash_endpoint.h"
#include "core/vpn/dns_resolvers.h"
#include "core/vpn/split_tunnel.h"
#include "core/vpn/vpn_json.h"

namespace qor::vpn {

inline constexpr std::string_view kDefaultTunInterface = "qor-tun";

// Four dotted decimal groups 0-255, or hex digits and colons with at least one colon.
bool isIpLiteral(std::string_view text);
// Tag of the first outbound that actually leaves the machine; none when there is none.
std::optional<std::string> findProxyTag(const Json& profile);

Json patchProfileForTun(const Json& serverProfile, const SplitTunnelConfig& split,
                        const std::optional<ClashApiEndpoint>& clashApi = std::nullopt,
                        const DohResolvers& resolvers = {});
// Sets "set_system_proxy" on the first local proxy inbound; nothing else changes.
Json patchProfileForSystemProxy(const Json& serverProfile);
void injectClashApi(Json& profile, const ClashApiEndpoint& endpoint);

// The agent path names the TUN interface per connect, because the agent's kill-switch
// finds the tunnel by the name in the profile it was sent.
std::string tunInterfaceName(std::uint32_t value);  // value below 0xFFFFFF
std::string randomTunInterfaceName();
void setTunInterfaceName(Json& runProfile, std::string_view name);
// The "tun profile: ..." summary logged before a connect; never contains a secret.
std::string tunProfileSummary(const Json& runProfile);

}  // namespace qor::vpn
