/*
 * OneShotEvent keeps a fired flag and pending callbacks under one mutex. trigger flips the flag
 * once and runs the callbacks. wait parks a coroutine on a strand-bound timer that only a trigger
 * callback cancels.
 */
#include "service/shutdown.h"

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <memory>

namespace qor::agent {

namespace {

using Timer = asio::steady_timer;

// Runs on the timer's strand, so registering and starting the wait cannot interleave
// with the cancel that the trigger posts to the same strand.
asio::awaitable<void> wait_on_strand(OneShotEvent& signal, std::shared_ptr<Timer> timer) {
  // Registered before the check, so a trigger landing in between still posts a cancel after the
  // wait starts.
  signal.on_trigger([timer] { asio::post(timer->get_executor(), [timer] { timer->cancel(); }); });
  if (signal.triggered()) co_return;
  std::error_code ec;
  // The cancel's operation_aborted lands in ec and is not thrown.
  co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

}  // namespace

void OneShotEvent::trigger() {
  std::vector<std::function<void()>> callbacks;
  {
    std::lock_guard lock(mu_);
    if (fired_) return;
    fired_ = true;
    callbacks.swap(callbacks_);
  }
  // Run outside the lock, so a callback may call on_trigger or triggered without deadlocking.
  for (auto& fn : callbacks) fn();
}

bool OneShotEvent::triggered() const {
  std::lock_guard lock(mu_);
  return fired_;
}

void OneShotEvent::on_trigger(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    if (!fired_) {
      callbacks_.push_back(std::move(fn));
      return;
    }
  }
  fn();
}

asio::awaitable<void> OneShotEvent::wait() {
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  // A never-expiring deadline, so only the cancel ends the wait.
  auto timer = std::make_shared<Timer>(strand, Timer::time_point::max());
  co_await asio::co_spawn(strand, wait_on_strand(*this, timer), asio::use_awaitable);
}

}  // namespace qor::agent
