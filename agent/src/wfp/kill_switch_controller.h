// Whether the kill-switch is engaged, and the public operations on it. One instance,
// created by the agent loop; one mutex guards it.
//
// A filter set left by an agent that died while engaged is adopted at start: it is
// reported as engaged (the machine stays closed), the next disengage removes it, and
// the next engage replaces it with a fresh set rather than answering with the no-op,
// because the tunnel's interface changes on every connect.
//
// For the same reason an engage that asks for another policy than the set in force (the
// client reconnecting on its own keeps the machine closed and engages again for the new
// tunnel) replaces that set too, the fresh one in force before the old one goes. Only an
// engage for the very policy in force is the no-op.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "error.h"
#include "wfp/backend.h"
#include "wfp/policy.h"

namespace qor::agent::wfp {

class KillSwitchController {
 public:
  // `engine` is how the backend recognises the engine where it cannot match its path.
  KillSwitchController(std::unique_ptr<KillSwitchBackend> backend, EngineIdentity engine);
  // Filters still installed stay in force: only disengage() removes them (see
  // InstalledFilters).
  ~KillSwitchController();
  KillSwitchController(const KillSwitchController&) = delete;
  KillSwitchController& operator=(const KillSwitchController&) = delete;

  // Looks for a filter set an earlier agent left and takes it over. A failed look is
  // logged and leaves the controller not engaged.
  void adopt_leftovers();

  // Installs the filter set permitting `app` and the interface `tun_alias`. Success when
  // already engaged with this policy (then nothing changes); a set in force for another
  // policy, or one adopted, is replaced with no instant without either.
  Status engage(std::optional<std::filesystem::path> app, std::optional<std::string> tun_alias);

  // Removes the filter set in force; warns when there was none.
  void disengage();

  // disengage() for good, at the agent's stop: an engage that comes later (from a
  // connection still being served) is refused, so no filter set is left behind by an
  // agent that stopped in order.
  void shut_down();

  [[nodiscard]] bool is_engaged() const;

 private:
  // Under mu_: after a failed replacement, takes what the system holds now as an
  // adopted record (or none).
  void recheck_after_failed_replacement();

  std::unique_ptr<KillSwitchBackend> backend_;
  const EngineIdentity engine_;

  mutable std::mutex mu_;
  std::unique_ptr<InstalledFilters> engaged_;
  // The policy engaged_ was installed for; none while engaged_ is adopted (it came from
  // an earlier agent, or is what a failed replacement left).
  std::optional<KillSwitchPolicy> policy_;
  bool shut_down_ = false;
};

}  // namespace qor::agent::wfp
