// Bounds how many log lines an event that outsiders can repeat at will (a refused
// connection, a bad token) may write. The first `per_window` events of each window write
// their lines; the rest are only counted, and the count is written as one summary line
// when the next event opens a new window, or at flush. Like the kernel's printk rate
// limit, the summary therefore comes late rather than on a timer: no thread, no timer,
// and nothing is lost but the detail.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

namespace qor::agent::log {

class LineBudget {
 public:
  using Clock = std::chrono::steady_clock;
  // Writes the summary: how many events were not logged, within how many seconds.
  using Summary = std::function<void(std::uint64_t suppressed, std::chrono::seconds within)>;

  LineBudget(std::size_t per_window, Clock::duration window, Summary summary);

  // Thread-safe. True when the caller may write this event's lines.
  bool admit(Clock::time_point now = Clock::now());
  // Writes the summary of events counted but not reported yet (at shutdown).
  void flush(Clock::time_point now = Clock::now());

 private:
  // Called with mu_ held.
  void report(Clock::time_point now);

  const std::size_t per_window_;
  const Clock::duration window_;
  const Summary summary_;
  std::mutex mu_;
  bool open_ = false;  // a window has started
  Clock::time_point window_start_{};
  std::size_t admitted_ = 0;
  std::uint64_t suppressed_ = 0;
};

}  // namespace qor::agent::log
