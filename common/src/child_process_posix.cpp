#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "child_process.h"
#include "unique_fd.h"

namespace qor::process {
namespace {

using Fd = UniqueFd;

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

// Reports errno to the parent over the status pipe and ends the forked child.
[[noreturn]] void child_fail(int status_w) {
  int err = errno;
  (void)!::write(status_w, &err, sizeof err);
  ::_exit(127);
}

// Runs in the forked child: only async-signal-safe calls until execv. Any failure is
// reported to the parent as an errno over the status pipe, then the child exits.
[[noreturn]] void exec_child(const char* exe, char* const argv[], pid_t parent, int out_w,
                             int err_w, int status_w) {
  auto fail = [status_w]() { child_fail(status_w); };
  // Own group, so terminate/kill reach the engine's helpers but never the agent.
  if (::setpgid(0, 0) != 0) fail();
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail();
  // The parent may have died before the line above took effect.
  if (::getppid() != parent) ::_exit(127);
  // Signal handlers of the parent are meaningless here; the mask was blocked around
  // fork, so restore defaults first and unblock last.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (::dup2(out_w, STDOUT_FILENO) < 0 || ::dup2(err_w, STDERR_FILENO) < 0) fail();
  // A parent started without standard streams may have got 1 or 2 for a pipe end;
  // dup2 onto itself keeps close-on-exec, so clear it explicitly.
  if (::fcntl(STDOUT_FILENO, F_SETFD, 0) != 0 || ::fcntl(STDERR_FILENO, F_SETFD, 0) != 0) fail();
  ::execv(exe, argv);
  child_fail(status_w);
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
  Fd pidfd;  // readable once the child has ended; lets waits block without polling
  std::optional<PipeReader> out;
  std::optional<PipeReader> err;
  std::optional<ExitStatus> status;  // set once reaped

  // Reaps the child if it has ended. Never blocks.
  Result<std::optional<ExitStatus>> reap_nohang() {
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

  // Only for a child without a pidfd (its spawn failed half-way): blocks until it ends.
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
    if (status) return {};  // reaped: the id may already belong to someone else
    if (::kill(-pid, sig) == 0 || errno == ESRCH) return {};
    return os_error("kill(-" + std::to_string(pid) + ", " + std::to_string(sig) + ")");
  }
};

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;

ChildProcess::~ChildProcess() {
  if (!impl_ || impl_->status) return;
  (void)impl_->signal_group(SIGKILL);
  (void)wait();
}

Result<ChildProcess> ChildProcess::spawn(const std::filesystem::path& exe,
                                         const std::vector<std::string>& args) {
  auto out = make_pipe();
  if (!out) return std::move(out).error().context("create stdout pipe");
  auto err = make_pipe();
  if (!err) return std::move(err).error().context("create stderr pipe");
  auto report = make_pipe();
  if (!report) return std::move(report).error().context("create status pipe");

  // Everything the child needs is prepared before fork: no allocation after it.
  std::string exe_text = exe.string();
  std::vector<std::string> argv_text{exe_text};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Blocking every signal across fork keeps the parent's handlers from running in the
  // child before it has reset them.
  sigset_t all, old;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) {
    exec_child(exe_text.c_str(), argv.data(), parent, out->write.get(), err->write.get(),
               report->write.get());
  }
  int fork_errno = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) return os_error("fork", fork_errno);

  auto impl = std::make_unique<Impl>();
  impl->pid = pid;
  // Set the group from this side too, so a signal sent right after spawn returns
  // cannot miss the group (whichever setpgid runs first wins; both agree).
  ::setpgid(pid, pid);
  out->write.reset();
  err->write.reset();
  report->write.reset();

  // Opened before anything can fail, so every path below can wait without polling;
  // pidfd_open works on a child that has already exited, as long as it is unreaped.
  // Called through syscall(): the libc wrapper of this glibc lacks C linkage for C++.
  impl->pidfd = Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  const int pidfd_errno = errno;

  int child_errno = 0;
  ssize_t n;
  do {
    n = ::read(report->read.get(), &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  if (n == sizeof child_errno) {
    ChildProcess failed(std::move(impl));  // reaped on scope exit
    return os_error("exec " + exe_text, child_errno);
  }
  if (impl->pidfd.get() < 0) {
    ChildProcess failed(std::move(impl));  // killed and reaped on scope exit
    return os_error("pidfd_open", pidfd_errno);
  }
  impl->out.emplace(std::make_unique<PipeReader::Impl>(PipeReader::Impl{std::move(out->read)}));
  impl->err.emplace(std::make_unique<PipeReader::Impl>(PipeReader::Impl{std::move(err->read)}));
  return ChildProcess(std::move(impl));
}

std::optional<int> ChildProcess::pid() const {
  if (impl_->status) return std::nullopt;
  return impl_->pid;
}

std::optional<PipeReader> ChildProcess::take_stdout() { return std::exchange(impl_->out, {}); }
std::optional<PipeReader> ChildProcess::take_stderr() { return std::exchange(impl_->err, {}); }

Status ChildProcess::bind_to_job() { return {}; }

Result<std::optional<ExitStatus>> ChildProcess::try_wait() { return impl_->reap_nohang(); }

Result<std::optional<ExitStatus>> ChildProcess::wait_for(std::chrono::nanoseconds limit) {
  if (impl_->status) return impl_->status;
  if (impl_->pidfd.get() < 0) return impl_->reap_blocking();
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

}  // namespace qor::process
