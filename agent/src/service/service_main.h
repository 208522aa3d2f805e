// The service main shared by the Windows SCM host and the Linux systemd host: logging
// set-up, the control handler, status reports, the pipe-ready wait and the agent loop.
#pragma once

#include <functional>

#include "service/runtime.h"

namespace qor::agent {

enum class ServicePhase { StartPending, Running, Stopped };

struct ServiceHooks {
  // Connects the manager's stop and shutdown controls to the signal.
  std::function<Status(ShutdownSignal&)> register_control;
  std::function<void(ServicePhase)> report;
  // How the pipe-ready wait is bounded; 15 s by default.
  std::chrono::milliseconds ready_limit{15000};
};

// Returns success when the agent ran and stopped in order.
Status service_main(const AgentLoop& loop, ServiceHooks& hooks);

}  // namespace qor::agent
