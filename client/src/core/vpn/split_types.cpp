#include "core/vpn/split_types.h"

#include <algorithm>

#include "core/platform/program_files.h"
#include "core/vpn/text_util.h"

namespace qor::vpn {
namespace {

// A member read with the stored list's tolerance: absent or null gives `fallback`, a
// value of another type fails the whole rule.
template <class T>
std::optional<T> member(const Json& object, std::string_view key, T fallback) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return fallback;
  if constexpr (std::is_same_v<T, bool>) {
    if (!it->is_boolean()) return std::nullopt;
    return it->get<bool>();
  } else {
    if (!it->is_string()) return std::nullopt;
    return it->get<std::string>();
  }
}

template <class Rule>
std::string encodeRules(const std::vector<Rule>& rules) {
  Json array = Json::array();
  for (const Rule& rule : rules) array.push_back(toJson(rule));
  return qor::json::dump_compact(array);
}

template <class Rule, class FromJson>
std::vector<Rule> decodeRules(std::string_view stored, FromJson fromJson) {
  if (stored.empty()) return {};
  auto parsed = qor::json::parse_ordered(stored);
  if (!parsed.ok() || !parsed->is_array()) return {};
  std::vector<Rule> rules;
  for (const Json& element : *parsed) {
    if (!element.is_object()) continue;
    std::optional<Rule> rule = fromJson(element);
    if (!rule) return {};
    rules.push_back(std::move(*rule));
  }
  return rules;
}

}  // namespace

std::string_view storedForm(SplitMode value) {
  return value == SplitMode::defaultDirect ? "default_direct" : "default_vpn";
}
std::string_view storedForm(SplitDirection value) {
  return value == SplitDirection::vpn ? "vpn" : "bypass";
}
std::string_view storedForm(UrlKind value) {
  switch (value) {
    case UrlKind::suffix: return "suffix";
    case UrlKind::regex: return "regex";
    case UrlKind::exact: break;
  }
  return "exact";
}
std::string_view storedForm(TransportPreference value) {
  return value == TransportPreference::direct ? "direct" : "reality";
}
std::string_view storedForm(VpnBackend value) {
  return value == VpnBackend::legacyLauncher ? "legacy" : "qor_agent";
}

SplitMode splitModeFromStored(std::string_view stored) {
  return stored == "default_direct" ? SplitMode::defaultDirect : SplitMode::defaultVpn;
}
SplitDirection splitDirectionFromStored(std::string_view stored) {
  return stored == "vpn" ? SplitDirection::vpn : SplitDirection::bypass;
}
UrlKind urlKindFromStored(std::string_view stored) {
  if (stored == "suffix") return UrlKind::suffix;
  if (stored == "regex") return UrlKind::regex;
  return UrlKind::exact;
}
TransportPreference transportFromStored(std::string_view stored) {
  return stored == "direct" ? TransportPreference::direct : TransportPreference::reality;
}
SingboxMode singboxModeFromStored(std::string_view stored) {
  return stored == "tun" ? SingboxMode::tun : SingboxMode::systemProxy;
}
VpnBackend vpnBackendFromStored(std::string_view stored) {
  return stored == "legacy" ? VpnBackend::legacyLauncher : VpnBackend::qorAgent;
}

Json toJson(const UrlRule& rule) {
  Json object = Json::object();
  object["pattern"] = rule.pattern;
  object["kind"] = storedForm(rule.kind);
  object["direction"] = storedForm(rule.direction);
  object["enabled"] = rule.enabled;
  return object;
}

Json toJson(const AppRule& rule) {
  Json object = Json::object();
  object["id"] = rule.id;
  object["label"] = rule.label;
  object["direction"] = storedForm(rule.direction);
  object["enabled"] = rule.enabled;
  return object;
}

std::optional<UrlRule> urlRuleFromJson(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  auto pattern = member<std::string>(object, "pattern", "");
  auto kind = member<std::string>(object, "kind", "");
  auto direction = member<std::string>(object, "direction", "");
  auto enabled = member<bool>(object, "enabled", true);
  if (!pattern || !kind || !direction || !enabled) return std::nullopt;
  return UrlRule{*pattern, urlKindFromStored(*kind), splitDirectionFromStored(*direction),
                 *enabled};
}

std::optional<AppRule> appRuleFromJson(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  auto id = member<std::string>(object, "id", "");
  if (!id) return std::nullopt;
  auto label = member<std::string>(object, "label", *id);
  auto direction = member<std::string>(object, "direction", "");
  auto enabled = member<bool>(object, "enabled", true);
  if (!label || !direction || !enabled) return std::nullopt;
  return AppRule{*id, *label, splitDirectionFromStored(*direction), *enabled};
}

std::string encodeUrlRules(const std::vector<UrlRule>& rules) { return encodeRules(rules); }
std::string encodeAppRules(const std::vector<AppRule>& rules) { return encodeRules(rules); }

std::vector<UrlRule> decodeUrlRules(std::string_view stored) {
  return decodeRules<UrlRule>(stored, urlRuleFromJson);
}
std::vector<AppRule> decodeAppRules(std::string_view stored) {
  return decodeRules<AppRule>(stored, appRuleFromJson);
}

const std::vector<std::string>& qorOwnApps() {
  static const std::vector<std::string> apps = [] {
    std::vector<std::string> list = {"com.qor.qor_client", "qor_client.exe", "qor.agent.exe",
                                     "qor-agent.exe",      "qor-updater.exe", "sing-box.exe"};
    // The same programs as this system names them, where that differs (Linux: no
    // extension on the executable).
    for (const char* program : {"qor_client", "qor-agent", "qor-updater", "sing-box"}) {
      std::string native = client::platform::executableName(program);
      if (std::find(list.begin(), list.end(), native) == list.end()) list.push_back(std::move(native));
    }
    return list;
  }();
  return apps;
}

bool isQorOwnApp(std::string_view id) {
  const std::string key = lowered(trimmed(id));
  const auto& apps = qorOwnApps();
  return std::find(apps.begin(), apps.end(), key) != apps.end();
}

}  // namespace qor::vpn
