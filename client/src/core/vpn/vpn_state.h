// The VPN controller's published state and its holder. Screens, the tray, the key switch
// and the command line read it; only the controller sets it.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <variant>

#include "core/state/observable.h"

namespace qor::vpn {

struct VpnIdle {
  bool operator==(const VpnIdle&) const = default;
};
struct VpnConnecting {
  bool operator==(const VpnConnecting&) const = default;
};
struct VpnConnected {
  QDateTime since;  // local time when the backend reported success
  bool operator==(const VpnConnected&) const = default;
};
struct VpnDisconnecting {
  bool operator==(const VpnDisconnecting&) const = default;
};
struct VpnError {
  QString message;  // the text shown to the user
  bool retryable = false;
  bool operator==(const VpnError&) const = default;
};

using VpnState = std::variant<VpnIdle, VpnConnecting, VpnConnected, VpnDisconnecting, VpnError>;

// Short names for logs and JSON lines: "idle", "connecting", "connected",
// "disconnecting", "error".
QString vpnStateName(const VpnState& state);
// The state's type name, as traces and diagnostics show it: "VpnIdle", "VpnConnecting",
// "VpnConnected", "VpnDisconnecting", "VpnError".
QString vpnStateTypeName(const VpnState& state);

// Notifies only when the value really changes.
using VpnStateNotifier = state::Observable<VpnState>;

}  // namespace qor::vpn
