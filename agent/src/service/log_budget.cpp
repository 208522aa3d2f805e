#include "service/log_budget.h"

namespace qor::agent::log {

LineBudget::LineBudget(std::size_t per_window, Clock::duration window, Summary summary)
    : per_window_(per_window), window_(window), summary_(std::move(summary)) {}

bool LineBudget::admit(Clock::time_point now) {
  std::lock_guard lock(mu_);
  if (!open_ || now - window_start_ >= window_) {
    report(now);
    open_ = true;
    window_start_ = now;
    admitted_ = 0;
  }
  if (admitted_ < per_window_) {
    ++admitted_;
    return true;
  }
  ++suppressed_;
  return false;
}

void LineBudget::flush(Clock::time_point now) {
  std::lock_guard lock(mu_);
  report(now);
}

void LineBudget::report(Clock::time_point now) {
  if (suppressed_ == 0) return;
  // Rounded up: every counted event happened within this many seconds before now.
  const auto within = std::chrono::ceil<std::chrono::seconds>(now - window_start_);
  // The summary only logs; it never calls back into the budget.
  summary_(suppressed_, within);
  suppressed_ = 0;
}

}  // namespace qor::agent::log
