#include "ipc/connection_slots.h"

namespace qor::agent::ipc {

ConnectionSlots::Slot& ConnectionSlots::Slot::operator=(Slot&& other) noexcept {
  if (this != &other) {
    if (owner_) owner_->release();
    owner_ = std::move(other.owner_);
  }
  return *this;
}

ConnectionSlots::Slot::~Slot() {
  if (owner_) owner_->release();
}

std::shared_ptr<ConnectionSlots> ConnectionSlots::create(std::size_t limit) {
  return std::shared_ptr<ConnectionSlots>(new ConnectionSlots(limit));
}

asio::awaitable<std::optional<ConnectionSlots::Slot>> ConnectionSlots::acquire() {
  auto waiter = std::make_shared<Waiter>();
  {
    std::lock_guard lock(mu_);
    if (closed_) co_return std::nullopt;
    if (in_use_ < limit_) {
      ++in_use_;
      co_return Slot(shared_from_this());
    }
    waiters_.push_back(waiter);
  }
  co_await waiter->woken.wait();
  std::lock_guard lock(mu_);
  if (!waiter->granted) co_return std::nullopt;
  co_return Slot(shared_from_this());
}

void ConnectionSlots::release() {
  std::shared_ptr<Waiter> next;
  {
    std::lock_guard lock(mu_);
    if (waiters_.empty()) {
      --in_use_;
      return;
    }
    // The slot passes straight to the first waiter, so no newcomer can take it between.
    next = std::move(waiters_.front());
    waiters_.pop_front();
    next->granted = true;
  }
  next->woken.trigger();
}

void ConnectionSlots::close() {
  std::deque<std::shared_ptr<Waiter>> waiting;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    waiting.swap(waiters_);
  }
  for (auto& w : waiting) w->woken.trigger();
}

std::size_t ConnectionSlots::in_use() const {
  std::lock_guard lock(mu_);
  return in_use_;
}

}  // namespace qor::agent::ipc
