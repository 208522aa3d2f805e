// The agent's multi-threaded asynchronous runtime: one io_context run by a pool of
// worker threads for the agent's own tasks, plus one single-threaded lane per worker for
// pipe connections, so a connection's reads and writes never hop between threads (each
// hop is a wake-up that a client pays for on every call). Destroying the runtime stops
// everything, joins the threads and destroys every task still pending.
#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <future>
#include <memory>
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
  using WorkGuard = asio::executor_work_guard<asio::io_context::executor_type>;

  // Declared before io_ so they outlive the tasks of the main context.
  std::vector<std::unique_ptr<asio::io_context>> lanes_;
  asio::io_context io_;
  std::vector<WorkGuard> work_;
  std::vector<std::thread> workers_;
};

// The contexts pipe connections run on: the lanes of the runtime that owns `main`, or
// `main` itself when it belongs to no runtime (a bare io_context in a test).
std::vector<asio::io_context*> connection_contexts(asio::io_context& main);

// The agent loop as the hosts run it: given the shutdown signal and the pipe-ready
// notifier, it runs until shutdown.
using AgentLoop = std::function<asio::awaitable<Status>(ShutdownSignal&, ReadySignal&)>;

// How the agent loop's task ended. `joined` fails when the task itself failed (the loop
// threw), with "agent_loop join error: {detail}"; `returned` is what the loop returned.
// The service host tells the two apart: a task that never returned is a failure of the
// host itself, a loop's error is only logged.
struct LoopEnd {
  Status joined;
  Status returned;
};

// Spawns the loop on the runtime; the future holds how it ended.
std::future<LoopEnd> spawn_agent_loop(Runtime& runtime, const AgentLoop& loop,
                                     ShutdownSignal& shutdown, ReadySignal& ready);

}  // namespace qor::agent
