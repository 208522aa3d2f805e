// How many connections the agent serves at once. A listener takes a slot before it
// accepts, so while every slot is in use it accepts nobody and further clients wait in
// the system's queue (the socket's backlog, the pipe's busy state); a slot comes back
// when its connection task ends, and a waiting listener accepts again. Nothing polls.
#pragma once

#include <asio/awaitable.hpp>

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "service/shutdown.h"

namespace qor::agent::ipc {

class ConnectionSlots : public std::enable_shared_from_this<ConnectionSlots> {
 public:
  // Held by one connection task; gives its slot back when destroyed.
  class Slot {
   public:
    Slot(Slot&& other) noexcept = default;
    Slot& operator=(Slot&& other) noexcept;
    ~Slot();

   private:
    friend class ConnectionSlots;
    explicit Slot(std::shared_ptr<ConnectionSlots> owner) : owner_(std::move(owner)) {}
    std::shared_ptr<ConnectionSlots> owner_;
  };

  static std::shared_ptr<ConnectionSlots> create(std::size_t limit);

  // Completes with a slot once one is free, in the order of asking; with none once
  // closed. Thread-safe: listeners on several threads share one set of slots.
  asio::awaitable<std::optional<Slot>> acquire();
  // Wakes every waiting listener empty-handed, and every later acquire fails at once.
  void close();
  [[nodiscard]] std::size_t in_use() const;

 private:
  explicit ConnectionSlots(std::size_t limit) : limit_(limit) {}
  void release();

  struct Waiter {
    OneShotEvent woken;
    bool granted = false;  // under mu_: a released slot was handed over
  };

  const std::size_t limit_;
  mutable std::mutex mu_;
  std::size_t in_use_ = 0;
  bool closed_ = false;
  std::deque<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace qor::agent::ipc
