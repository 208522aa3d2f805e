#include "core/vpn/vpn_state.h"

namespace qor::vpn {

QString vpnStateName(const VpnState& state) {
  struct Names {
    QString operator()(const VpnIdle&) const { return QStringLiteral("idle"); }
    QString operator()(const VpnConnecting&) const { return QStringLiteral("connecting"); }
    QString operator()(const VpnConnected&) const { return QStringLiteral("connected"); }
    QString operator()(const VpnDisconnecting&) const { return QStringLiteral("disconnecting"); }
    QString operator()(const VpnError&) const { return QStringLiteral("error"); }
  };
  return std::visit(Names{}, state);
}

QString vpnStateTypeName(const VpnState& state) {
  return QStringLiteral("Vpn") + [&] {
    QString name = vpnStateName(state);
    name[0] = name[0].toUpper();
    return name;
  }();
}

}  // namespace qor::vpn
