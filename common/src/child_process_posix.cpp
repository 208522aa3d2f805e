#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <utility>

#include "child_process.h"
#include "child_setup_linux.h"
#include "unique_fd.h"

extern char** environ;

namespace qor::process {
namespace {

using Fd = UniqueFd;
using detail::CapabilityPlan;
using detail::ChildFailure;
using detail::ChildPlan;
using detail::Step;

Error os_error(const std::string& what, int err = errno) {
  return Error(errno_text(err)).context(what);
}

struct PipePair {
  Fd read;
  Fd write;
};

Result<PipePair> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return os_error("pipe2");
  return PipePair{Fd(fds[0]), Fd(fds[1])};
}

ExitStatus decode(int status) {
  if (WIFSIGNALED(status)) return {ExitStatus::Kind::signalled, WTERMSIG(status)};
  return {ExitStatus::Kind::exited, WEXITSTATUS(status)};
}

// A program name without a slash, looked up on our PATH like a shell would, but only in
// absolute folders: the current folder is never searched.
Result<std::string> find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = (path != nullptr && *path != '\0') ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!dirs.empty()) {
    const auto colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    if (dir.empty() || dir.front() != '/') continue;
    std::string candidate = std::string(dir) + "/" + name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return os_error("exec " + name, ENOENT);
}

// Strings for exec and the null-ended pointer list into them, built before fork so the
// child allocates nothing. Neither copied nor moved: the pointers must keep their strings.
class ExecStrings {
 public:
  explicit ExecStrings(std::vector<std::string> text) : text_(std::move(text)) {
    pointers_.reserve(text_.size() + 1);
    for (auto& t : text_) pointers_.push_back(t.data());
    pointers_.push_back(nullptr);
  }
  ExecStrings(const ExecStrings&) = delete;
  ExecStrings& operator=(const ExecStrings&) = delete;

  char** data() { return pointers_.data(); }

 private:
  std::vector<std::string> text_;
  std::vector<char*> pointers_;
};

// argv: the program's name as given, then its arguments.
std::vector<std::string> argv_of(const std::filesystem::path& exe, const std::vector<std::string>& args) {
  std::vector<std::string> text{exe.string()};
  text.insert(text.end(), args.begin(), args.end());
  return text;
}

}  // namespace

struct PipeReader::Impl {
  Fd fd;
};

PipeReader::PipeReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PipeReader::PipeReader(PipeReader&&) noexcept = default;
PipeReader& PipeReader::operator=(PipeReader&&) noexcept = default;
PipeReader::~PipeReader() = default;

Result<std::size_t> PipeReader::read(char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(impl_->fd.get(), buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return os_error("read pipe");
  }
}

struct ChildProcess::Impl {
  pid_t pid = -1;
  bool own_group = true;  // signals go to the whole group the child leads
  Fd pidfd;  // readable once the child has ended; lets waits block without polling
  std::optional<PipeReader> out;
  std::optional<PipeReader> err;
  // Reaping and signalling exclude each other, so a signal sent from another thread
  // never reaches a process that took over the id of a child reaped in between.
  std::mutex reap_mu;
  std::optional<ExitStatus> status;  // set once reaped

