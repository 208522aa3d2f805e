// Waiting as a collaborator: the watchdog's pauses and cooldown are minutes of real time
// in the app, so tests hand in a clock they advance themselves.
#pragma once

#include <chrono>
#include <memory>

#include "core/async/task.h"

namespace qor::health {

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual async::Task<void> sleep(std::chrono::milliseconds duration) = 0;
};

// Waits on the event loop's timers.
std::shared_ptr<Sleeper> realSleeper();

}  // namespace qor::health
