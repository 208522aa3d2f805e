/*
 * Loads the VPN settings from the store into the watched holders, and puts the four split settings
 * back together as one value for a connect.
 */
#include "core/vpn/vpn_settings_state.h"

#include "core/vpn/vpn_settings_store.h"

namespace qor::vpn {

// Builds a SplitTunnelConfig from the current values of the four split holders, passed in the
// order mode, bypass flag, URL rules, app rules.
SplitTunnelConfig VpnSettingsState::splitSnapshot() const {
  return SplitTunnelConfig(splitModeProvider.value(), splitBypassRuProvider.value(),
                           splitUrlRulesProvider.value(), splitAppRulesProvider.value());
}

void hydrateVpnSettings(VpnSettingsState& state, const VpnSettingsStore& store) {
  state.vpnModeProvider.set(store.readMode());
  state.vpnBackendProvider.set(store.readBackend());
  state.killSwitchProvider.set(store.readKillSwitch());
  state.keepAliveInBackgroundProvider.set(store.readKeepAlive());
  state.transportPreferenceProvider.set(store.readTransport());
  state.regionPreferenceProvider.set(store.readRegion());
  state.splitModeProvider.set(store.readSplitMode());
  state.splitBypassRuProvider.set(store.readSplitBypassRu());
  state.splitUrlRulesProvider.set(store.readSplitUrlRules());
  state.splitAppRulesProvider.set(store.readSplitAppRules());
}

}  // namespace qor::vpn
