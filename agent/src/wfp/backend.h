// The one narrow interface between the kill-switch controller and the operating
// system's firewall: install the filter set of a policy, find a set an earlier agent
// left, and remove a set. Windows compiles the policy into WFP filters (wfp_kill_switch.h),
// Linux into an nftables table (nft_kill_switch_linux.cpp).
#pragma once

#include <cstddef>
#include <memory>

#include "error.h"
#include "wfp/policy.h"

namespace qor::agent::wfp {

// A filter set in force. The filters belong to the machine, not to this object: they
// stay in force when it is dropped (or the agent dies) until remove() or retire() runs,
// so a failing agent leaves the machine closed rather than open.
class InstalledFilters {
 public:
  virtual ~InstalledFilters() = default;
  InstalledFilters() = default;
  InstalledFilters(const InstalledFilters&) = delete;
  InstalledFilters& operator=(const InstalledFilters&) = delete;

  // How many filters (rules) the set holds.
  [[nodiscard]] virtual std::size_t count() const = 0;

  // Removes the set: the machine opens again. Failures are logged, never returned: a
  // filter that cannot be removed is gone anyway or beyond our reach.
  virtual void remove() = 0;

  // A fresh set has taken over from this one: removes whatever of this set is still in
  // force, without saying the machine is open.
  virtual void retire() = 0;
};

class KillSwitchBackend {
 public:
  virtual ~KillSwitchBackend() = default;

  // Installs the whole filter set of `policy`, or nothing: on failure everything this
  // call installed is removed again before the error returns. A set already in force
  // stays in force until the fresh one has replaced it.
  virtual Result<std::unique_ptr<InstalledFilters>> engage(const KillSwitchPolicy& policy) = 0;

  // The filter set an earlier agent left in force (it died while engaged); null when
  // there is none.
  virtual Result<std::unique_ptr<InstalledFilters>> find_leftovers() = 0;
};

// This platform's backend.
std::unique_ptr<KillSwitchBackend> make_platform_backend();

// Whether this platform permits the engine by its executable's path (Windows: the WFP
// application id) rather than by the user it runs as (Linux). Only where it does may an
// engage request name the engine's path; elsewhere the request cannot make the agent
// look at a path at all, so no answer tells a caller what exists where it cannot read.
bool engine_permitted_by_path();

}  // namespace qor::agent::wfp
