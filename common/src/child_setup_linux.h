// What a forked child does between fork and exec on Linux: its standard streams, its
// descriptors, its user and capabilities, its flags, then exec. Internal to the process
// layer (child_process_posix.cpp).
#pragma once

#include <sys/capability.h>
#include <sys/resource.h>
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
  file_size_limit,
  exec,
  working_folder,
  fork,
  control_group,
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
  bool limit_file_size = false;
  rlim_t file_size_limit = 0;
};

// Runs in the forked child: only async-signal-safe calls until execve. A failure is
// reported as a ChildFailure over the status pipe, then the child exits with 127.
[[noreturn]] void exec_child(const ChildPlan& plan);

// What a detached start (spawn_detached) needs, prepared before the first fork.
struct DetachedPlan {
  const char* exe = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* working_dir = nullptr;  // nullptr keeps ours
  const RunAs* run_as = nullptr;
  const gid_t* groups = nullptr;  // with run_as: the supplementary groups
  std::size_t group_count = 0;
  const char* const* control_groups = nullptr;  // "cgroup.procs" files to join
  std::size_t control_group_count = 0;
  int status_w = -1;  // close-on-exec; records go here, end of stream once all is done
};

// One record on a detached start's status pipe: the intermediate child reports the
// program's pid (`started`), the program reports a failed step before exec.
struct DetachedRecord {
  enum class Kind : int { started, failed };
  Kind kind = Kind::started;
  pid_t pid = 0;
  Step step = Step::exec;
  int err = 0;
};

// Runs in the intermediate child of a detached start: forks the program, reports its
// pid and exits, so the program is re-parented away from the caller at once.
[[noreturn]] void start_detached_child(const DetachedPlan& plan);

}  // namespace qor::process::detail
