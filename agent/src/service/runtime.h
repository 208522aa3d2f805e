// The agent's asynchronous runtime: one io_context run by one thread. The pipe, its
// connections, the session refresher and the timers all run there: a call is accepted,
// authenticated and answered without waking a second thread, and an idle agent holds
// one thread rather than a pool. Work that blocks (the engine's supervision, token
// writes, update jobs) has threads of its own, for as long as it runs.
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
  // More than one thread only where a test wants the agent's tasks to meet on several.
  explicit Runtime(unsigned threads = 1);
  // Stops and joins, as join(), then destroys every task still pending.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& context() { return io_; }

  // Stops the loop and waits for its threads. The context and the tasks still pending
  // in it live on until the runtime is destroyed, so objects of the context (a signal
  // watcher) may be dropped in between without racing a running loop.
  void join();

 private:
  using WorkGuard = asio::executor_work_guard<asio::io_context::executor_type>;

  asio::io_context io_;
  std::optional<WorkGuard> work_;
  std::vector<std::thread> workers_;
};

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
