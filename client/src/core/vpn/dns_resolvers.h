// Public DNS-over-HTTPS resolvers of the run profile. They are addressed by IP so that
// resolving the resolver never depends on the DNS it replaces.
#pragma once

#include <string>

namespace qor::vpn {

struct DohResolvers {
  // Queries for names that go through the tunnel; sent via the proxy outbound.
  std::string remote = "https://1.1.1.1/dns-query";
  // Queries for names routed around the tunnel; sent directly.
  std::string bypass = "https://77.88.8.8/dns-query";
};

}  // namespace qor::vpn
