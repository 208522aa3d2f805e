// Ctrl+C in a console program: while an InterruptWatch lives, an interrupt (SIGINT, the
// console's Ctrl+C or Ctrl+Break) calls `handler` instead of ending the process. The
// handler runs on a thread of its own, never in a signal handler, so it may post work to
// the main thread's event loop.
#pragma once

#include <functional>
#include <memory>

namespace qor::client::platform {

class InterruptWatch {
 public:
  explicit InterruptWatch(std::function<void()> handler);
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qor::client::platform
