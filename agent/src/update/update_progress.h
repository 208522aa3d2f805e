// The one record an agent process keeps about its update: the current phase and when the
// last accepted request started. Shared by the request handler and the update job; each
// lock is held only to read or replace one value.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "update/update_status.h"

namespace qor::agent::update {

using MonoClock = std::chrono::steady_clock;
// The monotonic clock the busy check reads; tests move it by hand.
using ClockFn = std::function<MonoClock::time_point()>;

// A job that has been busy for longer than this is taken to be wedged and may be
// overridden by a new request.
inline constexpr std::chrono::seconds kWedgeLimit{120};

class UpdateProgress {
 public:
  explicit UpdateProgress(ClockFn clock = [] { return MonoClock::now(); });

  [[nodiscard]] UpdateStatus status() const;
  void set_status(UpdateStatus status);
  // Replaces the status only while `job` is the latest admitted job, so a job that was
  // overridden as wedged cannot overwrite its successor's phase when it ends at last.
  void set_status_of(std::uint64_t job, UpdateStatus status);

  [[nodiscard]] std::optional<MonoClock::time_point> running_since() const;

  enum class Verdict { start, override_wedged, busy };
  struct Admission {
    Verdict verdict;
    std::uint64_t job = 0;  // the admitted job's number (not for `busy`)
  };
  // The busy check and, unless refused, the start of a new job in one step: the status
  // becomes downloading 0 of 0 and running_since becomes now. Holds both locks (status
  // first) so two requests arriving together cannot both start a job.
  Admission admit();

 private:
  ClockFn clock_;
  mutable std::mutex status_mu_;
  UpdateStatus status_{phase::Idle{}};
  std::uint64_t current_job_ = 0;
  mutable std::mutex since_mu_;
  std::optional<MonoClock::time_point> running_since_;
};

}  // namespace qor::agent::update
