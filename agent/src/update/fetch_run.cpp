#include "update/fetch_run.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

#include "child_process.h"
#include "fetch/fetch_arguments.h"
#include "fetch/fetch_protocol.h"
#include "line_splitter.h"
#include "service/log.h"
#include "update/fetch_launch.h"
#include "update/package_file.h"
#include "utf8_path.h"

namespace qor::agent::update {

namespace fs = std::filesystem;

namespace {

constexpr log::Logger kLog{"qor_agent::update"};

// How long the helper may take to exit once it has reported its outcome.
constexpr std::chrono::seconds kExitGrace{5};

Result<fs::path> helper_program(const UpdateSettings& settings) {
  if (settings.fetch_program) return *settings.fetch_program;
  auto exe = process::current_executable();
  if (!exe) return std::move(exe).error().context("find the download helper");
  return exe->parent_path() / fetch::kFetchName;
}

// The helper, its group and, with an account of its own, every process of that account.
// Safe while another thread waits for the helper.
void end_helper(process::ChildProcess& child, const std::optional<sandbox::SystemAccount>& account) {
  if (Status st = child.kill(); !st) kLog.warn("update: end the download helper: {}", st.error().to_string());
  if (account) {
    if (Status st = end_account_processes(*account); !st) {
      kLog.warn("update: end the processes of {}: {}", kFetchUser, st.error().to_string());
    }
  }
}

// Ends the helper when the job is asked to stop or the deadline passes, whichever comes
// first, unless the run ended before. See fetch_run.h for why this is a thread.
class Backstop {
 public:
  Backstop(process::ChildProcess& child, std::optional<sandbox::SystemAccount> account,
           std::chrono::steady_clock::time_point deadline, std::stop_token job_stop)
      : child_(child), account_(account), thread_([this, deadline, job_stop] { watch(deadline, job_stop); }) {}
  ~Backstop() {
    {
      std::lock_guard lock(mu_);
      finished_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  Backstop(const Backstop&) = delete;
  Backstop& operator=(const Backstop&) = delete;

  [[nodiscard]] bool timed_out() const {
    std::lock_guard lock(mu_);
    return timed_out_;
  }

 private:
  void watch(std::chrono::steady_clock::time_point deadline, std::stop_token job_stop) {
    std::unique_lock lock(mu_);
    if (cv_.wait_until(lock, job_stop, deadline, [this] { return finished_; })) return;
    timed_out_ = !job_stop.stop_requested();
    lock.unlock();
    end_helper(child_, account_);
  }

  process::ChildProcess& child_;
  const std::optional<sandbox::SystemAccount> account_;
  mutable std::mutex mu_;
  std::condition_variable_any cv_;
  bool finished_ = false;
  bool timed_out_ = false;
  std::thread thread_;  // last: starts once the rest is in place
};

// What the helper's reports amount to, checked as they arrive.
class ReportState {
 public:
  ReportState(std::uint64_t cap, const ProgressFn& progress) : cap_(cap), progress_(progress) {}

  // A report line; a violation of the protocol is the run's error.
  Status take(std::string_view line) {
    if (line.size() >= fetch::kMaxReportLine) return Error("report line too long");
    auto report = fetch::parse_report(line);
    if (!report) return std::move(report).error();
    if (const auto* p = std::get_if<fetch::Progress>(&*report)) {
      if (p->downloaded < downloaded_ || p->downloaded > cap_ || p->total > cap_) {
        return Error("progress " + std::to_string(p->downloaded) + " of " + std::to_string(p->total) +
                     " out of order or over the cap");
      }
      downloaded_ = p->downloaded;
      if (progress_) progress_(p->downloaded, p->total);
      return {};
    }
    outcome_ = std::move(*report);
    return {};
  }

  [[nodiscard]] const std::optional<fetch::Report>& outcome() const { return outcome_; }

 private:
  std::uint64_t cap_;
  const ProgressFn& progress_;
  std::uint64_t downloaded_ = 0;
  std::optional<fetch::Report> outcome_;
};

// Reads the helper's reports up to its outcome or the end of the pipe; the first
// violation ends the reading (the caller then ends the helper). Nothing is read after the
// outcome, so a process the helper left behind holding the pipe cannot hold the job.
Status read_reports(process::PipeReader& pipe, ReportState& state) {
  LineSplitter lines(fetch::kMaxReportLine);
  char buffer[4096];
  for (;;) {
    auto n = pipe.read(buffer, sizeof buffer);
    if (!n) return std::move(n).error();
    if (*n == 0) break;
    lines.feed({buffer, *n});
    while (auto line = lines.next_line()) {
      if (Status st = state.take(*line); !st) return st;
      if (state.outcome()) return {};
    }
  }
  if (auto tail = lines.take_tail()) return state.take(*tail);
  return {};
}

std::string describe(const process::ExitStatus& status) {
  if (status.kind == process::ExitStatus::Kind::signalled) return "was killed by signal " + std::to_string(status.code);
  return "exited with code " + std::to_string(status.code);
}

}  // namespace

Result<std::string> fetch_package(const FetchJob& job) {
  const std::uint64_t cap = job.settings.download.size_cap;
  auto program = helper_program(job.settings);
  if (!program) return std::move(program).error();
  auto launch = plan_fetch_launch([] { return sandbox::find_system_account(kFetchUser); }, cap);
  if (!launch) return std::move(launch).error().context("start the download helper");
  if (launch->warning) kLog.warn("{}", *launch->warning);

  auto file = PackageFile::create(job.update_dir);
  if (!file) return std::move(file).error();
  launch->spawn.standard_output = file->native();
  auto child = process::ChildProcess::spawn(*program, fetch::fetch_arguments({job.url, job.settings.download}),
                                            launch->spawn);
  if (!child) return std::move(child).error().context("start the download helper");
  kLog.debug("update: download helper {} started, pid {}", path_text(*program), child->pid().value_or(0));
  auto pipe = child->take_stderr();

  ReportState state(cap, job.progress);
  Status reading;
  bool timed_out = false;
  {
    const auto deadline = std::chrono::steady_clock::now() + job.settings.download.total_timeout + kHelperGrace;
    Backstop backstop(*child, launch->account, deadline, job.stop);
    reading = read_reports(*pipe, state);
    if (!reading) {
      end_helper(*child, launch->account);
    } else if (state.outcome()) {
      // The helper leaves right after its outcome; one that lingers is ended.
      auto left = child->wait_for(kExitGrace);
      if (left && !*left) end_helper(*child, launch->account);
    }
    auto ended = child->wait();
    if (reading && !ended) reading = std::move(ended).error().context("wait for the helper");
    if (reading && !state.outcome()) reading = Error("the helper " + describe(*ended) + " without an outcome");
    timed_out = backstop.timed_out();
  }
  // A helper that was taken over may have left a process behind as its account.
  if (launch->account) (void)end_account_processes(*launch->account);

  if (job.stop.stop_requested()) return Error("download cancelled");
  if (timed_out) {
    return Error("the download helper did not finish within " +
                 std::to_string((job.settings.download.total_timeout + kHelperGrace).count()) + " s")
        .context("download request failed");
  }
  if (!reading) return std::move(reading).error().context("download helper");
  if (const auto* failed = std::get_if<fetch::Failed>(&*state.outcome())) return Error(failed->text);

  const std::uint64_t reported = std::get<fetch::Done>(*state.outcome()).bytes;
  auto bytes = file->read_all(cap);
  if (!bytes) return std::move(bytes).error();
  if (bytes->empty()) return Error("empty package");
  if (bytes->size() != reported) {
    return Error("reported " + std::to_string(reported) + " bytes, the file holds " + std::to_string(bytes->size()))
        .context("download helper");
  }
  return bytes;
}

}  // namespace qor::agent::update
