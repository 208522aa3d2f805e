// The two ways the agent runs. Both return the process exit code.
#pragma once

#include "service/runtime.h"

namespace qor::agent {

// Console mode: human-readable log lines; Ctrl+C or SIGTERM shuts down.
int run_foreground(const AgentLoop& loop);

// Under the service manager: the Service Control Manager on Windows, systemd's notify
// protocol on Linux. Without a service manager to talk to, fails at once with the error
// on standard error and a non-zero exit code.
int run_service(const AgentLoop& loop);

// Tells a supervising service manager that the pipe is ready, when there is one
// (NOTIFY_SOCKET on Linux, also in foreground mode); a no-op otherwise.
void announce_ready();

}  // namespace qor::agent
