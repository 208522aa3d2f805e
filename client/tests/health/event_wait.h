// Waiting in tests for something the event loop brings about, and a clock for code that
// takes a Sleeper: its sleeps end only when the test moves the clock on.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtNetwork/QTcpServer>
#include <QtCore/QThread>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "core/async/shared_outcome.h"
#include "core/health/sleeper.h"

namespace qor::health::test {

// Runs the event loop until `done` holds or `limit` has passed; whether it holds.
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(1);
  }
  return true;
}

// A loopback port that nothing listens on: connections to it are refused at once.
inline quint16 closedPort() {
  QTcpServer server;
  server.listen(QHostAddress::LocalHost, 0);
  const quint16 port = server.serverPort();
  server.close();
  return port;
}

class ManualSleeper final : public Sleeper {
 public:
  async::Task<void> sleep(std::chrono::milliseconds duration) override {
    auto wake = std::make_shared<async::SharedOutcome<bool>>();
    pending_.push_back({now_ + duration, ++sequence_, wake});
    requested_.push_back(duration);
    co_await wake->wait();
  }

  // Moves the clock on, ending each sleep that falls due in order and letting the code
  // that woke run until it waits again.
  void advance(std::chrono::milliseconds by) {
    const auto target = now_ + by;
    for (;;) {
      auto next = std::min_element(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) {
        return a.deadline != b.deadline ? a.deadline < b.deadline : a.sequence < b.sequence;
      });
      if (next == pending_.end() || next->deadline > target) break;
      now_ = next->deadline;
      auto wake = next->wake;
      pending_.erase(next);
      wake->set(true);
      for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    now_ = target;
  }

  std::size_t pending() const { return pending_.size(); }
  // Every duration asked for, in order.
  const std::vector<std::chrono::milliseconds>& requested() const { return requested_; }
  std::size_t count(std::chrono::milliseconds duration) const {
    return static_cast<std::size_t>(std::count(requested_.begin(), requested_.end(), duration));
  }

 private:
  struct Pending {
    std::chrono::milliseconds deadline;
    int sequence;
    std::shared_ptr<async::SharedOutcome<bool>> wake;
  };
  std::chrono::milliseconds now_{0};
  int sequence_ = 0;
  std::vector<Pending> pending_;
  std::vector<std::chrono::milliseconds> requested_;
};

}  // namespace qor::health::test
