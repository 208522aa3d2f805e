// Where log lines go, decided once by the program's start-up code. Until one of the
// init functions runs, every line is dropped.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

#include "service/log_filter.h"

namespace qor::agent::log {

using Clock = std::function<std::chrono::system_clock::time_point()>;

// Service mode: JSON lines in "{dir}/agent.log.YYYY-MM-DD", written by one background
// thread from an in-memory queue; when the queue is full the oldest lines are dropped
// rather than blocking the caller.
void init_file_logging(const std::filesystem::path& dir, Filter filter);
// Foreground mode: human-readable lines on standard error, written synchronously.
void init_console_logging(Filter filter);
// Stamps lines with this clock instead of the system clock; lets tests cross midnight.
void set_clock(Clock clock);
// Writes out everything queued, stops the background writer and drops later lines.
void shutdown();

// Calls shutdown() when the program's main scope ends, whatever the path out.
class ShutdownGuard {
 public:
  ShutdownGuard() = default;
  ~ShutdownGuard() { shutdown(); }
  ShutdownGuard(const ShutdownGuard&) = delete;
  ShutdownGuard& operator=(const ShutdownGuard&) = delete;
};

}  // namespace qor::agent::log
