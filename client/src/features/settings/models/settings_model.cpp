/*
 * Flattens SettingsInputs into the settings tab's properties and transport rows, and turns taps
 * into calls on the injected actions. The model never stores a choice itself: properties change
 * only when the composer feeds new inputs through setInputs, and each action slot may be empty, in
 * which case the tap does nothing.
 */
#include "features/settings/models/settings_model.h"

#include "features/settings/logic/settings_texts.h"

namespace qor::settings {

SettingsModel::SettingsModel(SettingsActions actions, QObject* parent)
    : QObject(parent),
      actions_(std::move(actions)),
      transportRows_({"value", "title", "description", "selected", "active"}) {
  // Runs the row build once for the default inputs; since they equal inputs_, no changed is
  // emitted.
  setInputs(inputs_);
}

void SettingsModel::setInputs(SettingsInputs inputs) {
  // Compared before the move, since inputs is empty afterwards.
  const bool same = inputs == inputs_;
  inputs_ = std::move(inputs);
  QList<QVariantList> rows;
  for (const TransportRow& row : settings::transportRows(inputs_.transport, inputs_.switchInFlight)) {
    rows.append({QString::fromUtf8(vpn::storedForm(row.value)), row.title, row.description, row.selected,
                 row.enabled});
  }
  transportRows_.setRows(std::move(rows));
  if (!same) Q_EMIT changed();
}

QString SettingsModel::splitSummary() const {
  return settings::splitSummary(inputs_.splitMode, inputs_.bypassRu, inputs_.appRules, inputs_.urlRules);
}

void SettingsModel::chooseTransport(int row) {
  const auto rows = settings::transportRows(inputs_.transport, inputs_.switchInFlight);
  // The rows are rebuilt from the current inputs and a disabled row is ignored, so a tap that
  // lands while a switch is in flight does nothing.
  if (row < 0 || row >= static_cast<int>(rows.size()) || !rows[row].enabled) return;
  if (actions_.setTransport) actions_.setTransport(rows[row].value);
}

void SettingsModel::openSplitTunnel() {
  if (actions_.openSplitTunnel) actions_.openSplitTunnel();
}

void SettingsModel::openSupport() {
  if (actions_.openSupport) actions_.openSupport();
}

void SettingsModel::setLaunchAtLogin(bool on) {
  if (on != inputs_.launchAtLogin && actions_.setLaunchAtLogin) actions_.setLaunchAtLogin(on);
  // The switch follows what is installed; a refused change snaps it back.
  Q_EMIT changed();
}

void SettingsModel::setCloseToTray(bool on) {
  // Without a tray the request never reaches the action; the emit still makes the switch re-read
  // closeToTray, which stays false.
  if (closeToTrayEnabled() && on != inputs_.closeToTray && actions_.setCloseToTray) actions_.setCloseToTray(on);
  Q_EMIT changed();
}

}  // namespace qor::settings
