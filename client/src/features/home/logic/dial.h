// The connect dial and the texts around it, per VPN state: title, subtitle, the dial's
// status and accessible name, which blocks follow it, what a tap does, and the two mode
// chips shown while a tunnel is coming up or up.
#pragma once

#include <QtCore/QString>

#include <optional>

#include "core/vpn/split_types.h"
#include "core/vpn/vpn_state.h"
#include "features/home/logic/colour_role.h"

namespace qor::home {

enum class ConnectDialStatus { idle, connecting, connected, error };
QString dialStatusName(ConnectDialStatus status);  // "idle", "connecting", "connected", "error"

struct DialHero {
  QString title;
  QString subtitle;
  ConnectDialStatus status = ConnectDialStatus::idle;
  // How accessibility announces the dial: what a press would do, or that it is busy.
  QString accessibleName;
  bool showModeChips = false;  // connecting or connected, never while disconnecting
  std::optional<QString> errorMessage;  // the error banner's text, only in VpnError
  bool showMetrics = false;             // only in VpnConnected

  friend bool operator==(const DialHero&, const DialHero&) = default;
};
DialHero dialHeroFor(const vpn::VpnState& state);

// What a tap on the dial does; anything but these three states ignores the tap.
enum class DialTap { nothing, connect, disconnect };
DialTap dialTapFor(const vpn::VpnState& state);

struct ModeChip {
  QString label;
  QString tooltip;
  ColourRole colour = ColourRole::accent;
  QString glyphs;  // the icon names before the label, space-separated

  friend bool operator==(const ModeChip&, const ModeChip&) = default;
};
ModeChip maskingChipFor(vpn::TransportPreference transport);
ModeChip splitChipFor(vpn::SplitMode mode);

}  // namespace qor::home
