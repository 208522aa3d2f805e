// A periodic timer to await: `co_await ticker.tick()` resumes at the next tick. For
// polling loops (status polls, traffic polls) that should keep their cadence however
// long each round takes: ticks that pass while the task is busy are merged into one,
// so a slow round is followed by an immediate tick, never by a burst.
//
//   Ticker ticker(std::chrono::milliseconds(1500));
//   for (;;) {
//     co_await ticker.tick();
//     co_await refreshTraffic();
//   }
#pragma once

#include "core/async/awaiter_base.h"

#include <QtCore/QTimer>

#include <chrono>

namespace qor::async {

class Ticker;

class TickAwaiter : detail::AwaiterBase {
 public:
  explicit TickAwaiter(Ticker& ticker) : ticker_(ticker) {}
  TickAwaiter(TickAwaiter&&) = delete;
  ~TickAwaiter();

  bool await_ready() noexcept;
  template <class P>
  void await_suspend(std::coroutine_handle<P> frame) {
    remember(frame);
    park();
  }
  void await_resume() const noexcept {}

 private:
  friend class Ticker;
  void park();
  void fire() { scheduleResume(); }

  Ticker& ticker_;
};

class Ticker {
 public:
  // Starts ticking at once; the first tick comes one period from now.
  explicit Ticker(std::chrono::milliseconds period);
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;

  [[nodiscard]] TickAwaiter tick() { return TickAwaiter(*this); }

 private:
  friend class TickAwaiter;
  void onTimeout();

  QTimer timer_;
  bool missed_ = false;            // a tick came while nobody waited
  TickAwaiter* waiting_ = nullptr;  // the awaiter parked on the next tick
};

}  // namespace qor::async
