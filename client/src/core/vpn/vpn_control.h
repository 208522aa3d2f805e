// What flows outside the VPN controller need of it: its state, and bringing the tunnel
// down or up. The key switch, sign-in and the updater's hand-off use this, so they can be
// driven by a stand-in in their own tests.
#pragma once

#include "core/async/task.h"
#include "core/vpn/vpn_state.h"

namespace qor::vpn {

class VpnControl {
 public:
  virtual ~VpnControl() = default;
  virtual VpnStateNotifier& state() = 0;
  // Both publish failures as `VpnError` and never throw.
  virtual async::Task<void> connect() = 0;
  virtual async::Task<void> disconnect() = 0;
};

}  // namespace qor::vpn
