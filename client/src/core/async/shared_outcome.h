// A one-shot result that any number of coroutines can wait for. The token refresh is
// the model: the first request that meets a 401 starts it, every other one waits here
// for its outcome, so one burst of 401s costs one refresh call.
#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <QtCore/QObject>

#include "core/async/awaiter_base.h"

namespace qor::async {

template <class T>
class SharedOutcome : public std::enable_shared_from_this<SharedOutcome<T>> {
 public:
  class Awaiter : async::detail::AwaiterBase {
   public:
    explicit Awaiter(std::shared_ptr<SharedOutcome> outcome) : outcome_(std::move(outcome)) {}
    Awaiter(const Awaiter&) = delete;
    Awaiter& operator=(const Awaiter&) = delete;
    // A frame destroyed while waiting (its owner went away) must not be resumed.
    ~Awaiter() { outcome_->forget(this); }

    bool await_ready() const noexcept { return outcome_->value_.has_value(); }
    template <class P>
    void await_suspend(std::coroutine_handle<P> frame) {
      remember(frame);
      outcome_->waiters_.push_back(this);
    }
    T await_resume() { return *outcome_->value_; }

   private:
    friend class SharedOutcome;
    void fire() { scheduleResume(); }
    std::shared_ptr<SharedOutcome> outcome_;
  };

  [[nodiscard]] Awaiter wait() { return Awaiter(this->shared_from_this()); }

  // Resumes every waiter (on the event loop) with the value.
  void set(T value) {
    value_ = std::move(value);
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (Awaiter* waiter : waiters) waiter->fire();
  }

 private:
  void forget(Awaiter* waiter) { std::erase(waiters_, waiter); }

  std::optional<T> value_;
  std::vector<Awaiter*> waiters_;
};

// At most one run of some work at a time: callers that arrive while it runs share its
// outcome instead of starting another.
template <class T>
class SingleFlight {
 public:
  template <class Start>
  async::Task<T> join(Start start) {
    auto pending = pending_;
    if (!pending) {
      // The work runs on its own, not inside the first caller: a caller that goes away
      // meanwhile must not leave the others waiting forever. It may also finish before
      // spawn returns, so the outcome is held here, not re-read from pending_.
      pending = std::make_shared<SharedOutcome<T>>();
      pending_ = pending;
      async::spawn(&lifetime_, run(start(), pending));
    }
    co_return co_await pending->wait();
  }

 private:
  async::Task<void> run(async::Task<T> work, std::shared_ptr<SharedOutcome<T>> outcome) {
    T result = co_await std::move(work);
    if (pending_ == outcome) pending_.reset();  // cleared before anyone hears the outcome
    outcome->set(std::move(result));
  }

  std::shared_ptr<SharedOutcome<T>> pending_;
  QObject lifetime_;  // the running work ends with its owner, never outlives it
};

}  // namespace qor::async
