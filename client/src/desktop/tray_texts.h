// What the tray shows for a VPN state and an update, as pure functions of those values.
#pragma once

#include <QtCore/QString>

#include <optional>

#include "core/updates/update_apply_state.h"
#include "core/vpn/vpn_state.h"

namespace qor::desktop {

struct TrayItemLook {
  QString text;
  bool enabled = false;
  friend bool operator==(const TrayItemLook&, const TrayItemLook&) = default;
};

inline constexpr int kTrayErrorMessageLimit = 40;

// The first `limit` characters followed by "…" when the text is longer.
QString cutWithEllipsis(const QString& text, int limit);

QString trayTooltip(const vpn::VpnState& state);
TrayItemLook trayToggleItem(const vpn::VpnState& state);
// The settings' platform note on closing the window, with or without a tray icon.
QString closeBehaviourNote(bool trayShown);
// The settings' whole platform note: the program that shows the tray icon when it can be
// told, then what closing the window does with the person's choice of hiding to the tray.
QString platformNote(bool trayShown, bool closeToTray, const std::optional<QString>& trayHost);

TrayItemLook trayUpdateItem(const std::optional<QString>& availableVersion,
                            const updates::UpdateApplyState& apply);

}  // namespace qor::desktop