  // Reaps the child if it has ended. Never blocks.
  Result<std::optional<ExitStatus>> reap_nohang() {
    std::lock_guard lock(reap_mu);
    if (status) return status;
    int raw = 0;
    pid_t r;
    do {
      r = ::waitpid(pid, &raw, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return os_error("waitpid(" + std::to_string(pid) + ")");
    if (r == 0) return std::optional<ExitStatus>{};
    status = decode(raw);
    return status;
  }

  // Only for a child without a pidfd (its spawn failed half-way, before anyone else
  // could hold it): blocks until it ends.
  Result<std::optional<ExitStatus>> reap_blocking() {
    int raw = 0;
    pid_t r;
    do {
      r = ::waitpid(pid, &raw, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return os_error("waitpid(" + std::to_string(pid) + ")");
    status = decode(raw);
    return status;
  }

  Status signal_group(int sig) {
    std::lock_guard lock(reap_mu);
    if (status) return {};  // reaped: the id may already belong to someone else
    const pid_t target = own_group ? -pid : pid;
    if (::kill(target, sig) == 0 || errno == ESRCH) return {};
    return os_error("kill(" + std::to_string(target) + ", " + std::to_string(sig) + ")");
  }
};

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;

ChildProcess::~ChildProcess() {
  if (!impl_) return;
  {
    std::lock_guard lock(impl_->reap_mu);
    if (impl_->status) return;
  }
  (void)impl_->signal_group(SIGKILL);
  (void)wait();
}

Result<ChildProcess> ChildProcess::spawn(const std::filesystem::path& exe,
                                         const std::vector<std::string>& args,
                                         const SpawnOptions& options) {
  // Everything the child needs is prepared before fork: no allocation after it.
  std::string exe_text = exe.string();
  if (options.search_path && exe_text.find('/') == std::string::npos) {
    auto found = find_on_path(exe_text);
    if (!found) return std::move(found).error();
    exe_text = std::move(*found);
  }
  ExecStrings argv(argv_of(exe, args));
  ExecStrings envp(options.environment.value_or(std::vector<std::string>{}));
  std::optional<CapabilityPlan> caps;
  if (options.run_as) {
    auto plan = CapabilityPlan::make(options.capabilities);
    if (!plan) return std::move(plan).error().context("prepare capabilities of " + exe_text);
    caps.emplace(std::move(*plan));
  }

  // The output pipe is made even when a file takes its place: the child then gets the
  // file, and the pipe's ends are simply closed.
  auto out = make_pipe();
  if (!out) return std::move(out).error().context("create stdout pipe");
  auto err = make_pipe();
  if (!err) return std::move(err).error().context("create stderr pipe");
  auto report = make_pipe();
  if (!report) return std::move(report).error().context("create status pipe");

  ChildPlan plan;
  plan.exe = exe_text.c_str();
  plan.argv = argv.data();
  plan.envp = options.environment ? envp.data() : environ;
  plan.out_w = options.standard_output ? static_cast<int>(*options.standard_output) : out->write.get();
  plan.err_w = err->write.get();
  plan.status_w = report->write.get();
  plan.own_group = options.own_process_group;
  plan.run_as = options.run_as ? &*options.run_as : nullptr;
  plan.caps = caps ? &*caps : nullptr;
  plan.no_new_privileges = options.no_new_privileges;
  plan.limit_file_size = options.file_size_limit.has_value();
  plan.file_size_limit = static_cast<rlim_t>(options.file_size_limit.value_or(0));

  // Blocking every signal across fork keeps the parent's handlers from running in the
  // child before it has reset them.
  sigset_t all, old;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  plan.parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) exec_child(plan);
  int fork_errno = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) return os_error("fork", fork_errno);

  auto impl = std::make_unique<Impl>();
  impl->pid = pid;
  impl->own_group = options.own_process_group;
  // Set the group from this side too, so a signal sent right after spawn returns
  // cannot miss the group (whichever setpgid runs first wins; both agree).
  if (options.own_process_group) ::setpgid(pid, pid);
  out->write.reset();
  err->write.reset();
  report->write.reset();

  // Opened before anything can fail, so every path below can wait without polling;
  // pidfd_open works on a child that has already exited, as long as it is unreaped.
  // Called through syscall(): the libc wrapper of this glibc lacks C linkage for C++.
  impl->pidfd = Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  const int pidfd_errno = errno;

  ChildFailure failure{};
  ssize_t n;
  do {
    n = ::read(report->read.get(), &failure, sizeof failure);
  } while (n < 0 && errno == EINTR);
  if (n == sizeof failure) {
    ChildProcess failed(std::move(impl));  // reaped on scope exit
    if (failure.step == Step::exec) return os_error("exec " + exe_text, failure.err);
    return Error(errno_text(failure.err)).context(step_text(failure.step)).context("start " + exe_text);
  }
  if (impl->pidfd.get() < 0) {
    ChildProcess failed(std::move(impl));  // killed and reaped on scope exit
    return os_error("pidfd_open", pidfd_errno);
  }
  if (!options.standard_output) {
    impl->out.emplace(std::make_unique<PipeReader::Impl>(PipeReader::Impl{std::move(out->read)}));
  }
  impl->err.emplace(std::make_unique<PipeReader::Impl>(PipeReader::Impl{std::move(err->read)}));
  return ChildProcess(std::move(impl));
}

std::optional<int> ChildProcess::pid() const {
  std::lock_guard lock(impl_->reap_mu);
  if (impl_->status) return std::nullopt;
  return impl_->pid;
}

std::optional<PipeReader> ChildProcess::take_stdout() { return std::exchange(impl_->out, {}); }
std::optional<PipeReader> ChildProcess::take_stderr() { return std::exchange(impl_->err, {}); }

Status ChildProcess::job_status() const { return {}; }

Result<std::optional<ExitStatus>> ChildProcess::try_wait() { return impl_->reap_nohang(); }

Result<std::optional<ExitStatus>> ChildProcess::wait_for(std::chrono::nanoseconds limit) {
  if (impl_->pidfd.get() < 0) return impl_->reap_blocking();
  // A child reaped already keeps its status; its pidfd stays readable, so the loop
  // below would find the same.
  auto reaped_now = impl_->reap_nohang();
  if (!reaped_now || *reaped_now) return reaped_now;
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto left = std::max(deadline - std::chrono::steady_clock::now(),
                         std::chrono::steady_clock::duration::zero());
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(left);
    timespec timeout{static_cast<time_t>(secs.count()),
                     static_cast<long>(std::chrono::nanoseconds(left - secs).count())};
    pollfd p{impl_->pidfd.get(), POLLIN, 0};
    int r = ::ppoll(&p, 1, &timeout, nullptr);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return os_error("poll pidfd");
    if (r == 0) return std::optional<ExitStatus>{};
    auto reaped = impl_->reap_nohang();
    // A readable pidfd means the child has ended, so the reap must succeed; loop once
    // more rather than trust that blindly.
    if (!reaped || *reaped) return reaped;
  }
}

Result<ExitStatus> ChildProcess::wait() {
  for (;;) {
    auto r = wait_for(std::chrono::hours(1));
    if (!r) return std::move(r).error();
    if (*r) return **r;
  }
}

Status ChildProcess::terminate() { return impl_->signal_group(SIGTERM); }
Status ChildProcess::kill() { return impl_->signal_group(SIGKILL); }

int current_process_id() { return static_cast<int>(::getpid()); }

Result<std::filesystem::path> current_executable() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Error(ec.message()).context("read /proc/self/exe");
  return p;
}

