#include "core/vpn/split_config_json.h"

namespace qor::vpn {
namespace {

template <class Rule, class FromJson>
Result<std::vector<Rule>> rulesAt(const Json& object, const char* key, FromJson fromJson) {
  std::vector<Rule> rules;
  auto it = object.find(key);
  if (it == object.end()) return rules;
  if (!it->is_array()) return Error(std::string(key) + " is not an array");
  for (std::size_t i = 0; i < it->size(); ++i) {
    std::optional<Rule> rule = fromJson((*it)[i]);
    if (!rule) return Error(std::string(key) + "[" + std::to_string(i) + "] is not a valid rule");
    rules.push_back(std::move(*rule));
  }
  return rules;
}

}  // namespace

Result<SplitTunnelConfig> splitConfigFromJson(const Json& object) {
  if (!object.is_object()) return Error("the split configuration is not a JSON object");
  SplitMode mode = SplitMode::defaultVpn;
  if (auto it = object.find("mode"); it != object.end()) {
    if (!it->is_string() || (*it != "default_vpn" && *it != "default_direct")) {
      return Error("mode is not \"default_vpn\" or \"default_direct\"");
    }
    mode = splitModeFromStored(it->get<std::string>());
  }
  bool bypassRu = true;
  if (auto it = object.find("bypass_ru"); it != object.end()) {
    if (!it->is_boolean()) return Error("bypass_ru is not a boolean");
    bypassRu = it->get<bool>();
  }
  auto urls = rulesAt<UrlRule>(object, "url_rules", urlRuleFromJson);
  if (!urls.ok()) return std::move(urls).error();
  auto apps = rulesAt<AppRule>(object, "app_rules", appRuleFromJson);
  if (!apps.ok()) return std::move(apps).error();
  return SplitTunnelConfig(mode, bypassRu, std::move(*urls), std::move(*apps));
}

}  // namespace qor::vpn
