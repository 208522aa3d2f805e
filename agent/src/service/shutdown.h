// A one-shot event: set once, from any thread, awaited by any number of tasks. The
// shutdown signal is one (set by a signal watcher or the service control handler,
// observed by the agent loop and the listener); so is "this task has ended".
#pragma once

#include <asio/awaitable.hpp>

#include <functional>
#include <mutex>
#include <vector>

namespace qor::agent {

class OneShotEvent {
 public:
  OneShotEvent() = default;
  OneShotEvent(const OneShotEvent&) = delete;
  OneShotEvent& operator=(const OneShotEvent&) = delete;

  // Thread-safe and idempotent; runs the registered callbacks once.
  void trigger();
  [[nodiscard]] bool triggered() const;
  // Runs `fn` when the signal is set, at once when it already is. `fn` must not block:
  // it runs on the triggering thread, typically to post work to an executor.
  void on_trigger(std::function<void()> fn);
  // Completes once the signal is set.
  asio::awaitable<void> wait();

 private:
  mutable std::mutex mu_;
  bool fired_ = false;
  std::vector<std::function<void()>> callbacks_;
};

using ShutdownSignal = OneShotEvent;

}  // namespace qor::agent
