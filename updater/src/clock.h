// Time as the updater's waits see it. The real clock sleeps; the tests' clock moves on
// at once, so the 20 s service wait and the 5 s of copy retries cost them nothing.
#pragma once

#include <chrono>

namespace qor::updater {

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual TimePoint now() = 0;
  virtual void sleep(std::chrono::milliseconds duration) = 0;
};

class SystemClock final : public Clock {
 public:
  TimePoint now() override;
  void sleep(std::chrono::milliseconds duration) override;
};

}  // namespace qor::updater
