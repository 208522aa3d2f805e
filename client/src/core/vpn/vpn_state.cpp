/*
 * Turns a VPN state or error kind into the fixed strings that logs, JSON lines and diagnostics
 * print. vpnStateTypeName is built from vpnStateName, so the two names stay in step.
 */
#include "core/vpn/vpn_state.h"

namespace qor::vpn {

QString vpnErrorKindName(VpnErrorKind kind) {
  switch (kind) {
    case VpnErrorKind::accessValidating: return QStringLiteral("accessValidating");
    case VpnErrorKind::accessExpired: return QStringLiteral("accessExpired");
    case VpnErrorKind::accessNotReady: return QStringLiteral("accessNotReady");
    case VpnErrorKind::profileFetch: return QStringLiteral("profileFetch");
    case VpnErrorKind::clockSkew: return QStringLiteral("clockSkew");
    case VpnErrorKind::timedOut: return QStringLiteral("timedOut");
    case VpnErrorKind::agentNotInstalled: return QStringLiteral("agentNotInstalled");
    case VpnErrorKind::agentNotRunning: return QStringLiteral("agentNotRunning");
    case VpnErrorKind::agentRefused: return QStringLiteral("agentRefused");
    case VpnErrorKind::engineMissing: return QStringLiteral("engineMissing");
    case VpnErrorKind::engineNeedsAdmin: return QStringLiteral("engineNeedsAdmin");
    case VpnErrorKind::engineFailed: return QStringLiteral("engineFailed");
  }
  // Reached only when kind holds a value outside the listed enumerators, because the switch
  // returns for every named one.
  return QStringLiteral("unknown");
}

QString vpnStateName(const VpnState& state) {
  struct Names {
    QString operator()(const VpnIdle&) const { return QStringLiteral("idle"); }
    QString operator()(const VpnConnecting&) const { return QStringLiteral("connecting"); }
    QString operator()(const VpnConnected&) const { return QStringLiteral("connected"); }
    QString operator()(const VpnDisconnecting&) const { return QStringLiteral("disconnecting"); }
    QString operator()(const VpnError&) const { return QStringLiteral("error"); }
  };
  // std::visit needs a Names overload for every VpnState alternative, so adding an alternative
  // without a name here fails to compile.
  return std::visit(Names{}, state);
}

QString vpnStateTypeName(const VpnState& state) {
  // Capitalises the short name and prefixes "Vpn", so "disconnecting" becomes "VpnDisconnecting".
  // Every short name is non-empty, so name[0] is always in range.
  return QStringLiteral("Vpn") + [&] {
    QString name = vpnStateName(state);
    name[0] = name[0].toUpper();
    return name;
  }();
}

}  // namespace qor::vpn
