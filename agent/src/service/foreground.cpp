#include <cstdio>

#include "service/hosts.h"
#include "service/log.h"
#include "service/logging_setup.h"
#include "service/paths.h"
#include "service/stop_signals.h"
#include "service/version.h"

namespace qor::agent {

namespace {
constexpr log::Logger kLog{"qor_agent::service"};
}

int run_foreground(const AgentLoop& loop) {
  StopSignals::block_in_new_threads();
  log::init_console_logging(log::Filter::from_environment());
  log::ShutdownGuard flush_logs;
  kLog.info("QOR.Agent starting (foreground mode), version {}", kAgentVersion);
  // The data folder must carry its protection before anything is written below it, and
  // the agent does not start on folders that others could change.
  if (Status st = prepare_agent_folders(); !st) {
    kLog.error("{}", st.error().to_string());
    return 1;
  }

  ShutdownSignal shutdown;
  ReadySignal ready;
  Status outcome;
  {
    Runtime runtime;
    auto signals = StopSignals::watch(runtime.context(), [&shutdown](StopKind) {
      kLog.info("ctrl+c received in foreground mode");
      shutdown.trigger();
    });
    if (!signals) {
      kLog.error("{}", signals.error().to_string());
      return 1;
    }
    auto done = spawn_agent_loop(runtime, loop, shutdown, ready);
    // Settles when the pipe is ready or the loop ends, whichever is first; this thread
    // has nothing else to do until the loop ends.
    if (ready.wait_for(std::chrono::hours(24 * 365)) == ReadySignal::Outcome::Ready) announce_ready();
    LoopEnd end = done.get();
    outcome = !end.joined ? std::move(end.joined) : std::move(end.returned);
    // The watcher goes only after the loop stopped running (see StopSignals).
    runtime.join();
  }
  if (!outcome) {
    std::fprintf(stderr, "%s\n", outcome.error().to_string().c_str());
    return 1;
  }
  return 0;
}

}  // namespace qor::agent
