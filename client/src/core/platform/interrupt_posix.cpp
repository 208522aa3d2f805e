// SIGINT writes one byte to a pipe (the only thing a signal handler may safely do); a
// thread reading the pipe calls the handler. The destructor wakes that thread with a
// byte of its own, joins it and puts the previous signal disposition back.
#include "core/platform/interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "unique_fd.h"

namespace qor::client::platform {
namespace {

std::atomic<int> gWakeFd{-1};

void onSignal(int) {
  const int fd = gWakeFd.load();
  const char byte = 'i';
  if (fd >= 0) (void)!::write(fd, &byte, 1);
}

}  // namespace

struct InterruptWatch::State {
  qor::UniqueFd readEnd;
  qor::UniqueFd writeEnd;
  struct sigaction previous {};
  std::thread reader;
};

InterruptWatch::InterruptWatch(std::function<void()> handler) : state_(std::make_unique<State>()) {
  int fds[2] = {-1, -1};
  if (::pipe2(fds, O_CLOEXEC) != 0) return;  // without a pipe Ctrl+C keeps its default
  state_->readEnd = qor::UniqueFd(fds[0]);
  state_->writeEnd = qor::UniqueFd(fds[1]);
  gWakeFd.store(state_->writeEnd.get());
  state_->reader = std::thread([fd = state_->readEnd.get(), handler = std::move(handler)] {
    char byte = 0;
    while (::read(fd, &byte, 1) == 1) {
      if (byte == 'q') return;
      handler();
    }
  });
  struct sigaction action {};
  action.sa_handler = &onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, &state_->previous);
}

InterruptWatch::~InterruptWatch() {
  if (!state_->reader.joinable()) return;
  ::sigaction(SIGINT, &state_->previous, nullptr);
  gWakeFd.store(-1);
  const char quit = 'q';
  (void)!::write(state_->writeEnd.get(), &quit, 1);
  state_->reader.join();
}

}  // namespace qor::client::platform
