// Whether the kill-switch is engaged, and the public operations on it. One instance,
// created by the agent loop; one mutex guards it.
//
// A filter set left by an agent that died while engaged is adopted at start: it is
// reported as engaged (the machine stays closed), the next disengage removes it, and
// the next engage replaces it with a fresh set rather than answering with the no-op,
// because the tunnel's interface changes on every connect.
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
  // already engaged (then nothing changes), unless the set in force was adopted.
  Status engage(std::optional<std::filesystem::path> app, std::optional<std::string> tun_alias);

  // Removes the filter set in force; warns when there was none.
  void disengage();

  // disengage() for good, at the agent's stop: an engage that comes later (from a
  // connection still being served) is refused, so no filter set is left behind by an
  // agent that stopped in order. Nothing engaged at the stop is no warning.
  void shut_down();

  [[nodiscard]] bool is_engaged() const;

 private:
  // Under mu_: replaces the adopted record by what the system holds now.
  void recheck_adopted();
  // Under mu_: the record in force, leaving the controller not engaged.
  std::unique_ptr<InstalledFilters> take_engaged();
  // Outside mu_: logs the disengage and removes the record's filters.
  static void tear_down(std::unique_ptr<InstalledFilters> record);

  std::unique_ptr<KillSwitchBackend> backend_;
  const EngineIdentity engine_;

  mutable std::mutex mu_;
  std::unique_ptr<InstalledFilters> engaged_;
  bool adopted_ = false;  // engaged_ came from an earlier agent
  bool shut_down_ = false;
};

}  // namespace qor::agent::wfp
