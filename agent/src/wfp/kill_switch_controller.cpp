#include "wfp/kill_switch_controller.h"

#include "service/log.h"

namespace qor::agent::wfp {

namespace {
constexpr log::Logger kLog{"qor_agent::wfp::controller"};
}

bool KillSwitchController::is_engaged() const {
  std::lock_guard lock(mu_);
  return engaged_;
}

void KillSwitchController::disengage() {
  bool was_engaged = false;
  {
    std::lock_guard lock(mu_);
    was_engaged = engaged_;
    engaged_ = false;
  }
  if (!was_engaged) {
    kLog.warn("kill-switch disengage called but was not engaged");
    return;
  }
  kLog.info("kill-switch disengaged on demand");
}

}  // namespace qor::agent::wfp
