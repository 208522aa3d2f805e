// The split-tunnel snapshot and the engine rules compiled from it. The rules are plain
// data: the profile builder places them, the engine applies them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/vpn/split_types.h"

namespace qor::vpn {

// The national domains of Russia, sent around the tunnel when the user asks for it.
const std::vector<std::string_view>& russianDomainSuffixes();

// Tag of the DNS server that resolves outside the tunnel.
inline constexpr std::string_view kBypassDnsTag = "bypass-dns";

// A read-only snapshot of the split settings, taken at connect time.
class SplitTunnelConfig {
 public:
  SplitTunnelConfig() = default;
  SplitTunnelConfig(SplitMode mode, bool bypassRu, std::vector<UrlRule> urlRules,
                    std::vector<AppRule> appRules)
      : mode_(mode), bypassRu_(bypassRu), urlRules_(std::move(urlRules)),
        appRules_(std::move(appRules)) {}

  SplitMode mode() const { return mode_; }
  bool bypassRu() const { return bypassRu_; }
  const std::vector<UrlRule>& urlRules() const { return urlRules_; }
  const std::vector<AppRule>& appRules() const { return appRules_; }

  // True when the settings change nothing: everything through the tunnel, no rules.
  bool isNoop() const;
  // Route rules: vpn apps, bypass apps, vpn domains, bypass domains, Russian domains.
  std::vector<Json> buildSingboxRules(std::string_view proxyTag) const;
  // DNS rules: vpn domains to `remoteDnsTag`, bypass and Russian domains to bypass-dns.
  std::vector<Json> buildSingboxDnsRules(std::string_view remoteDnsTag) const;

 private:
  bool russianRulesApply() const { return bypassRu_ && mode_ == SplitMode::defaultVpn; }

  SplitMode mode_ = SplitMode::defaultVpn;
  bool bypassRu_ = true;
  std::vector<UrlRule> urlRules_;
  std::vector<AppRule> appRules_;
};

// Adds the bypass resolver and the DNS rules to a profile's "dns" object, so names that
// are routed around the tunnel are also resolved around it.
void injectBypassDns(Json& dns, const SplitTunnelConfig& config,
                     std::string_view bypassResolverUrl);

}  // namespace qor::vpn
