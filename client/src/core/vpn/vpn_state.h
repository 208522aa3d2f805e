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
// What failed, so screens, the tray and the command line decide on it rather than on the
// text, which is worded for people and may change.
enum class VpnErrorKind {
  accessValidating,   // the access binding is still being checked after start-up
  accessExpired,      // the key expired or was revoked (before a connect or while connected)
  accessNotReady,     // the server has no credential for this device yet, even after enrolling
  profileFetch,       // the VPN profile could not be fetched
  clockSkew,          // the device clock is too far from the server's
  timedOut,           // the backend did not come up within its limit
  agentNotInstalled,  // the agent's service is not installed
  agentNotRunning,    // the agent could not be reached
  agentRefused,       // the agent answered the connect with an error
  engineMissing,      // the built-in mode's engine executable is absent
  engineNeedsAdmin,   // the built-in mode's TUN needs administrator rights
  engineFailed,       // the built-in mode's engine could not start or exited
};

// The kind's name as the code spells it ("accessExpired", "timedOut", …), for logs and JSON.
QString vpnErrorKindName(VpnErrorKind kind);

struct VpnError {
  VpnErrorKind kind;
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
