// The shared holders the VPN controller writes besides its own state: the statistics
// endpoint of the current connection (read by the metrics view), whether a transport
// switch is being negotiated (the transport control is disabled meanwhile), and a
// one-shot warning for the settings screen, which shows it and clears it.
#pragma once

#include <QtCore/QString>

#include <optional>

#include "core/vpn/clash_endpoint.h"
#include "core/vpn/vpn_settings_state.h"

namespace qor::vpn {

struct VpnHolders {
  state::Observable<std::optional<ClashApiEndpoint>> clashEndpointProvider{std::nullopt};
  state::Observable<bool> settingsSwitchInFlightProvider{false};
  state::Observable<std::optional<QString>> settingsWarningProvider{std::nullopt};
};

}  // namespace qor::vpn
