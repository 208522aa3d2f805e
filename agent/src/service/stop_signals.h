// Watches the operating system's stop requests: SIGTERM and SIGINT on Linux, the
// console's Ctrl+C and close events on Windows. On Linux they are read on the agent's
// own I/O loop, so watching costs no thread; the callback runs there (on Windows on the
// thread the system creates for console events) and must not block.
#pragma once

#include <asio/io_context.hpp>

#include <functional>
#include <memory>

#include "error.h"

namespace qor::agent {

enum class StopKind { Interrupt, Terminate };

class StopSignals {
 public:
  // Child processes must reset their signal mask: SIGINT and SIGTERM stay blocked in
  // every thread of the agent. `io` must outlive the watcher, and the watcher is dropped
  // only once `io` no longer runs.
  static Result<std::unique_ptr<StopSignals>> watch(asio::io_context& io,
                                                    std::function<void(StopKind)> on_stop);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;

  // Keeps the stop requests from interrupting any thread: they are only ever read from
  // the watcher's descriptor. On Linux it must run before the first thread starts (log
  // writer, runtime), which inherit the mask.
  static void block_in_new_threads();

  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct Impl;
  explicit StopSignals(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qor::agent
