#include "wfp/kill_switch_controller.h"

#include "service/log.h"

namespace qor::agent::wfp {

namespace {
constexpr log::Logger kLog{"qor_agent::wfp::controller"};
}

KillSwitchController::KillSwitchController(std::unique_ptr<KillSwitchBackend> backend,
                                           EngineIdentity engine)
    : backend_(std::move(backend)), engine_(engine) {}

// An orderly stop has disengaged already; on any other way out the machine stays as
// closed as it was, and the next agent adopts the set.
KillSwitchController::~KillSwitchController() = default;

void KillSwitchController::adopt_leftovers() {
  std::lock_guard lock(mu_);
  if (engaged_) return;
  auto found = backend_->find_leftovers();
  if (!found) {
    kLog.warn("kill-switch: could not look for filters left by a previous agent: {}",
              found.error().to_string());
    return;
  }
  if (!*found) return;
  kLog.warn("kill-switch: adopted {} filters left by a previous agent", (*found)->count());
  engaged_ = std::move(*found);
  policy_.reset();
}

Status KillSwitchController::engage(std::optional<std::filesystem::path> app,
                                    std::optional<std::string> tun_alias) {
  std::lock_guard lock(mu_);
  if (shut_down_) return Error("kill-switch: the agent is stopping");
  KillSwitchPolicy policy{std::move(app), std::move(tun_alias), engine_};
  if (engaged_ && policy_ == policy) {
    kLog.info("kill-switch already engaged — no-op");
    return {};
  }
  kLog.info("kill-switch policy: {}", describe(policy));
  auto fresh = backend_->engage(policy);
  if (!fresh) {
    // A failed replacement may have touched the set in force (nftables replaces the
    // table in one transaction): report what the system holds now, not what it held
    // before.
    if (engaged_) recheck_after_failed_replacement();
    return std::move(fresh).error();
  }
  if (engaged_) {
    // Only now, with the fresh set in force, does the old one go, so no packet slips
    // through between the two.
    const std::size_t old_count = engaged_->count();
    const bool adopted = !policy_;
    engaged_->retire();
    if (adopted) {
      kLog.info("kill-switch: {} adopted filters replaced by a fresh set", old_count);
    } else {
      kLog.info("kill-switch: {} filters replaced by a fresh set for the new policy", old_count);
    }
  }
  engaged_ = std::move(*fresh);
  policy_ = std::move(policy);
  return {};
}

void KillSwitchController::recheck_after_failed_replacement() {
  policy_.reset();
  auto found = backend_->find_leftovers();
  if (!found) {
    kLog.warn("kill-switch: could not check the filters in force after a failed engage: {}",
              found.error().to_string());
    return;
  }
  if (!*found) kLog.warn("kill-switch: the filters in force are gone after a failed engage");
  engaged_ = std::move(*found);
}

void KillSwitchController::shut_down() {
  {
    std::lock_guard lock(mu_);
    shut_down_ = true;
  }
  disengage();
}

void KillSwitchController::disengage() {
  std::unique_ptr<InstalledFilters> record;
  {
    std::lock_guard lock(mu_);
    record = std::move(engaged_);
    policy_.reset();
  }
  if (!record) {
    kLog.warn("kill-switch disengage called but was not engaged");
    return;
  }
  kLog.info("kill-switch disengaged on demand");
  // Torn down outside the lock: removing filters can take a moment, and status reads
  // must not wait for it.
  record->remove();
}

bool KillSwitchController::is_engaged() const {
  std::lock_guard lock(mu_);
  return engaged_ != nullptr;
}

}  // namespace qor::agent::wfp
