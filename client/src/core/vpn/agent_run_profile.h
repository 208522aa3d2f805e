// The run profile exactly as the agent path sends it with "connect": the patched
// profile plus a per-connect TUN interface name, logged in one summary line.
#pragma once

#include "core/vpn/clash_endpoint.h"
#include "core/vpn/split_tunnel.h"
#include "core/vpn/vpn_json.h"

namespace qor::client {
class NetworkLog;
}

namespace qor::vpn {

// `log` may be null (command-line use); otherwise the "tun profile: ..." line goes to
// channel "vpn".
Json prepareAgentRunProfile(const Json& serverProfile, const SplitTunnelConfig& split,
                            const ClashApiEndpoint& endpoint, client::NetworkLog* log);

}  // namespace qor::vpn
