#include "child_setup_linux.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace qor::process::detail {
namespace {

cap_value_t kernel_capability(Capability c) {
  switch (c) {
    case Capability::net_admin: return CAP_NET_ADMIN;
    case Capability::net_bind_service: return CAP_NET_BIND_SERVICE;
    case Capability::net_raw: return CAP_NET_RAW;
  }
  return CAP_NET_ADMIN;
}

}  // namespace

std::string step_text(Step step) {
  switch (step) {
    case Step::process_group: return "start a process group";
    case Step::standard_streams: return "set up standard streams";
    case Step::close_descriptors: return "close inherited descriptors";
    case Step::bounding_set: return "drop capabilities from the bounding set";
    case Step::keep_capabilities: return "keep capabilities across the user change";
    case Step::groups: return "drop supplementary groups";
    case Step::group_id: return "set group id";
    case Step::user_id: return "set user id";
    case Step::capabilities: return "set capabilities";
    case Step::ambient_capabilities: return "raise ambient capabilities";
    case Step::no_new_privileges: return "set no_new_privs";
    case Step::parent_death_signal: return "set parent-death signal";
    case Step::file_size_limit: return "limit the file size";
    case Step::exec: return "exec";
    case Step::working_folder: return "change to the working folder";
    case Step::control_group: return "join the control group";
    case Step::fork: return "fork";
  }
  return "start";
}

Result<CapabilityPlan> CapabilityPlan::make(const std::vector<Capability>& keep) {
  CapabilityPlan plan;
  plan.state_ = cap_init();
  if (plan.state_ == nullptr) return Error(errno_text(errno)).context("cap_init");
  for (Capability c : keep) {
    const cap_value_t value = kernel_capability(c);
    if (!plan.kept(value)) plan.keep_[plan.count_++] = value;
  }
  for (cap_flag_t set : {CAP_PERMITTED, CAP_EFFECTIVE, CAP_INHERITABLE}) {
    if (plan.count_ > 0 &&
        cap_set_flag(plan.state_, set, static_cast<int>(plan.count_), plan.keep_.data(), CAP_SET) != 0) {
      return Error(errno_text(errno)).context("cap_set_flag");
    }
  }
  plan.known_ = cap_max_bits();
  return plan;
}

namespace {

// Reports the failed step and errno to the parent over the status pipe and ends the
// forked child.
[[noreturn]] void child_fail(int status_w, Step step) {
  ChildFailure failure{step, errno};
  (void)!::write(status_w, &failure, sizeof failure);
  ::_exit(127);
}

// Closes every descriptor from `first` up. close_range needs Linux 5.9, and a seccomp
// filter may refuse it; then a loop closes every number the descriptor limit allows.
bool close_from(int first) {
  if (::syscall(SYS_close_range, static_cast<unsigned>(first), ~0U, 0U) == 0) return true;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  // The kernel's own ceiling (fs.nr_open) defaults to 2^20.
  const rlim_t top = limit.rlim_cur == RLIM_INFINITY ? rlim_t{1} << 20 : limit.rlim_cur;
  for (rlim_t fd = static_cast<rlim_t>(first); fd < top; ++fd) ::close(static_cast<int>(fd));
  return true;
}

// Leaves the child with exactly standard input (ours, or /dev/null when we have none),
// the output pipes as standard output and error, and the status pipe, which closes on
// exec. Returns the status pipe's new number.
int arrange_descriptors(const ChildPlan& plan) {
  // Moved above 2 first, so no dup2 below can overwrite a descriptor still needed (a
  // parent started without standard streams may have got 0 to 2 for its pipes).
  int status = ::fcntl(plan.status_w, F_DUPFD_CLOEXEC, 3);
  if (status < 0) child_fail(plan.status_w, Step::standard_streams);
  const int out = ::fcntl(plan.out_w, F_DUPFD_CLOEXEC, 3);
  const int err = ::fcntl(plan.err_w, F_DUPFD_CLOEXEC, 3);
  if (out < 0 || err < 0) child_fail(status, Step::standard_streams);
  // dup2 clears close-on-exec on the new numbers.
  if (::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0) {
    child_fail(status, Step::standard_streams);
  }
  // Our standard input is passed on as it is, unless we have none: then 0 is closed or
  // holds one of our own close-on-exec descriptors, and the child gets /dev/null.
  const int in_flags = ::fcntl(STDIN_FILENO, F_GETFD);
  if (in_flags < 0 || (in_flags & FD_CLOEXEC) != 0) {
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null < 0 || ::dup2(null, STDIN_FILENO) < 0) child_fail(status, Step::standard_streams);
  }
  if (status != 3) {
    if (::dup3(status, 3, O_CLOEXEC) < 0) child_fail(status, Step::standard_streams);
    status = 3;
  }
  if (!close_from(4)) child_fail(status, Step::close_descriptors);
  return status;
}

