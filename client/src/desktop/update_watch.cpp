/*
 * Adapts the update check and apply controllers to UpdateWatch, forwarding reads and start to them
 * and turning their two stateChanged signals into one listener.
 */
#include "desktop/update_watch.h"

#include "core/updates/update_apply_controller.h"
#include "core/updates/update_check_controller.h"

namespace qor::desktop {

UpdateControllersWatch::UpdateControllersWatch(updates::UpdateCheckController& check,
                                               updates::UpdateApplyController& apply)
    : check_(check), apply_(apply) {}

// Clearing the listener disconnects both signals before the references go.
UpdateControllersWatch::~UpdateControllersWatch() { setChangeListener({}); }

std::optional<QString> UpdateControllersWatch::availableVersion() const {
  if (!check_.state()) return std::nullopt;
  return check_.state()->update.version;
}

updates::UpdateApplyState UpdateControllersWatch::applyState() const { return apply_.state(); }

void UpdateControllersWatch::startApply() { apply_.start(); }

void UpdateControllersWatch::setChangeListener(std::function<void()> listener) {
  // Old connections go first, so a second call replaces the listener instead of adding one; an
  // empty listener stops here.
  QObject::disconnect(checkChanged_);
  QObject::disconnect(applyChanged_);
  if (!listener) return;
  checkChanged_ = QObject::connect(&check_, &updates::UpdateCheckController::stateChanged, listener);
  applyChanged_ = QObject::connect(&apply_, &updates::UpdateApplyController::stateChanged, listener);
}

}  // namespace qor::desktop