std::optional<std::filesystem::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

Result<int> spawn_detached(const std::filesystem::path& exe, const std::vector<std::string>& args,
                           const DetachedOptions& options) {
  // Everything both forks need is prepared here: no allocation after them.
  std::string exe_text = exe.string();
  ExecStrings argv(argv_of(exe, args));
  ExecStrings envp(options.environment.value_or(std::vector<std::string>{}));
  const std::string dir = options.working_dir.string();
  std::vector<gid_t> groups(options.groups.begin(), options.groups.end());
  std::vector<std::string> control_group_texts;
  for (const auto& file : options.control_groups) control_group_texts.push_back(file.string());
  std::vector<const char*> control_groups;
  for (const auto& text : control_group_texts) control_groups.push_back(text.c_str());

  auto report = make_pipe();
  if (!report) return std::move(report).error().context("create status pipe");
  detail::DetachedPlan plan;
  plan.exe = exe_text.c_str();
  plan.argv = argv.data();
  plan.envp = options.environment ? envp.data() : environ;
  plan.working_dir = dir.empty() ? nullptr : dir.c_str();
  plan.run_as = options.run_as ? &*options.run_as : nullptr;
  plan.groups = groups.data();
  plan.group_count = groups.size();
  plan.control_groups = control_groups.data();
  plan.control_group_count = control_groups.size();
  plan.status_w = report->write.get();

  sigset_t all, old;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t middle = ::fork();
  if (middle == 0) detail::start_detached_child(plan);
  const int fork_errno = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (middle < 0) return os_error("fork", fork_errno);
  report->write.reset();

  // The intermediate child exits right after its fork, so this wait is short.
  int raw = 0;
  while (::waitpid(middle, &raw, 0) < 0 && errno == EINTR) {
  }
  // Records until the end of stream, which comes once the program has executed (its end
  // is close-on-exec) or failed.
  std::optional<int> started;
  for (;;) {
    detail::DetachedRecord record;
    ssize_t n;
    do {
      n = ::read(report->read.get(), &record, sizeof record);
    } while (n < 0 && errno == EINTR);
    if (n != sizeof record) break;
    if (record.kind == detail::DetachedRecord::Kind::started) {
      started = static_cast<int>(record.pid);
      continue;
    }
    if (record.step == detail::Step::exec) return os_error("exec " + exe_text, record.err);
    return Error(errno_text(record.err)).context(step_text(record.step)).context("start " + exe_text);
  }
  if (!started) return Error("the intermediate child ended without starting it").context("start " + exe_text);
  return *started;
}

}  // namespace qor::process
