/*
 * Runs one io_context on a set of worker threads that a work guard keeps busy until join() stops
 * them. spawn_agent_loop starts the agent loop coroutine there and turns its completion into a
 * future holding a LoopEnd.
 */
#include "service/runtime.h"

#include <asio/co_spawn.hpp>

#include <algorithm>
#include <memory>

namespace qor::agent {

Runtime::Runtime(unsigned threads) : work_(asio::make_work_guard(io_)) {
  // A request for zero threads still gets one, so the loop always runs somewhere.
  threads = std::max(threads, 1u);
  for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() { join(); }

void Runtime::join() {
  work_.reset();
  // stop() makes run() return even with work queued; the queued tasks stay in io_ until the
  // runtime is destroyed.
  io_.stop();
  for (auto& t : workers_) {
    // The joinable check makes the destructor's join a no-op after an explicit join.
    if (t.joinable()) t.join();
  }
}

std::future<LoopEnd> spawn_agent_loop(Runtime& runtime, const AgentLoop& loop,
                                      ShutdownSignal& shutdown, ReadySignal& ready) {
  // Shared so the copyable completion handler can hold the move-only promise.
  auto promise = std::make_shared<std::promise<LoopEnd>>();
  auto future = promise->get_future();
  asio::co_spawn(runtime.context(), loop(shutdown, ready),
                 [promise, &ready](std::exception_ptr ex, Status status) {
                   // A loop that ends before the pipe became ready must not leave the
                   // host waiting for its full time limit.
                   ready.ended();
                   if (!ex) {
                     promise->set_value(LoopEnd{Status{}, std::move(status)});
                     return;
                   }
                   std::string detail = "unknown exception";
                   try {
                     std::rethrow_exception(ex);
                   } catch (const std::exception& e) {
                     detail = e.what();
                   } catch (...) {
                   }
                   // For example, a loop that throws std::runtime_error("x") gives joined =
                   // "agent_loop join error: x" and an empty returned.
                   promise->set_value(LoopEnd{Error("agent_loop join error: " + detail), Status{}});
                 });
  return future;
}

}  // namespace qor::agent
