// The agent's multi-threaded asynchronous runtime: one io_context run by a pool of
// worker threads. Destroying it stops the context, joins the workers and destroys
// every task still pending.
#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "error.h"
#include "service/ready.h"
#include "service/shutdown.h"

namespace qor::agent {

class Runtime {
 public:
  explicit Runtime(unsigned threads = std::thread::hardware_concurrency());
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& context() { return io_; }

 private:
  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::vector<std::thread> workers_;
};

// The agent loop as the hosts run it: given the shutdown signal and the pipe-ready
// notifier, it runs until shutdown.
using AgentLoop = std::function<asio::awaitable<Status>(ShutdownSignal&, ReadySignal&)>;

// Spawns the loop on the runtime; the future holds its outcome. A loop that throws
// gives "agent_loop join error: {detail}".
std::future<Status> spawn_agent_loop(Runtime& runtime, const AgentLoop& loop,
                                     ShutdownSignal& shutdown, ReadySignal& ready);

}  // namespace qor::agent
