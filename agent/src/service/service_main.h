// The service main shared by the Windows SCM host and the Linux systemd host: logging
// set-up, the control handler, status reports, the pipe-ready wait and the agent loop.
#pragma once

#include <functional>
#include <memory>

#include "service/runtime.h"

namespace qor::agent {

// Failed is a stop after a failure: the start did not complete, or the agent loop ended
// with an error. The manager is told, so its recovery actions (restart) can run.
enum class ServicePhase { StartPending, Running, Stopped, Failed };

// Keeps the manager's stop and shutdown controls connected to the shutdown signal while
// it lives; dropping it disconnects them.
using ControlRegistration = std::shared_ptr<void>;

struct ServiceHooks {
  // Connects the manager's controls to the signal; a watcher of its own may run on the
  // runtime's loop. service_main drops the registration before the signal itself goes,
  // so a late control never reaches a signal that is gone, and only after the loop
  // stopped.
  std::function<Result<ControlRegistration>(ShutdownSignal&, asio::io_context&)> register_control;
  std::function<void(ServicePhase)> report;
  // How the pipe-ready wait is bounded; 15 s by default.
  std::chrono::milliseconds ready_limit{15000};
};

// Returns success when the agent ran and stopped in order; otherwise the failure, which
// was also reported as ServicePhase::Failed.
Status service_main(const AgentLoop& loop, ServiceHooks& hooks);

}  // namespace qor::agent
