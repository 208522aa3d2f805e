/*
 * Derives the update button's properties from the two controllers. Either controller's
 * stateChanged re-emits changed, and each getter reads the controllers' current state, so nothing
 * is cached here.
 */
#include "app/update_button_model.h"

namespace qor::app {

UpdateButtonModel::UpdateButtonModel(updates::UpdateCheckController& check, updates::UpdateApplyController& apply,
                                     QObject* parent)
    : QObject(parent), check_(check), apply_(apply) {
  connect(&check_, &updates::UpdateCheckController::stateChanged, this, &UpdateButtonModel::changed);
  connect(&apply_, &updates::UpdateApplyController::stateChanged, this, &UpdateButtonModel::changed);
}

bool UpdateButtonModel::busy() const {
  const auto& s = apply_.state();
  return std::holds_alternative<updates::UpdateApplyStarting>(s) ||
         std::holds_alternative<updates::UpdateApplyDownloading>(s) ||
         std::holds_alternative<updates::UpdateApplyRestarting>(s);
}

QString UpdateButtonModel::label() const {
  // Busy comes first: while an update is being applied, the label is the updating text whatever
  // the check controller holds.
  if (busy()) return kUpdatingLabel;
  if (!check_.state()) return QString();
  return QStringLiteral("Обновить до %1").arg(check_.state()->update.version);
}

}  // namespace qor::app
