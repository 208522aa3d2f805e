// What the stand-in takes from an engine configuration: the tun inbound it must find,
// and the statistics endpoint it serves when one is configured.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"

namespace qor::engine_stub {

struct Controller {
  std::string host;
  std::uint16_t port = 0;
  std::string secret;  // empty: requests need no authorisation
};

struct StubConfig {
  std::string interface_name;  // of the tun inbound; empty when it names none
  std::optional<Controller> controller;
};

// Parses the configuration text. Refuses text that is not a JSON object, a
// configuration without a tun inbound, and a controller address that is not host:port.
Result<StubConfig> parse_config(std::string_view text);

}  // namespace qor::engine_stub
