#include <windows.h>

#include <mutex>

#include "service/stop_signals.h"

namespace qor::agent {

namespace {

// The console control handler has no context argument, so the active watcher is kept
// here; there is at most one per process.
std::mutex g_mu;
std::function<void(StopKind)>* g_active = nullptr;

BOOL WINAPI on_console_event(DWORD event) {
  std::lock_guard lock(g_mu);
  if (g_active == nullptr) return FALSE;
  (*g_active)(event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? StopKind::Interrupt
                                                                   : StopKind::Terminate);
  return TRUE;
}

}  // namespace

// Console events arrive on a thread the system creates; nothing to block.
void StopSignals::block_in_new_threads() {}

struct StopSignals::Impl {
  std::function<void(StopKind)> on_stop;
};

StopSignals::StopSignals(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The system delivers console events on a thread of its own; the I/O loop is not needed.
Result<std::unique_ptr<StopSignals>> StopSignals::watch(asio::io_context&,
                                                        std::function<void(StopKind)> on_stop) {
  auto impl = std::make_unique<Impl>();
  impl->on_stop = std::move(on_stop);
  {
    std::lock_guard lock(g_mu);
    g_active = &impl->on_stop;
  }
  SetConsoleCtrlHandler(on_console_event, TRUE);
  return std::unique_ptr<StopSignals>(new StopSignals(std::move(impl)));
}

StopSignals::~StopSignals() {
  SetConsoleCtrlHandler(on_console_event, FALSE);
  std::lock_guard lock(g_mu);
  g_active = nullptr;
}

}  // namespace qor::agent
