#include "core/vpn/split_tunnel.h"

#include <algorithm>

#include "core/vpn/text_util.h"

namespace qor::vpn {
namespace {

// The domain match of one direction, or null when that direction has no domain rule.
Json urlMatch(const std::vector<UrlRule>& rules, SplitDirection direction) {
  Json domain = Json::array(), suffix = Json::array(), regex = Json::array();
  for (const UrlRule& rule : rules) {
    if (!rule.enabled || rule.direction != direction) continue;
    std::string pattern = trimmed(rule.pattern);
    if (pattern.empty()) continue;
    switch (rule.kind) {
      case UrlKind::exact: domain.push_back(pattern); break;
      case UrlKind::regex: regex.push_back(pattern); break;
      case UrlKind::suffix:
        if (pattern.front() == '.') pattern.erase(0, 1);
        if (pattern.empty()) break;
        // Both the name itself and every subdomain of it.
        domain.push_back(pattern);
        suffix.push_back("." + pattern);
        break;
    }
  }
  if (domain.empty() && suffix.empty() && regex.empty()) return nullptr;
  Json match = Json::object();
  if (!domain.empty()) match["domain"] = std::move(domain);
  if (!suffix.empty()) match["domain_suffix"] = std::move(suffix);
  if (!regex.empty()) match["domain_regex"] = std::move(regex);
  return match;
}

Json appIds(const std::vector<AppRule>& rules, SplitDirection direction) {
  Json ids = Json::array();
  for (const AppRule& rule : rules) {
    if (!rule.enabled || rule.direction != direction) continue;
    std::string id = trimmed(rule.id);
    if (id.empty() || isQorOwnApp(id)) continue;
    ids.push_back(std::move(id));
  }
  return ids;
}

Json russianMatch() {
  Json suffixes = Json::array();
  for (std::string_view suffix : russianDomainSuffixes()) suffixes.push_back(suffix);
  return Json::object({{"domain_suffix", std::move(suffixes)}});
}

void addTarget(std::vector<Json>& out, Json match, std::string_view key,
               std::string_view target) {
  if (match.is_null()) return;
  match[std::string(key)] = target;
  out.push_back(std::move(match));
}

void addAppRule(std::vector<Json>& out, Json ids, std::string_view outbound) {
  if (ids.empty()) return;
  out.push_back(Json::object({{"process_name", std::move(ids)}, {"outbound", outbound}}));
}

bool hasRuleWithServer(const Json& rules, std::string_view server) {
  return std::any_of(rules.begin(), rules.end(),
                     [&](const Json& rule) { return textEquals(rule, "server", server); });
}

}  // namespace

const std::vector<std::string_view>& russianDomainSuffixes() {
  static const std::vector<std::string_view> suffixes = {".ru", ".xn--p1ai", ".su"};
  return suffixes;
}

bool SplitTunnelConfig::isNoop() const {
  auto enabled = [](const auto& rule) { return rule.enabled; };
  return mode_ == SplitMode::defaultVpn && !bypassRu_ &&
         std::none_of(urlRules_.begin(), urlRules_.end(), enabled) &&
         std::none_of(appRules_.begin(), appRules_.end(), enabled);
}

std::vector<Json> SplitTunnelConfig::buildSingboxRules(std::string_view proxyTag) const {
  std::vector<Json> rules;
  addAppRule(rules, appIds(appRules_, SplitDirection::vpn), proxyTag);
  addAppRule(rules, appIds(appRules_, SplitDirection::bypass), "direct");
  addTarget(rules, urlMatch(urlRules_, SplitDirection::vpn), "outbound", proxyTag);
  addTarget(rules, urlMatch(urlRules_, SplitDirection::bypass), "outbound", "direct");
  if (russianRulesApply()) addTarget(rules, russianMatch(), "outbound", "direct");
  return rules;
}

std::vector<Json> SplitTunnelConfig::buildSingboxDnsRules(std::string_view remoteDnsTag) const {
  std::vector<Json> rules;
  addTarget(rules, urlMatch(urlRules_, SplitDirection::vpn), "server", remoteDnsTag);
  addTarget(rules, urlMatch(urlRules_, SplitDirection::bypass), "server", kBypassDnsTag);
  if (russianRulesApply()) addTarget(rules, russianMatch(), "server", kBypassDnsTag);
  return rules;
}

void injectBypassDns(Json& dns, const SplitTunnelConfig& config,
                     std::string_view bypassResolverUrl) {
  if (!dns.is_object() || config.isNoop()) return;
  const std::string* final = textAt(dns, "final");
  const std::vector<Json> dnsRules = config.buildSingboxDnsRules(final ? *final : "doh");
  const bool defaultDirect = config.mode() == SplitMode::defaultDirect;
  if (dnsRules.empty() && !defaultDirect) return;

  const Json* existingServers = arrayAt(dns, "servers");
  Json servers = existingServers ? *existingServers : Json::array();
  const bool hasBypassServer = std::any_of(servers.begin(), servers.end(), [](const Json& s) {
    return textEquals(s, "tag", kBypassDnsTag);
  });
  if (!hasBypassServer) {
    servers.push_back(Json::object({{"tag", kBypassDnsTag},
                                    {"address", bypassResolverUrl},
                                    {"detour", "direct"},
                                    {"strategy", "ipv4_only"}}));
    dns["servers"] = std::move(servers);
  }

  const Json* existingRules = arrayAt(dns, "rules");
  Json rules = existingRules ? *existingRules : Json::array();
  if (!dnsRules.empty() && !hasRuleWithServer(rules, kBypassDnsTag)) {
    // Fake-IP answers must stay first: they exist to short-circuit real lookups.
    auto fakeip = std::find_if(rules.begin(), rules.end(),
                               [](const Json& rule) { return textEquals(rule, "server", "fakeip"); });
    auto at = fakeip == rules.end() ? rules.begin() : std::next(fakeip);
    const Json block(dnsRules);
    rules.insert(at, block.begin(), block.end());
    dns["rules"] = std::move(rules);
  }

  if (defaultDirect) dns["final"] = kBypassDnsTag;
}

}  // namespace qor::vpn
