// How the update controllers wait for their timers (the 30-minute poll, the stream's
// reconnect back-off, the 2-second status poll, the 20-second watchdog). The app waits
// for real; tests hand in a function that records the requested waits or advances a
// clock of their own, so hours of timers run in milliseconds.
#pragma once

#include <chrono>
#include <functional>

#include "core/async/delay.h"
#include "core/async/task.h"

namespace qor::updates {

using WaitFunction = std::function<async::Task<void>(std::chrono::milliseconds)>;

inline WaitFunction realWait() {
  return [](std::chrono::milliseconds duration) -> async::Task<void> { co_await async::delay(duration); };
}

}  // namespace qor::updates
