// What `update.apply` and `update.status` do: the request checks, the busy check, and
// the update job on a worker thread of its own (never on a thread that serves the pipe),
// supervised so that its end is logged and shows in the status.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "error.h"
#include "json_util.h"
#include "update/update_job.h"
#include "update/update_progress.h"
#include "update/update_settings.h"

namespace qor::agent::update {

// The job a service runs; run_update unless a test gives another.
using JobFn = std::function<Status(const UpdateRequest&, const JobContext&)>;

class UpdateService {
 public:
  UpdateService(UpdateSettings settings, std::filesystem::path data_dir, ClockFn clock = [] { return MonoClock::now(); },
                JobFn job = run_update);
  // Asks running jobs to stop (a download ends early) and waits for them.
  ~UpdateService();
  UpdateService(const UpdateService&) = delete;
  UpdateService& operator=(const UpdateService&) = delete;

  // update.apply: the refusal text as the error, or {"accepted": true, "phase":
  // "downloading"} once the job was started.
  Result<json::Json> apply(const json::Json& params);
  // update.status: the current phase.
  [[nodiscard]] UpdateStatus status() const { return progress_.status(); }

 private:
  struct Worker {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  void supervise(std::uint64_t job, const UpdateRequest& request, std::stop_token stop);

  const UpdateSettings settings_;
  const std::filesystem::path data_dir_;
  JobFn job_;
  UpdateProgress progress_;
  std::mutex workers_mu_;
  std::vector<Worker> workers_;
};

}  // namespace qor::agent::update
