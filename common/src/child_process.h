// A supervised child process with its standard output and error piped back to us. The
// one process starter of the project: the agent's engine, the updater and the client's
// system tools all start through it.
//
// The child is tied to its parent so that it cannot outlive it:
// - Windows: with `SpawnOptions::kill_on_close_job` the child is created suspended, put
//   in a kill-on-close job object and only then resumed, so not one instruction of it
//   runs outside the job; closing the job (on drop, or when the parent dies and the
//   kernel closes its handles) ends the child and everything it started.
// - Linux: the child leads its own process group (by default) and gets SIGKILL when the
//   thread that spawned it ends (parent-death signal, set after any change of identity,
//   which would clear it). Termination requests go to the whole group, so helpers the
//   child started are asked to leave too. Because the parent-death signal follows the
//   spawning *thread*, spawn from a thread that outlives the child (a runtime worker,
//   main, or the thread that waits for the child), never from a short-lived helper.
//
// The child inherits nothing it was not given: on Linux every descriptor but its three
// standard streams is closed before exec (whatever close-on-exec flags the parent's
// descriptors carry); on Windows only the standard handles are inherited.
//
// Dropping a ChildProcess that has not been reaped force-kills and reaps it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "error.h"

namespace qor::process {

// How a child ended. Windows only ever reports `exited`.
struct ExitStatus {
  enum class Kind { exited, signalled };
  Kind kind = Kind::exited;
  // The exit code (on Windows the unsigned 32-bit value, so NTSTATUS-style codes keep
  // their documented form), or the signal number when signalled.
  std::int64_t code = 0;

  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

// The read end of one of the child's output pipes. Reads block; use it from a thread
// of its own.
class PipeReader {
 public:
  struct Impl;
  explicit PipeReader(std::unique_ptr<Impl> impl);
  PipeReader(PipeReader&&) noexcept;
  PipeReader& operator=(PipeReader&&) noexcept;
  ~PipeReader();

  // Up to `size` bytes; 0 at end of stream (the child and every holder of the write
  // end have closed it).
  Result<std::size_t> read(char* buffer, std::size_t size);

 private:
  std::unique_ptr<Impl> impl_;
};

// Capabilities a confined Linux child may keep; the names are the kernel's without the
// CAP_ prefix.
enum class Capability { net_admin, net_bind_service, net_raw };

// A descriptor (Linux) or HANDLE (Windows) of ours, as a number.
using NativeFile = std::intptr_t;

// A user and group to run as (Linux).
struct RunAs {
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
};

// How a child starts. The defaults start it like a plain fork and exec: our environment,
// our identity, its own process group.
struct SpawnOptions {
  // The child's whole environment, one "NAME=value" per entry; nullopt passes ours on.
  std::optional<std::vector<std::string>> environment;
  // Linux: a program name without a slash is looked up on PATH (ours, not the child's).
  // Windows: ignored; programs are named in full, so no folder is ever searched.
  bool search_path = false;
  // Linux: the child leads a process group of its own, so terminate() and kill() reach
  // the helpers it starts and a terminal's signals meant for us do not reach it.
  bool own_process_group = true;
  // Windows: bound to a kill-on-close job before it runs (see job_status()).
  bool kill_on_close_job = false;
  // Linux: become this user and group, with no supplementary groups, before exec. Needs
  // a parent allowed to change identity (root).
  std::optional<RunAs> run_as;
  // Linux, with run_as: the only capabilities the child keeps, raised as ambient so
  // they survive exec as a user that is not root. Every other capability leaves its
  // permitted, effective, inheritable and bounding sets.
  std::vector<Capability> capabilities;
  // Linux: exec can never raise the child's privileges again (set-user-id bits and file
  // capabilities are ignored), for it and everything it starts.
  bool no_new_privileges = false;
  // A file of ours the child gets as its standard output instead of a pipe (then
  // take_stdout() gives nothing): a descriptor on Linux, a HANDLE on Windows. The file
  // stays ours; the child gets its own copy of it and nothing else of ours.
  std::optional<NativeFile> standard_output;
  // Linux: the largest file the child may write (RLIMIT_FSIZE); a write past it fails
  // and the kernel ends the child with SIGXFSZ.
  std::optional<std::uint64_t> file_size_limit;
  // Windows: the child runs with a restricted copy of our token: every privilege but
  // change-notify removed, the Administrators group for deny only, low integrity.
  bool restricted_token = false;
};

class ChildProcess {
 public:
  struct Impl;

