// The engine supervisor: keeps at most one engine process alive, started with the
// client's run profile, its output kept in a ring, watched every second.
//
// All starts, stops and monitor checks run one after another on the supervisor's own
// thread. That thread is the engine's parent for its whole life (on Linux the
// parent-death signal follows the spawning thread), and serialising the operations is
// what the single supervisor lock would give: a stop or a second start waits for the
// outcome of a start in progress, and a new engine never overlaps a dying one. Callers
// on the agent's runtime await the result without blocking a runtime thread. The thread
// exists only while there is work: it starts with the first operation and ends once no
// engine runs and nothing is queued, so an agent without an engine keeps no thread for
// it.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/associated_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "error.h"
#include "json_util.h"
#include "output_ring.h"
#include "sandbox/engine_launch.h"
#include "sandbox/engine_search.h"

namespace qor::agent::sandbox {

struct SupervisorOptions {
  std::filesystem::path runtime_dir;  // the data folder's "runtime"
  std::function<EngineSearch()> search = default_engine_search;
  // Finds the account the engine runs as (Linux), at every start: an account created
  // while the agent runs is used from the next connect on.
  IdentityLookup engine_identity = find_engine_identity;
  std::chrono::milliseconds startup_window{700};
  std::chrono::milliseconds monitor_period{1000};
  std::chrono::milliseconds stop_limit{5000};
};

// Told by the monitor that the engine died on its own, after the supervisor has let go
// of the process. Returns nullopt when it moved a connecting or connected state to
// failed; otherwise the debug form of the state it left alone.
using ExitObserver = std::function<std::optional<std::string>(const std::string& message)>;

class SandboxSupervisor {
 public:
  using StartResult = Result<std::string>;  // the profile hash

  SandboxSupervisor(SupervisorOptions options, ExitObserver observer);
  // Stops the engine and ends the supervisor's thread.
  ~SandboxSupervisor();
  SandboxSupervisor(const SandboxSupervisor&) = delete;
  SandboxSupervisor& operator=(const SandboxSupervisor&) = delete;

  // Writes the profile, starts the engine and waits out its startup window. Completes
  // with the profile hash or the error chain. Signature: void(StartResult).
  template <class Token>
  auto async_start(json::Json profile, Token&& token) {
    return asio::async_initiate<Token, void(StartResult)>(
        [this](auto handler, json::Json p) {
          run_on_worker(std::move(handler), [this, p = std::move(p)] { return start(p); });
        },
        token, std::move(profile));
  }

  // Stops the engine, force-killing it after the stop limit. Never fails; outcomes are
  // logged. Signature: void(bool) — true when there was an engine to stop.
  template <class Token>
  auto async_stop(Token&& token) {
    return asio::async_initiate<Token, void(bool)>(
        [this](auto handler) {
          run_on_worker(std::move(handler), [this] { return stop(); });
        },
        token);
  }

  // Stops the engine for good: a start that comes later (from a connection still being
  // served while the agent stops) is refused, so no engine outlives the agent.
  // Signature: void(bool), as async_stop.
  template <class Token>
  auto async_shut_down(Token&& token) {
    return asio::async_initiate<Token, void(bool)>(
        [this](auto handler) {
          run_on_worker(std::move(handler), [this] {
            shut_down_ = true;
            return stop();
          });
        },
        token);
  }

  // The newest min(n, stored) output lines, oldest first.
  [[nodiscard]] std::vector<std::string> tail(std::size_t n) const { return ring_->tail(n); }

  // Searches for the engine afresh (no cache); for callers that only need its path.
  [[nodiscard]] Result<std::filesystem::path> locate_singbox() const;

 private:
  struct Run;

  // Runs `work` on the supervisor thread (started if none runs) and hands its value to
  // `handler` on the handler's own executor.
  template <class Handler, class Work>
  void run_on_worker(Handler handler, Work work) {
    auto guard = asio::make_work_guard(asio::get_associated_executor(handler));
    std::lock_guard lock(thread_mu_);
    queue_job(lock, [this, handler = std::move(handler), work = std::move(work),
                     guard = std::move(guard)]() mutable {
      auto value = work();
      auto ex = guard.get_executor();
      asio::post(ex, [handler = std::move(handler), value = std::move(value)]() mutable {
        std::move(handler)(std::move(value));
      });
      job_done();
    });
  }

  // Posts `job` to the supervisor thread, starting the thread when none runs.
  template <class Job>
  void queue_job(const std::lock_guard<std::mutex>&, Job job) {
    ++jobs_;
    if (!running_) prepare_thread();
    asio::post(io_, std::move(job));
    if (!running_) start_thread();
  }
  // Under thread_mu_.
  void prepare_thread();
  void start_thread();
  void job_done();
  void thread_main();

  // Supervisor thread only.
  StartResult start(const json::Json& profile);
  bool stop();
  Result<std::filesystem::path> engine_path();
  Result<EngineLaunch> engine_launch();
  void arm_monitor(std::uint64_t generation);
  void check_engine(std::uint64_t generation);
  std::string newest_lines(Run& run, std::size_t count);

  SupervisorOptions options_;
  ExitObserver observer_;
  std::shared_ptr<OutputRing> ring_ = std::make_shared<OutputRing>();

  // Touched only on the supervisor thread.
  std::unique_ptr<Run> run_;
  std::uint64_t generation_ = 0;
  std::optional<std::filesystem::path> exe_cache_;
  bool warned_about_launch_ = false;
  bool shut_down_ = false;

  asio::io_context io_;
  asio::steady_timer monitor_{io_};
  // The thread's life: it runs while jobs are queued or an engine is watched.
  std::mutex thread_mu_;
  bool running_ = false;
  std::size_t jobs_ = 0;  // posted and not yet finished
  std::thread thread_;
};

}  // namespace qor::agent::sandbox
