// Service mode on Linux: systemd's notify protocol stands in for the Service Control
// Manager. READY=1 is our RUNNING, SIGTERM our stop control.
#include <systemd/sd-daemon.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "service/hosts.h"
#include "service/log.h"
#include "service/logging_setup.h"
#include "service/service_main.h"
#include "service/stop_signals.h"

namespace qor::agent {

namespace {

constexpr log::Logger kLog{"qor_agent::service"};

void report(ServicePhase phase) {
  switch (phase) {
    case ServicePhase::StartPending:
      sd_notify(0, "STATUS=starting");
      break;
    case ServicePhase::Running:
      sd_notify(0, "READY=1\nSTATUS=running");
      break;
    case ServicePhase::Stopped:
      sd_notify(0, "STOPPING=1\nSTATUS=stopped");
      break;
    case ServicePhase::Failed:
      // systemd learns of the failure from the exit code; the status says why it stops.
      sd_notify(0, "STOPPING=1\nSTATUS=failed");
      break;
  }
}

}  // namespace

void announce_ready() { sd_notify(0, "READY=1"); }

int run_service(const AgentLoop& loop) {
  const char* notify_socket = std::getenv("NOTIFY_SOCKET");
  if (notify_socket == nullptr || *notify_socket == '\0') {
    std::fprintf(stderr,
                 "service failed: cannot connect to the service manager: NOTIFY_SOCKET is not "
                 "set (use --foreground to run from a console)\n");
    return 1;
  }
  StopSignals::block_in_new_threads();
  ServiceHooks hooks;
  // The watcher lives as long as the registration, which service_main drops before the
  // signal it triggers.
  hooks.register_control = [](ShutdownSignal& shutdown, asio::io_context& io) -> Result<ControlRegistration> {
    auto watcher = StopSignals::watch(io, [&shutdown](StopKind) {
      kLog.info("service: stop/shutdown control received");
      shutdown.trigger();
    });
    if (!watcher) return std::move(watcher).error();
    return ControlRegistration(std::shared_ptr<StopSignals>(std::move(*watcher)));
  };
  hooks.report = report;
  const Status outcome = service_main(loop, hooks);
  log::shutdown();
  // systemd learns of a failed start from the exit code.
  return outcome ? 0 : 1;
}

}  // namespace qor::agent
