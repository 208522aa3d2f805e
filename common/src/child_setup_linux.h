// What a forked child does between fork and exec on Linux: its standard streams, its
// descriptors, its user and capabilities, its flags, then exec. Internal to the process
// layer (child_process_posix.cpp).
#pragma once

#include <sys/capability.h>
#include <sys/types.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"

namespace qor::process::detail {

// The steps of the forked child that can fail, reported to the parent with the errno.
enum class Step : int {
  process_group,
  standard_streams,
  close_descriptors,
  bounding_set,
  keep_capabilities,
  groups,
  group_id,
  user_id,
  capabilities,
  ambient_capabilities,
  no_new_privileges,
  parent_death_signal,
  exec,
  session,
  working_directory,
  fork,
};

// How a step reads in an error chain.
std::string step_text(Step step);

// What the child writes to the status pipe when a step fails.
struct ChildFailure {
  Step step;
  int err;
};

// The capability state a confined child takes after its change of user: exactly the
// kept capabilities in the permitted, effective and inheritable sets (the last two so
// they can be raised as ambient). Built before fork: libcap allocates.
class CapabilityPlan {
 public:
  // Fails only when libcap cannot allocate.
  static Result<CapabilityPlan> make(const std::vector<Capability>& keep);
  CapabilityPlan(CapabilityPlan&& other) noexcept
      : state_(std::exchange(other.state_, nullptr)), keep_(other.keep_), count_(other.count_),
        known_(other.known_) {}
  CapabilityPlan& operator=(CapabilityPlan&&) = delete;
  CapabilityPlan(const CapabilityPlan&) = delete;
  ~CapabilityPlan() {
    if (state_ != nullptr) cap_free(state_);
  }

  [[nodiscard]] bool kept(cap_value_t c) const {
    return std::find(keep_.begin(), keep_.begin() + static_cast<std::ptrdiff_t>(count_), c) !=
           keep_.begin() + static_cast<std::ptrdiff_t>(count_);
  }
  [[nodiscard]] cap_t state() const { return state_; }
  [[nodiscard]] const cap_value_t* begin() const { return keep_.data(); }
  [[nodiscard]] const cap_value_t* end() const { return keep_.data() + count_; }
  // How many capabilities this kernel knows.
  [[nodiscard]] cap_value_t known() const { return known_; }

 private:
  CapabilityPlan() = default;
  cap_t state_ = nullptr;
  std::array<cap_value_t, 3> keep_{};  // one slot per Capability value
  std::size_t count_ = 0;
  cap_value_t known_ = 0;
};

// Everything the forked child needs, prepared before fork: after it, only
// async-signal-safe calls (no allocation, no locks) until exec.
struct ChildPlan {
  const char* exe = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  pid_t parent = 0;
  int out_w = -1;
  int err_w = -1;
  int status_w = -1;
  bool own_group = true;
  const RunAs* run_as = nullptr;
  const CapabilityPlan* caps = nullptr;  // set together with run_as
  bool no_new_privileges = false;
};

// What the forked intermediate of a detached start needs (spawn_detached).
struct DetachedPlan {
  const char* exe = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* working_dir = nullptr;
  int status_w = -1;
};

// Runs in the forked intermediate: a new session, standard streams on /dev/null, no
// other descriptor but the status pipe, the working folder; then forks the program and
// exits, so the program is reparented and never becomes our zombie. A failure of the
// intermediate or of the program's exec is reported over the status pipe.
[[noreturn]] void exec_detached(const DetachedPlan& plan);

// Runs in the forked child: only async-signal-safe calls until execve. A failure is
// reported as a ChildFailure over the status pipe, then the child exits with 127.
[[noreturn]] void exec_child(const ChildPlan& plan);

}  // namespace qor::process::detail
