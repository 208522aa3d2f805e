// The engine's local statistics endpoint for one connection. Port and secret are drawn
// fresh on every connect so another local program cannot guess or reuse them.
#pragma once

#include <string>

#include "core/vpn/vpn_json.h"

namespace qor::vpn {

struct ClashApiEndpoint {
  int port = 0;
  std::string secret;  // 40 lower-case hex digits; sent as a bearer token, never logged

  // Port in [20000, 40000) and 20 secret bytes, both from the system's secure generator.
  static ClashApiEndpoint random();
  // The "clash_api" entry of the profile's "experimental" section.
  Json toExperimental() const;
  // Plain HTTP on loopback, where the statistics are polled.
  std::string baseUrl() const;

  friend bool operator==(const ClashApiEndpoint&, const ClashApiEndpoint&) = default;
};

}  // namespace qor::vpn
