/*
 * Guards the update record with two mutexes: readers and setters each take one, while admit takes
 * both, status first, so the busy check and the start of a new job happen as one step.
 */
#include "update/update_progress.h"

namespace qor::agent::update {

UpdateProgress::UpdateProgress(ClockFn clock) : clock_(std::move(clock)) {}

UpdateStatus UpdateProgress::status() const {
  std::lock_guard lock(status_mu_);
  return status_;
}

void UpdateProgress::set_status(UpdateStatus status) {
  std::lock_guard lock(status_mu_);
  status_ = std::move(status);
}

void UpdateProgress::set_status_of(std::uint64_t job, UpdateStatus status) {
  std::lock_guard lock(status_mu_);
  // A report from a job that is no longer current is dropped, e.g. job 3 ending after job 4 was
  // admitted.
  if (job == current_job_) status_ = std::move(status);
}

std::optional<MonoClock::time_point> UpdateProgress::running_since() const {
  std::lock_guard lock(since_mu_);
  return running_since_;
}

UpdateProgress::Admission UpdateProgress::admit() {
  std::lock_guard status_lock(status_mu_);
  std::lock_guard since_lock(since_mu_);
  const auto now = clock_();
  Verdict verdict = Verdict::start;
  if (is_busy(status_)) {
    // Exactly at the limit still counts as busy.
    if (running_since_ && now - *running_since_ <= kWedgeLimit) return {Verdict::busy};
    verdict = Verdict::override_wedged;
  }
  status_ = phase::Downloading{0, 0};
  running_since_ = now;
  // The counter is bumped before it is returned, so the first admitted job is 1 and a busy refusal
  // never takes a number.
  return {verdict, ++current_job_};
}

}  // namespace qor::agent::update
