#include "service/shutdown.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "service/runtime.h"

namespace qor::agent {
namespace {

asio::awaitable<void> wait_and_count(OneShotEvent& event, std::atomic<int>& woken) {
  co_await event.wait();
  ++woken;
}

TEST(OneShotEvent, ATriggerFromAnotherThreadWakesEveryWaiter) {
  OneShotEvent event;
  std::atomic<int> woken{0};
  OneShotEvent all_done;
  std::atomic<int> finished{0};
  {
    Runtime runtime(2);
    for (int i = 0; i < 8; ++i) {
      asio::co_spawn(runtime.context(), wait_and_count(event, woken), [&](std::exception_ptr) {
        if (++finished == 8) all_done.trigger();
      });
    }
    std::thread([&] { event.trigger(); }).join();
    // Blocks this test thread only until the waiters have run.
    std::atomic<bool> seen{false};
    all_done.on_trigger([&] { seen = true; seen.notify_all(); });
    seen.wait(false);
  }
  EXPECT_EQ(woken.load(), 8);
}

TEST(OneShotEvent, AWaitStartedAfterTheTriggerCompletesAtOnce) {
  OneShotEvent event;
  event.trigger();
  event.trigger();  // idempotent
  std::atomic<int> woken{0};
  asio::io_context io;
  asio::co_spawn(io, wait_and_count(event, woken), [](std::exception_ptr) {});
  io.run();
  EXPECT_EQ(woken.load(), 1);
}

TEST(OneShotEvent, CallbacksRunOnceWhetherRegisteredBeforeOrAfter) {
  OneShotEvent event;
  int before = 0;
  int after = 0;
  event.on_trigger([&] { ++before; });
  event.trigger();
  event.trigger();
  event.on_trigger([&] { ++after; });
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);
  EXPECT_TRUE(event.triggered());
}

}  // namespace
}  // namespace qor::agent
