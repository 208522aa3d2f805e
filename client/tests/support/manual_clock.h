// Test time for the update controllers: their waits suspend on this clock, which moves
// only when the test says so, so a 30-minute poll or a 20-second watchdog passes at once
// and in a known order. Every requested wait is recorded.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QObject>

#include <chrono>
#include <functional>
#include <vector>

#include "core/async/signal.h"
#include "core/updates/update_waits.h"

namespace qor::updates::test {

using std::chrono::milliseconds;

class ManualClock : public QObject {
  Q_OBJECT
 public:
  WaitFunction waiter() {
    return [this](milliseconds duration) -> async::Task<void> {
      requested.push_back(duration);
      const milliseconds deadline = now_ + duration;
      while (now_ < deadline) co_await async::nextSignal(this, &ManualClock::advanced);
    };
  }
  // Moves time on and lets everything that was due run.
  void advance(milliseconds step);

  std::vector<milliseconds> requested;

 Q_SIGNALS:
  void advanced();

 private:
  milliseconds now_{0};
};

// Runs the event loop until `done` holds or a generous safety limit passes (a hang
// guard, not a speed goal); returns whether it held.
inline bool spinUntil(const std::function<bool()>& done, milliseconds limit = milliseconds(15000)) {
  QDeadlineTimer deadline(limit);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Lets posted resumptions run (each resumed step may post the next).
inline void settle() {
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace qor::updates::test
