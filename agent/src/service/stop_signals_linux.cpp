#include <pthread.h>
#include <signal.h>

#include <thread>

#include "service/stop_signals.h"

namespace qor::agent {

namespace {
// Sent by the destructor to wake the watcher; never used by anyone else in the agent.
constexpr int kWakeSignal = SIGUSR2;

sigset_t watched() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, kWakeSignal);
  return set;
}
}  // namespace

void StopSignals::block_in_new_threads() {
  const sigset_t set = watched();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

struct StopSignals::Impl {
  std::function<void(StopKind)> on_stop;
  sigset_t set{};
  std::thread watcher;

  void run() {
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) != 0) continue;
      if (sig == kWakeSignal) return;
      on_stop(sig == SIGINT ? StopKind::Interrupt : StopKind::Terminate);
    }
  }
};

StopSignals::StopSignals(std::function<void(StopKind)> on_stop) : impl_(std::make_unique<Impl>()) {
  impl_->on_stop = std::move(on_stop);
  impl_->set = watched();
  pthread_sigmask(SIG_BLOCK, &impl_->set, nullptr);
  impl_->watcher = std::thread([impl = impl_.get()] { impl->run(); });
}

StopSignals::~StopSignals() {
  pthread_kill(impl_->watcher.native_handle(), kWakeSignal);
  impl_->watcher.join();
}

}  // namespace qor::agent
