// The kill-switch as WFP filters: the policy compiled into permit filters over a block
// pair, all in our own sublayer of the two outbound-connection layers, where the higher
// weight wins. Portable: it speaks to the platform only through WfpApi.
#pragma once

#include <memory>

#include "wfp/backend.h"
#include "wfp/wfp_api.h"

namespace qor::agent::wfp {

// Filter weights inside our sublayer: every permit outweighs the block pair.
inline constexpr std::uint64_t kWeightLoopback = 0xFFFE0000;
inline constexpr std::uint64_t kWeightTunnel = 0xFFFD8000;
inline constexpr std::uint64_t kWeightApp = 0xFFFD0000;
inline constexpr std::uint64_t kWeightUpkeep = 0xFFFC8000;
inline constexpr std::uint64_t kWeightBlock = 0x1000;

class WfpBackend : public KillSwitchBackend {
 public:
  explicit WfpBackend(std::shared_ptr<WfpApi> api);

  // In order: loopback pair; the tunnel pair when the alias resolves (otherwise a WARN
  // and none); the application pair; DHCPv4, DHCPv6 and neighbour discovery; the block
  // pair. Any other failure removes what was added and returns the error.
  Result<std::unique_ptr<InstalledFilters>> engage(const KillSwitchPolicy& policy) override;
  Result<std::unique_ptr<InstalledFilters>> find_leftovers() override;

 private:
  std::shared_ptr<WfpApi> api_;
};

}  // namespace qor::agent::wfp