// Becomes the confined user: only the kept capabilities remain, in every set including
// the bounding set, and they are ambient so exec keeps them for a user that is not root.
// Raw system calls for the ids: glibc's wrappers coordinate threads this child does not
// have.
void become(const RunAs& who, const CapabilityPlan& caps, int status) {
  // The bounding set needs CAP_SETPCAP, so it goes while we are still root.
  for (cap_value_t c = 0; c < caps.known(); ++c) {
    if (!caps.kept(c) && cap_drop_bound(c) != 0 && errno != EINVAL) {
      child_fail(status, Step::bounding_set);
    }
  }
  if (::prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0) child_fail(status, Step::keep_capabilities);
  if (::syscall(SYS_setgroups, 0, nullptr) != 0) child_fail(status, Step::groups);
  if (::syscall(SYS_setresgid, who.gid, who.gid, who.gid) != 0) child_fail(status, Step::group_id);
  if (::syscall(SYS_setresuid, who.uid, who.uid, who.uid) != 0) child_fail(status, Step::user_id);
  if (cap_set_proc(caps.state()) != 0) child_fail(status, Step::capabilities);
  for (cap_value_t c : caps) {
    if (cap_set_ambient(c, CAP_SET) != 0) child_fail(status, Step::ambient_capabilities);
  }
}

// Signal handlers of the parent are meaningless in the child; the mask was blocked around
// fork, so defaults come back first and the mask is cleared last. Returns only when exec
// fails, with errno set.
void exec_with_default_signals(const char* exe, char* const* argv, char* const* envp) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(exe, argv, envp);
}

}  // namespace

[[noreturn]] void exec_child(const ChildPlan& plan) {
  // Own group, so terminate/kill reach the child's helpers but never us.
  if (plan.own_group && ::setpgid(0, 0) != 0) child_fail(plan.status_w, Step::process_group);
  const int status = arrange_descriptors(plan);
  if (plan.run_as != nullptr) become(*plan.run_as, *plan.caps, status);
  if (plan.no_new_privileges && ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    child_fail(status, Step::no_new_privileges);
  }
  if (plan.limit_file_size) {
    const rlimit limit{plan.file_size_limit, plan.file_size_limit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) child_fail(status, Step::file_size_limit);
  }
  // Last of all: the kernel clears the parent-death signal on every change of
  // credentials above.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) child_fail(status, Step::parent_death_signal);
  // The parent may have died before the line above took effect.
  if (::getppid() != plan.parent) ::_exit(127);
  exec_with_default_signals(plan.exe, plan.argv, plan.envp);
  child_fail(status, Step::exec);
}

namespace {

[[noreturn]] void detached_fail(int status_w, Step step) {
  DetachedRecord record{DetachedRecord::Kind::failed, 0, step, errno};
  (void)!::write(status_w, &record, sizeof record);
  ::_exit(127);
}

// The program itself: a session of its own (no terminal, no group of ours), the null
// device for its standard streams, nothing else open, then the user and folder asked for.
[[noreturn]] void exec_detached(const DetachedPlan& plan) {
  if (::setsid() < 0) detached_fail(plan.status_w, Step::process_group);
  int status = ::fcntl(plan.status_w, F_DUPFD_CLOEXEC, 3);
  if (status < 0) detached_fail(plan.status_w, Step::standard_streams);
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) detached_fail(status, Step::standard_streams);
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::dup2(null, fd) < 0) detached_fail(status, Step::standard_streams);
  }
  if (status != 3) {
    if (::dup3(status, 3, O_CLOEXEC) < 0) detached_fail(status, Step::standard_streams);
    status = 3;
  }
  if (!close_from(4)) detached_fail(status, Step::close_descriptors);
  // Writing "0" moves the writer; done while we still have the rights to.
  for (std::size_t i = 0; i < plan.control_group_count; ++i) {
    const int procs = ::open(plan.control_groups[i], O_WRONLY | O_CLOEXEC);
    if (procs < 0 || ::write(procs, "0", 1) != 1) detached_fail(status, Step::control_group);
    ::close(procs);
  }
  if (plan.run_as != nullptr) {
    if (::syscall(SYS_setgroups, plan.group_count, plan.groups) != 0) detached_fail(status, Step::groups);
    if (::syscall(SYS_setresgid, plan.run_as->gid, plan.run_as->gid, plan.run_as->gid) != 0) {
      detached_fail(status, Step::group_id);
    }
    if (::syscall(SYS_setresuid, plan.run_as->uid, plan.run_as->uid, plan.run_as->uid) != 0) {
      detached_fail(status, Step::user_id);
    }
  }
  // After the change of user, so a folder only that user may enter still works.
  if (plan.working_dir != nullptr && ::chdir(plan.working_dir) != 0) {
    detached_fail(status, Step::working_folder);
  }
  exec_with_default_signals(plan.exe, plan.argv, plan.envp);
  detached_fail(status, Step::exec);
}

}  // namespace

[[noreturn]] void start_detached_child(const DetachedPlan& plan) {
  const pid_t pid = ::fork();
  if (pid == 0) exec_detached(plan);
  if (pid < 0) detached_fail(plan.status_w, Step::fork);
  DetachedRecord record{DetachedRecord::Kind::started, pid, Step::exec, 0};
  (void)!::write(plan.status_w, &record, sizeof record);
  ::_exit(0);
}

}  // namespace qor::process::detail
