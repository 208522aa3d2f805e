// A supervised child process with its standard output and error piped back to us.
//
// The child is tied to its parent so that it cannot outlive it:
// - Windows: the child can be bound to a kill-on-close job object, so closing the job
//   (on drop, or when the parent dies and the kernel closes its handles) ends the child
//   and everything it started.
// - Linux: the child leads its own process group and gets SIGKILL when the thread that
//   spawned it ends (parent-death signal). Termination requests go to the whole group,
//   so helpers the child started are asked to leave too. Because the parent-death
//   signal follows the spawning *thread*, spawn from a thread that lives as long as the
//   program (a runtime worker or main), never from a short-lived helper thread.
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

class ChildProcess {
 public:
  struct Impl;

  // Starts `exe` with `args` (not including the program name). Standard input and the
  // working directory are inherited; standard output and error are piped.
  static Result<ChildProcess> spawn(const std::filesystem::path& exe,
                                    const std::vector<std::string>& args);

  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  ~ChildProcess();

  // The process id while the child has not been reaped.
  [[nodiscard]] std::optional<int> pid() const;

  // The output pipes; each can be taken once (later calls give nullopt).
  std::optional<PipeReader> take_stdout();
  std::optional<PipeReader> take_stderr();

  // Ties the child's lifetime to a kill-on-close job object (Windows). Linux needs no
  // extra binding: the process group and parent-death signal are set at spawn.
  Status bind_to_job();

  // Non-blocking: the exit status when the child has ended, nullopt while it runs.
  Result<std::optional<ExitStatus>> try_wait();
  // Blocks until the child ends or `limit` passes (nullopt on time-out).
  Result<std::optional<ExitStatus>> wait_for(std::chrono::nanoseconds limit);
  // Blocks until the child ends.
  Result<ExitStatus> wait();

  // Polite request to end (Linux: SIGTERM to the group, so the child can undo its
  // routes; Windows: TerminateProcess with exit code 1). A child that already ended is
  // not an error.
  Status terminate();
  // Forced end (Linux: SIGKILL to the group; Windows: TerminateProcess).
  Status kill();

 private:
  explicit ChildProcess(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// This process's id.
int current_process_id();

// The running program's own executable path.
Result<std::filesystem::path> current_executable();

// An environment variable as a path; nullopt when unset, empty or not valid text.
std::optional<std::filesystem::path> env_path(const char* name);

}  // namespace qor::process
