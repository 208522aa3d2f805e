// Whether this process runs as a systemd service, whose stop kills its whole control
// group (Linux).
#pragma once

#include <optional>
#include <string_view>

namespace qor::agent::update {

// systemd sets INVOCATION_ID for the processes of a unit it starts, /run/systemd/system
// exists only while systemd is the init system, and the process's control group (the
// unified hierarchy's "0::" line of /proc/self/cgroup) names the service.
bool runs_under_systemd(std::optional<std::string_view> invocation_id, bool systemd_booted,
                        std::string_view proc_self_cgroup);

}  // namespace qor::agent::update
