#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "update/fetch_launch.h"

namespace qor::agent::update {

Result<FetchLaunch> plan_fetch_launch(const AccountLookup& lookup, std::uint64_t size_cap) {
  FetchLaunch launch;
  // Nothing of the agent's: no NOTIFY_SOCKET, no log filter, no proxy variables (libcurl
  // is told to use no proxy anyway), no locale. The helper reads no variable at all.
  launch.spawn.environment = std::vector<std::string>{};
  launch.spawn.no_new_privileges = true;
  // The helper's own size check comes first; this only bounds one that was taken over.
  launch.spawn.file_size_limit = size_cap;
  if (::geteuid() != 0) return launch;
  auto account = lookup();
  if (!account) return std::move(account).error();
  if (!*account) {
    launch.warning = std::string("fetch user ") + kFetchUser +
                     " not found; the download helper runs as root without capabilities";
    // Root's ids with every capability gone: run_as with an empty list empties the
    // permitted, effective, inheritable and bounding sets.
    launch.spawn.run_as = process::RunAs{0, 0};
    return launch;
  }
  launch.account = **account;
  launch.spawn.run_as = process::RunAs{launch.account->uid, launch.account->gid};
  return launch;
}

Status end_account_processes(const sandbox::SystemAccount& account) {
  if (account.uid == 0) return Error("refusing to signal every process of root");
  // Between fork and _exit only system calls: the agent has other threads.
  const pid_t pid = ::fork();
  if (pid < 0) return Error(errno_text(errno)).context("fork");
  if (pid == 0) {
    if (::syscall(SYS_setgroups, 0, nullptr) != 0 ||
        ::syscall(SYS_setresgid, account.gid, account.gid, account.gid) != 0 ||
        ::syscall(SYS_setresuid, account.uid, account.uid, account.uid) != 0) {
      ::_exit(126);
    }
    // -1: every process this identity may signal but itself.
    (void)::kill(-1, SIGKILL);
    ::_exit(0);
  }
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(raw) || WEXITSTATUS(raw) != 0) return Error("could not take the account's identity");
  return {};
}

}  // namespace qor::agent::update
