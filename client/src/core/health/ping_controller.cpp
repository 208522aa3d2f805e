#include "core/health/ping_controller.h"

namespace qor::health {

PingController::PingController(std::shared_ptr<const PingProbe> probe) : probe_(std::move(probe)) {}

void PingController::publish(PingUiState state) {
  state_ = std::move(state);
  Q_EMIT stateChanged();
}

async::Task<void> PingController::run() {
  if (std::holds_alternative<PingRunning>(state_)) co_return;
  publish(PingRunning{});
  // The probe outlives this frame's use of it even if the controller's holder drops it.
  auto probe = probe_;
  PingResult result = co_await probe->measure();
  publish(PingDone{std::move(result)});
}

}  // namespace qor::health