  // Starts `exe` with `args` (not including the program name). Standard input and the
  // working directory are inherited; standard output and error are piped.
  static Result<ChildProcess> spawn(const std::filesystem::path& exe,
                                    const std::vector<std::string>& args,
                                    const SpawnOptions& options = {});

  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  ~ChildProcess();

  // The process id while the child has not been reaped.
  [[nodiscard]] std::optional<int> pid() const;

  // The output pipes; each can be taken once (later calls give nullopt).
  std::optional<PipeReader> take_stdout();
  std::optional<PipeReader> take_stderr();

  // Whether the child was bound to its kill-on-close job (Windows, when asked at spawn).
  // A failed binding does not fail the spawn: the child then runs without a job and is
  // still ended when its record is dropped. Always success on Linux, where the process
  // group and the parent-death signal tie the child to us instead.
  [[nodiscard]] Status job_status() const;

  // Non-blocking: the exit status when the child has ended, nullopt while it runs.
  Result<std::optional<ExitStatus>> try_wait();
  // Blocks until the child ends or `limit` passes (nullopt on time-out).
  Result<std::optional<ExitStatus>> wait_for(std::chrono::nanoseconds limit);
  // Blocks until the child ends.
  Result<ExitStatus> wait();

  // Polite request to end (Linux: SIGTERM to the group, so the child can undo its
  // routes; Windows: TerminateProcess with exit code 1). A child that already ended is
  // not an error. terminate() and kill() may be called from another thread while one
  // thread waits: a signal never reaches a process that took over a reaped child's id.
  Status terminate();
  // Forced end (Linux: SIGKILL to the group; Windows: the whole kill-on-close job when
  // the child is in one, else TerminateProcess).
  Status kill();

 private:
  explicit ChildProcess(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// What a child printed and how it ended, once it has run to its end.
struct FinishedRun {
  ExitStatus status;
  std::string out;
  std::string err;
};

// Reads both output streams to their end (standard error on a helper thread, so a child
// that fills one pipe while we read the other never stalls), then reaps the child. For
// short tools, whose whole output fits in memory.
Result<FinishedRun> run_to_end(ChildProcess& child);

// How a detached program starts (spawn_detached).
struct DetachedOptions {
  // The program's whole environment, one "NAME=value" per entry; nullopt passes ours on.
  std::optional<std::vector<std::string>> environment;
  // Its current folder; empty keeps ours.
  std::filesystem::path working_dir;
  // Linux: become this user and group before exec, with `groups` as the supplementary
  // groups. Needs a parent allowed to change identity (root).
  std::optional<RunAs> run_as;
  std::vector<std::uint32_t> groups;
  // Linux: the "cgroup.procs" files of the control groups to join, before the change of
  // user (the scope of a login session, say, so the program counts as part of it).
  std::vector<std::filesystem::path> control_groups;
  // Windows: leave the job object we run in (CREATE_BREAKAWAY_FROM_JOB), which fails
  // when the job does not allow it.
  bool breakaway_from_job = false;
};

// Starts a program that must outlive us and is never waited for: the opposite of
// ChildProcess. Its standard streams are the null device; it shares no descriptor or
// handle with us. Linux: it runs in a session of its own and has no parent-death signal,
// and it is started through an intermediate child that exits at once, so it is
// re-parented away from us and never becomes our zombie. Windows: DETACHED_PROCESS |
// CREATE_NEW_PROCESS_GROUP. Success means the program was executed; the answer is its
// process id.
Result<int> spawn_detached(const std::filesystem::path& exe, const std::vector<std::string>& args,
                           const DetachedOptions& options = {});

// This process's id.
int current_process_id();

// The running program's own executable path.
Result<std::filesystem::path> current_executable();

// An environment variable as a path; nullopt when unset, empty or not valid text.
std::optional<std::filesystem::path> env_path(const char* name);

}  // namespace qor::process
