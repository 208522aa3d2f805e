#include "core/vpn/agent_run_profile.h"

#include <QString>

#include <exception>

#include "core/netlog/network_log.h"
#include "core/vpn/profile_prep.h"

namespace qor::vpn {

Json prepareAgentRunProfile(const Json& serverProfile, const SplitTunnelConfig& split,
                            const ClashApiEndpoint& endpoint, client::NetworkLog* log) {
  Json profile = patchProfileForTun(serverProfile, split, endpoint);
  setTunInterfaceName(profile, randomTunInterfaceName());
  if (log) {
    // The summary is a convenience for support; it must never stop a connect.
    try {
      log->info("vpn", QString::fromStdString(tunProfileSummary(profile)));
    } catch (const std::exception&) {
    }
  }
  return profile;
}

}  // namespace qor::vpn
