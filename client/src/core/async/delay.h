// `co_await delay(ms)`: resumes after the time has passed, on the event loop. A zero
// delay still yields once to the event loop.
#pragma once

#include "core/async/awaiter_base.h"

#include <QtCore/QTimer>

#include <chrono>
#include <memory>

namespace qor::async {

class DelayAwaiter : detail::AwaiterBase {
 public:
  explicit DelayAwaiter(std::chrono::milliseconds duration) : duration_(duration) {}

  bool await_ready() const noexcept { return false; }
  template <class P>
  void await_suspend(std::coroutine_handle<P> frame) {
    remember(frame);
    arm();
  }
  void await_resume() const noexcept {}

 private:
  void arm();

  std::chrono::milliseconds duration_;
  std::unique_ptr<QTimer> timer_;  // stops with the frame when the task is cancelled
};

[[nodiscard]] inline DelayAwaiter delay(std::chrono::milliseconds duration) {
  return DelayAwaiter(duration);
}

}  // namespace qor::async
