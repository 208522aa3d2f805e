// The state holders of the VPN settings that screens watch. Each holds one value,
// replaced whole on change (rule lists are never edited in place), and tells its
// watchers when a replacement changes it. Before hydration they carry the initial values a
// fresh install would show.
#pragma once

#include <string>
#include <vector>

#include "core/state/observable.h"
#include "core/vpn/split_tunnel.h"
#include "core/vpn/split_types.h"

namespace qor::vpn {

class VpnSettingsStore;

struct VpnSettingsState {
  state::Observable<SplitMode> splitModeProvider{SplitMode::defaultVpn};
  state::Observable<bool> splitBypassRuProvider{true};
  state::Observable<std::vector<UrlRule>> splitUrlRulesProvider{{}};
  state::Observable<std::vector<AppRule>> splitAppRulesProvider{{}};
  state::Observable<TransportPreference> transportPreferenceProvider{TransportPreference::reality};
  state::Observable<SingboxMode> vpnModeProvider{SingboxMode::tun};
  state::Observable<VpnBackend> vpnBackendProvider{VpnBackend::qorAgent};
  state::Observable<bool> killSwitchProvider{false};
  state::Observable<bool> keepAliveInBackgroundProvider{true};
  state::Observable<std::string> regionPreferenceProvider{"auto"};

  // The split snapshot a connect uses, taken from the four split holders now.
  SplitTunnelConfig splitSnapshot() const;
};

// Loads every stored setting into its holder, in the order the controller relies on:
// mode, backend, kill switch, keep-alive, transport, region, then the split settings.
void hydrateVpnSettings(VpnSettingsState& state, const VpnSettingsStore& store);

}  // namespace qor::vpn
