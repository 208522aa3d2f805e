/*
 * The updater's waits use a steady clock, and a sleep blocks the calling thread.
 */
#include "clock.h"

#include <thread>

namespace qor::updater {

Clock::TimePoint SystemClock::now() { return std::chrono::steady_clock::now(); }
void SystemClock::sleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace qor::updater
