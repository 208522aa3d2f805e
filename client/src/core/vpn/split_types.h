// The split-tunnel vocabulary: enumerations with their stored forms, the URL and
// application rules with their JSON forms, and our own programs that never get a rule.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/vpn/vpn_json.h"

namespace qor::vpn {

// Where traffic goes that no rule matches.
enum class SplitMode { defaultVpn, defaultDirect };
// Where a rule sends what it matches.
enum class SplitDirection { bypass, vpn };
enum class UrlKind { exact, suffix, regex };
enum class TransportPreference { reality, direct };
enum class SingboxMode { tun, systemProxy };
enum class VpnBackend { legacyLauncher, qorAgent };

// Stored forms. Reading is forgiving: an unknown or absent value (pass "") gives the
// default, so a store written by another version never blocks a connect.
std::string_view storedForm(SplitMode value);
std::string_view storedForm(SplitDirection value);
std::string_view storedForm(UrlKind value);
std::string_view storedForm(TransportPreference value);
std::string_view storedForm(VpnBackend value);
SplitMode splitModeFromStored(std::string_view stored);
SplitDirection splitDirectionFromStored(std::string_view stored);
UrlKind urlKindFromStored(std::string_view stored);
TransportPreference transportFromStored(std::string_view stored);
// The client never writes the mode; only "tun" selects it.
SingboxMode singboxModeFromStored(std::string_view stored);
VpnBackend vpnBackendFromStored(std::string_view stored);

struct UrlRule {
  std::string pattern;  // a host name for exact and suffix, an expression for regex
  UrlKind kind = UrlKind::exact;
  SplitDirection direction = SplitDirection::bypass;
  bool enabled = true;
  friend bool operator==(const UrlRule&, const UrlRule&) = default;
};

struct AppRule {
  std::string id;  // lower-case executable file name, compared with the process name
  std::string label;
  SplitDirection direction = SplitDirection::bypass;
  bool enabled = true;
  friend bool operator==(const AppRule&, const AppRule&) = default;
};

Json toJson(const UrlRule& rule);
Json toJson(const AppRule& rule);
// None when a member has the wrong type; a missing member takes its default.
std::optional<UrlRule> urlRuleFromJson(const Json& object);
std::optional<AppRule> appRuleFromJson(const Json& object);

// Stored lists: every rule, enabled or not, in order, as a compact JSON array.
std::string encodeUrlRules(const std::vector<UrlRule>& rules);
std::string encodeAppRules(const std::vector<AppRule>& rules);
// Non-object elements are skipped; any malformed text or mis-typed member discards the
// whole list, because a half-read rule set would route traffic the user did not choose.
std::vector<UrlRule> decodeUrlRules(std::string_view stored);
std::vector<AppRule> decodeAppRules(std::string_view stored);

// Our own executables: routing them around or into the tunnel would cut the client off
// from its agent and its engine.
const std::vector<std::string>& qorOwnApps();
bool isQorOwnApp(std::string_view id);

}  // namespace qor::vpn
