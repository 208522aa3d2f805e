// The one-shot "pipe is ready" notification from the listener to the service host,
// which waits for it on its own thread with a time limit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qor::agent {

class ReadySignal {
 public:
  enum class Outcome { Ready, Ended, TimedOut };

  // The pipe exists and accepts clients.
  void ready() { settle(Outcome::Ready); }
  // The listener ended; counts only when it had not become ready before.
  void ended() { settle(Outcome::Ended); }

  Outcome wait_for(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, limit, [&] { return settled_; })) return Outcome::TimedOut;
    return outcome_;
  }

 private:
  void settle(Outcome outcome) {
    {
      std::lock_guard lock(mu_);
      if (settled_) return;
      settled_ = true;
      outcome_ = outcome;
    }
    cv_.notify_all();
  }

  std::mutex mu_;
  std::condition_variable cv_;
  bool settled_ = false;
  Outcome outcome_ = Outcome::TimedOut;
};

}  // namespace qor::agent
