// Watches the operating system's stop requests on a thread of its own: SIGTERM and SIGINT
// on Linux, the console's Ctrl+C and close events on Windows. The callback runs on that
// thread and must not block.
#pragma once

#include <functional>
#include <memory>

namespace qor::agent {

enum class StopKind { Interrupt, Terminate };

class StopSignals {
 public:
  // Child processes must reset their signal mask: SIGINT and SIGTERM stay blocked in
  // every thread of the agent.
  explicit StopSignals(std::function<void(StopKind)> on_stop);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;

  // Keeps the stop requests from reaching any thread but the watcher. On Linux it must
  // run before the first thread starts (log writer, runtime), which inherit the mask.
  static void block_in_new_threads();

  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qor::agent
