/*
 * Decides from three inputs the caller gathers (INVOCATION_ID, whether systemd booted, the
 * /proc/self/cgroup text) so the check itself reads nothing.
 */
#include "update/systemd_scope.h"

namespace qor::agent::update {

bool runs_under_systemd(std::optional<std::string_view> invocation_id, bool systemd_booted,
                        std::string_view proc_self_cgroup) {
  // A missing or empty INVOCATION_ID, or a system not booted with systemd, ends the check before
  // any cgroup line is read.
  if (!invocation_id || invocation_id->empty() || !systemd_booted) return false;
  // "0::/system.slice/qor-agent.service" (possibly with a sub-group below the unit).
  while (!proc_self_cgroup.empty()) {
    // Splits line by line; the last line need not end in a newline.
    const auto end = proc_self_cgroup.find('\n');
    const std::string_view line = proc_self_cgroup.substr(0, end);
    proc_self_cgroup = end == std::string_view::npos ? std::string_view() : proc_self_cgroup.substr(end + 1);
    // Only a unified-hierarchy line naming a ".service" counts: "0::/system.slice/x.service" gives
    // true, while "1:name=systemd:/..." is skipped.
    if (line.substr(0, 3) == "0::" && line.find(".service") != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace qor::agent::update
