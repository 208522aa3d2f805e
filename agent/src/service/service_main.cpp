#include "service/service_main.h"

#include <cstdio>

#include "service/log.h"
#include "service/logging_setup.h"
#include "service/paths.h"
#include "service/version.h"

namespace qor::agent {

namespace {

constexpr log::Logger kLog{"qor_agent::service"};

// Without a log folder the agent still runs; only the console hears about it.
void set_up_file_logging() {
  const auto logs = log_dir(data_dir());
  std::error_code ec;
  std::filesystem::create_directories(logs, ec);
  if (ec) {
    std::fprintf(stderr, "cannot create logs dir %s: %s\n", logs.string().c_str(), ec.message().c_str());
    return;
  }
  log::init_file_logging(logs, log::Filter::from_environment());
}

Status wait_until_ready(ReadySignal& ready, std::chrono::milliseconds limit) {
  switch (ready.wait_for(limit)) {
    case ReadySignal::Outcome::Ready:
      kLog.info("ipc pipe ready, flipping SCM to RUNNING");
      return {};
    case ReadySignal::Outcome::Ended:
      kLog.error("ipc loop exited before pipe was ready");
      return Error("ipc loop exited before pipe was ready");
    case ReadySignal::Outcome::TimedOut:
      break;
  }
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
  kLog.error("ipc pipe did not become ready within {}s; aborting service start", secs);
  return Error(fmt::format("ipc pipe did not become ready within {}s", secs));
}

}  // namespace

Status service_main(const AgentLoop& loop, ServiceHooks& hooks) {
  // Nothing, not even a log line, is written into folders that others could change.
  Status folders = prepare_agent_folders();
  if (folders) set_up_file_logging();
  kLog.info("QOR.Agent starting (service mode), version {}", kAgentVersion);

  ShutdownSignal shutdown;
  ReadySignal ready;
  // Before the registration, which may watch for controls on the runtime's loop.
  Runtime runtime;
  auto registered = hooks.register_control(shutdown, runtime.context());
  if (!registered) {
    std::fprintf(stderr, "service failed: %s\n", registered.error().to_string().c_str());
    return std::move(registered).error();
  }
  // Declared after the signal and the runtime, so it is dropped first, once the
  // runtime's loop has stopped.
  const ControlRegistration controls = std::move(*registered);
  hooks.report(ServicePhase::StartPending);
  // Refused only now, so the service manager hears the start end instead of waiting.
  if (!folders) {
    runtime.join();
    hooks.report(ServicePhase::Failed);
    std::fprintf(stderr, "service failed: %s\n", folders.error().to_string().c_str());
    return folders;
  }

  Status started;
  LoopEnd finished;
  auto done = spawn_agent_loop(runtime, loop, shutdown, ready);
  started = wait_until_ready(ready, hooks.ready_limit);
  if (started) {
    hooks.report(ServicePhase::Running);
    finished = done.get();
  } else {
    shutdown.trigger();
  }
  // Ends every task still running.
  runtime.join();
  // A loop that ended with an error leaves no working agent behind: that is a failure of
  // the service, not a stop.
  Status failed = !started ? std::move(started)
                  : !finished.joined ? std::move(finished.joined)
                                     : finished.returned;
  hooks.report(failed ? ServicePhase::Stopped : ServicePhase::Failed);
  if (!finished.returned) kLog.error("agent loop returned error: {}", finished.returned.error().to_string());
  if (!failed) std::fprintf(stderr, "service failed: %s\n", failed.error().to_string().c_str());
  return failed;
}

}  // namespace qor::agent
