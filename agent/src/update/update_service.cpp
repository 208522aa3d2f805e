#include "update/update_service.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include "service/log.h"

namespace qor::agent::update {

namespace {
constexpr log::Logger kLog{"qor_agent::update"};
}  // namespace

UpdateService::UpdateService(UpdateSettings settings, std::filesystem::path data_dir, ClockFn clock, JobFn job)
    : settings_(std::move(settings)), data_dir_(std::move(data_dir)), job_(std::move(job)),
      progress_(std::move(clock)) {}

UpdateService::~UpdateService() {
  std::lock_guard lock(workers_mu_);
  for (auto& w : workers_) w.thread.request_stop();
  workers_.clear();  // joins
}

Result<json::Json> UpdateService::apply(const json::Json& params) {
  auto request = check_request(params, settings_.host);
  if (!request) return std::move(request).error();
  const auto admission = progress_.admit();
  if (admission.verdict == UpdateProgress::Verdict::busy) return Error("update already in progress");
  if (admission.verdict == UpdateProgress::Verdict::override_wedged) {
    kLog.warn("overriding a wedged update (running > {}s)", kWedgeLimit.count());
  }

  std::lock_guard lock(workers_mu_);
  // Finished workers are joined here. A wedged one is asked to stop, and whatever it
  // reports from now on is ignored (set_status_of); the new job starts only once it has
  // ended, so two jobs never write into the update folder at once.
  std::erase_if(workers_, [](const Worker& w) { return w.done->load(); });
  std::vector<std::jthread> overridden;
  for (auto& w : workers_) {
    w.thread.request_stop();
    overridden.push_back(std::move(w.thread));
  }
  workers_.clear();
  auto done = std::make_shared<std::atomic<bool>>(false);
  workers_.push_back(Worker{std::jthread([this, job = admission.job, request = std::move(*request), done,
                                          overridden = std::move(overridden)](std::stop_token stop) mutable {
                              overridden.clear();  // joins: each stops at its next check
                              supervise(job, request, std::move(stop));
                              done->store(true);
                            }),
                            done});
  return json::Json{{"accepted", true}, {"phase", "downloading"}};
}

void UpdateService::supervise(std::uint64_t job, const UpdateRequest& request, std::stop_token stop) {
  const JobContext context{settings_, data_dir_,
                           [this, job](UpdateStatus status) { progress_.set_status_of(job, std::move(status)); },
                           std::move(stop), job};
  try {
    Status outcome = job_(request, context);
    if (outcome) {
      // The status stays applying until the updater stops the service.
      kLog.info("update: installer handed off, awaiting service stop");
      return;
    }
    const std::string text = outcome.error().to_string();
    kLog.error("update failed: {}", text);
    progress_.set_status_of(job, phase::Failed{text});
  } catch (const std::exception& e) {
    kLog.error("update task join error: {}", e.what());
    progress_.set_status_of(job, phase::Failed{std::string("internal: ") + e.what()});
  } catch (...) {
    kLog.error("update task join error: {}", "unknown exception");
    progress_.set_status_of(job, phase::Failed{"internal: unknown exception"});
  }
}

}  // namespace qor::agent::update
