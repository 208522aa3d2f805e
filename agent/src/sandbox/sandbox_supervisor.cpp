#include "sandbox/sandbox_supervisor.h"

#include <condition_variable>
#include <mutex>

#include "child_process.h"
#include "sandbox/exit_status.h"
#include "sandbox/path_text.h"
#include "sandbox/profile_policy.h"
#include "sandbox/runtime_files.h"
#include "service/log.h"

namespace qor::agent::sandbox {
namespace {

constexpr log::Logger kLog{"qor_agent::sandbox::lifecycle"};

// Once the engine has exited its pipes close promptly, but the reader threads may not
// have pushed the last lines yet; messages about the exit wait this long for them so
// they show the engine's final words.
constexpr std::chrono::milliseconds kDrainLimit{500};

// Counts the output streams of one run that are still open.
class StreamsOpen {
 public:
  void close_one() {
    std::lock_guard lock(mu_);
    --open_;
    cv_.notify_all();
  }
  void wait_closed(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, limit, [this] { return open_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int open_ = 2;
};

// Reads one stream into the ring until it ends. Runs on a thread of its own, detached:
// it owns everything it touches, so it may outlive the run and the supervisor.
void start_reader(process::PipeReader pipe, const char* prefix, std::shared_ptr<OutputRing> ring,
                  std::shared_ptr<StreamsOpen> streams) {
  std::thread([pipe = std::move(pipe), prefix, ring = std::move(ring),
               streams = std::move(streams)]() mutable {
    OutputLines lines;
    char buffer[8192];
    for (;;) {
      auto n = pipe.read(buffer, sizeof buffer);
      if (!n || *n == 0) break;
      for (auto& line : lines.feed({buffer, *n})) ring->push(prefix + line);
    }
    for (auto& line : lines.finish()) ring->push(prefix + line);
    streams->close_one();
  }).detach();
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) {
    if (!out.empty()) out += "\n";
    out += line;
  }
  return out;
}

std::string pid_debug(const std::optional<int>& pid) {
  return pid ? "Some(" + std::to_string(*pid) + ")" : "None";
}

}  // namespace

struct SandboxSupervisor::Run {
  process::ChildProcess child;  // dropping it kills the engine (and its job on Windows)
  std::shared_ptr<StreamsOpen> streams;
  std::string profile_hash;
  std::chrono::steady_clock::time_point spawned_at;
};

SandboxSupervisor::SandboxSupervisor(SupervisorOptions options, ExitObserver observer)
    : options_(std::move(options)), observer_(std::move(observer)) {}

SandboxSupervisor::~SandboxSupervisor() {
  {
    std::lock_guard lock(thread_mu_);
    // A thread that is not running watches no engine: there is nothing to stop.
    if (running_) {
      queue_job(lock, [this] {
        stop();
        monitor_.cancel();
        job_done();
      });
    }
  }
  // Ends once the stop ran and nothing is left to watch.
  if (thread_.joinable()) thread_.join();
}

void SandboxSupervisor::prepare_thread() {
  // The previous thread has left its loop for good; only its return is still pending.
  if (thread_.joinable()) thread_.join();
  io_.restart();
}

void SandboxSupervisor::start_thread() {
  running_ = true;
  thread_ = std::thread([this] { thread_main(); });
}

void SandboxSupervisor::job_done() {
  std::lock_guard lock(thread_mu_);
  --jobs_;
}

void SandboxSupervisor::thread_main() {
  for (;;) {
    // Returns when no job is queued and no engine is watched (no monitor timer waits).
    io_.run();
    std::lock_guard lock(thread_mu_);
    if (jobs_ == 0) {
      running_ = false;
      return;
    }
    // A job was queued while the loop was returning.
    io_.restart();
  }
}

Result<std::filesystem::path> SandboxSupervisor::locate_singbox() const {
  return locate_engine(options_.search(), is_regular_file);
}

Result<std::filesystem::path> SandboxSupervisor::engine_path() {
  if (exe_cache_) return *exe_cache_;
  auto found = locate_singbox();
  if (found) exe_cache_ = *found;
  return found;
}

Result<EngineLaunch> SandboxSupervisor::engine_launch() {
  auto launch = plan_engine_launch(options_.engine_identity);
  if (launch && launch->warning && !warned_about_launch_) {
    warned_about_launch_ = true;
    kLog.warn("{}", *launch->warning);
  }
  return launch;
}

std::string SandboxSupervisor::newest_lines(Run& run, std::size_t count) {
  run.streams->wait_closed(kDrainLimit);
  return join_lines(ring_->tail(count));
}

SandboxSupervisor::StartResult SandboxSupervisor::start(const json::Json& profile) {
  if (shut_down_) return Error("the agent is stopping");
  if (run_) return Error("sandbox already running");
  if (auto allowed = check_profile(profile); !allowed) return std::move(allowed).error();
  auto exe = engine_path();
  if (!exe) return std::move(exe).error();
  auto config = write_config(options_.runtime_dir, profile);
  if (!config) return std::move(config).error();
  auto hash = profile_hash(profile);
  if (!hash) return std::move(hash).error();
  auto launch = engine_launch();
  if (!launch) return std::move(launch).error();
  if (launch->identity) {
    if (auto shared = let_engine_read(options_.runtime_dir, *config, *launch->identity); !shared) {
      return std::move(shared).error();
    }
  }

  kLog.info("spawning sing-box exe={} cfg={} hash={}", path_text(*exe), path_text(*config), *hash);
  auto spawned_at = std::chrono::steady_clock::now();
  auto child = process::ChildProcess::spawn(*exe, {"run", "-c", path_text(*config)}, launch->spawn);
  if (!child) return std::move(child).error().context(std::string("spawn ") + engine_file_name());
  auto run = std::make_unique<Run>(
      Run{std::move(*child), std::make_shared<StreamsOpen>(), *hash, spawned_at});

  if (auto bound = run->child.job_status(); !bound) {
    kLog.warn("could not bind sing-box to a job object; falling back to terminate-on-discard "
              "only: {}", bound.error().to_string());
  }
  start_reader(*run->child.take_stdout(), "[out] ", ring_, run->streams);
  start_reader(*run->child.take_stderr(), "[err] ", ring_, run->streams);

  auto left = options_.startup_window - (std::chrono::steady_clock::now() - spawned_at);
  auto exited = run->child.wait_for(left);
  if (!exited) return Error("waitpid sing-box failed: " + exited.error().to_string());
  if (*exited) {
    return Error("sing-box exited at startup (status=" + render_exit_status(**exited) +
                 "); logs:\n" + newest_lines(*run, 20));
  }
  ++generation_;
  run_ = std::move(run);
  arm_monitor(generation_);
  return *hash;
}

void SandboxSupervisor::arm_monitor(std::uint64_t generation) {
  monitor_.expires_after(options_.monitor_period);
  monitor_.async_wait([this, generation](const asio::error_code& ec) {
    if (!ec) check_engine(generation);
  });
}

void SandboxSupervisor::check_engine(std::uint64_t generation) {
  if (generation != generation_ || !run_) return;
  auto status = run_->child.try_wait();
  if (status && !*status) {
    arm_monitor(generation);
    return;
  }
  std::string message =
      status ? "sing-box exited unexpectedly (status=" + render_exit_status(**status) +
                   "); logs:\n" + newest_lines(*run_, 10)
             : "sing-box liveness check failed: " + status.error().to_string();
  run_.reset();
  ++generation_;
  // The supervisor holds nothing now, so the observer may take the state lock.
  if (auto left_alone = observer_ ? observer_(message) : std::optional<std::string>("unknown")) {
    kLog.info("sing-box exited while state={}: {}", *left_alone, message);
  } else {
    kLog.error("{}", message);
  }
}

bool SandboxSupervisor::stop() {
  if (!run_) return false;
  std::unique_ptr<Run> run = std::move(run_);
  ++generation_;
  monitor_.cancel();

  kLog.info("stopping sing-box pid={}", pid_debug(run->child.pid()));
  if (auto asked = run->child.terminate(); !asked) {
    kLog.warn("sing-box terminate request failed: {}", asked.error().to_string());
  }
  auto exited = run->child.wait_for(options_.stop_limit);
  if (!exited) {
    kLog.error("sing-box wait failed: {}", exited.error().to_string());
  } else if (*exited) {
    kLog.info("sing-box exited (status={})", render_exit_status(**exited));
  } else {
    kLog.warn("sing-box did not exit within {}s, force-killing",
              std::chrono::duration_cast<std::chrono::seconds>(options_.stop_limit).count());
    (void)run->child.kill();
    (void)run->child.wait();
  }
  return true;
}

}  // namespace qor::agent::sandbox
