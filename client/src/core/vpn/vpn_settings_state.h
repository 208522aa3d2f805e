// The state holders of the VPN settings that screens watch. Each holds one value,
// replaced whole on change (rule lists are never edited in place), and tells its
// watchers after every replacement. Before hydration they carry the initial values a
// fresh install would show.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/vpn/split_tunnel.h"
#include "core/vpn/split_types.h"

namespace qor::vpn {

class VpnSettingsStore;

template <class T>
class StateHolder {
 public:
  using Watcher = std::function<void(const T&)>;

  explicit StateHolder(T initial) : value_(std::move(initial)) {}
  StateHolder(const StateHolder&) = delete;
  StateHolder& operator=(const StateHolder&) = delete;

  const T& value() const { return value_; }
  void set(T value) {
    value_ = std::move(value);
    for (const Watcher& watcher : watchers_) watcher(value_);
  }
  // Watchers live as long as the holder; screens come and go through their controllers.
  void watch(Watcher watcher) { watchers_.push_back(std::move(watcher)); }

 private:
  T value_;
  std::vector<Watcher> watchers_;
};

struct VpnSettingsState {
  StateHolder<SplitMode> splitModeProvider{SplitMode::defaultVpn};
  StateHolder<bool> splitBypassRuProvider{true};
  StateHolder<std::vector<UrlRule>> splitUrlRulesProvider{{}};
  StateHolder<std::vector<AppRule>> splitAppRulesProvider{{}};
  StateHolder<TransportPreference> transportPreferenceProvider{TransportPreference::reality};
  StateHolder<SingboxMode> vpnModeProvider{SingboxMode::tun};
  StateHolder<VpnBackend> vpnBackendProvider{VpnBackend::qorAgent};
  StateHolder<bool> killSwitchProvider{false};
  StateHolder<bool> keepAliveInBackgroundProvider{true};
  StateHolder<std::string> regionPreferenceProvider{"auto"};

  // The split snapshot a connect uses, taken from the four split holders now.
  SplitTunnelConfig splitSnapshot() const;
};

// Loads every stored setting into its holder, in the order the controller relies on:
// mode, backend, kill switch, keep-alive, transport, region, then the split settings.
void hydrateVpnSettings(VpnSettingsState& state, const VpnSettingsStore& store);

}  // namespace qor::vpn
