#include "core/vpn/profile_prep.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace qor::vpn {
namespace {

bool isDecimalOctet(std::string_view group) {
  if (group.empty() || group.size() > 3) return false;
  int value = 0;
  for (char c : group) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + (c - '0');
  }
  return value <= 255;
}

bool isIpv4Literal(std::string_view text) {
  int groups = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    std::string_view group = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (!isDecimalOctet(group) || ++groups > 4) return false;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return groups == 4;
}

bool isIpv6Literal(std::string_view text) {
  return text.find(':') != std::string_view::npos &&
         std::all_of(text.begin(), text.end(), [](char c) {
           return c == ':' || std::isxdigit(static_cast<unsigned char>(c));
         });
}

// Server IP literals, first occurrence kept: the engine must reach them outside the TUN.
Json excludedAddresses(const Json& profile) {
  Json excluded = Json::array();
  const Json* outbounds = arrayAt(profile, "outbounds");
  if (!outbounds) return excluded;
  for (const Json& outbound : *outbounds) {
    const std::string* server = textAt(outbound, "server");
    if (!server || server->empty() || !isIpLiteral(*server)) continue;
    // IPv6 servers are excluded as single hosts too.
    std::string entry = *server + (isIpv4Literal(*server) ? "/32" : "/128");
    if (std::find(excluded.begin(), excluded.end(), entry) == excluded.end()) {
      excluded.push_back(std::move(entry));
    }
  }
  return excluded;
}

Json tunInbound(Json excluded) {
  Json inbound = Json::object();
  inbound["type"] = "tun";
  inbound["tag"] = "tun-in";
  inbound["interface_name"] = kDefaultTunInterface;
  inbound["mtu"] = 1280;
  inbound["address"] = Json::array({"172.18.0.1/30"});
  inbound["auto_route"] = true;
  inbound["strict_route"] = true;
  inbound["stack"] = "gvisor";
  inbound["sniff"] = true;
  inbound["endpoint_independent_nat"] = true;
  if (!excluded.empty()) inbound["route_exclude_address"] = std::move(excluded);
  return inbound;
}

bool isDnsCaptureRule(const Json& rule) {
  return textEquals(rule, "protocol", "dns") && textEquals(rule, "outbound", "dns-out");
}

void patchRoute(Json& profile, const SplitTunnelConfig& split, const std::string& proxyTag) {
  const Json* existing = objectAt(profile, "route");
  Json route = existing ? *existing : Json::object();
  route["auto_detect_interface"] = true;
  const Json* existingRules = arrayAt(route, "rules");
  Json rules = existingRules ? *existingRules : Json::array();
  if (std::none_of(rules.begin(), rules.end(), isDnsCaptureRule)) {
    rules.insert(rules.begin(), Json::object({{"protocol", "dns"}, {"outbound", "dns-out"}}));
  }
  if (!split.isNoop()) {
    for (Json& rule : split.buildSingboxRules(proxyTag)) rules.push_back(std::move(rule));
    route["final"] = split.mode() == SplitMode::defaultDirect ? std::string("direct") : proxyTag;
  }
  route["rules"] = std::move(rules);
  profile["route"] = std::move(route);
}

void ensureDnsOutbound(Json& profile) {
  const Json* existing = arrayAt(profile, "outbounds");
  Json outbounds = existing ? *existing : Json::array();
  const bool present = std::any_of(outbounds.begin(), outbounds.end(), [](const Json& outbound) {
    return textEquals(outbound, "tag", "dns-out");
  });
  if (present) return;
  outbounds.push_back(Json::object({{"type", "dns"}, {"tag", "dns-out"}}));
  profile["outbounds"] = std::move(outbounds);
}

Json defaultDnsSection(const std::string& proxyTag, const DohResolvers& resolvers) {
  Json server = Json::object({{"tag", "remote"}, {"address", resolvers.remote}, {"detour", proxyTag}});
  return Json::object(
      {{"servers", Json::array({std::move(server)})}, {"strategy", "ipv4_only"}, {"final", "remote"}});
}

// A JSON scalar as the summary line shows it: texts bare, everything else as JSON.
std::string shown(const Json* value) {
  if (!value || value->is_null()) return "null";
  if (value->is_string()) return value->get<std::string>();
  return qor::json::dump_compact(*value);
}

const Json* memberOf(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string shownList(const Json* value) {
  if (!value || !value->is_array()) return shown(value);
  std::string out = "[";
  for (std::size_t i = 0; i < value->size(); ++i) {
    if (i) out += ", ";
    out += shown(&(*value)[i]);
  }
  return out + "]";
}

std::string proxySummary(const Json& profile) {
  const Json* outbounds = arrayAt(profile, "outbounds");
  if (!outbounds) return "?";
  for (const Json& outbound : *outbounds) {
    if (!textEquals(outbound, "type", "vless")) continue;
    return shown(memberOf(outbound, "tag")) + "@" + shown(memberOf(outbound, "server")) + ":" +
           shown(memberOf(outbound, "server_port"));
  }
  return "?";
}

}  // namespace

bool isIpLiteral(std::string_view text) { return isIpv4Literal(text) || isIpv6Literal(text); }

std::optional<std::string> findProxyTag(const Json& profile) {
  const Json* outbounds = arrayAt(profile, "outbounds");
  if (!outbounds) return std::nullopt;
  for (const Json& outbound : *outbounds) {
    if (!outbound.is_object()) continue;
    const std::string* type = textAt(outbound, "type");
    if (type && (*type == "direct" || *type == "block" || *type == "dns")) continue;
    const std::string* tag = textAt(outbound, "tag");
    if (tag && !tag->empty()) return *tag;
  }
  return std::nullopt;
}

Json patchProfileForTun(const Json& serverProfile, const SplitTunnelConfig& split,
                        const std::optional<ClashApiEndpoint>& clashApi,
                        const DohResolvers& resolvers) {
  Json profile = serverProfile.is_object() ? serverProfile : Json::object();
  const std::string proxyTag = findProxyTag(profile).value_or("direct");

  profile["inbounds"] = Json::array({tunInbound(excludedAddresses(profile))});
  patchRoute(profile, split, proxyTag);
  ensureDnsOutbound(profile);
  if (!objectAt(profile, "dns")) profile["dns"] = defaultDnsSection(proxyTag, resolvers);
  if (!split.isNoop()) injectBypassDns(profile["dns"], split, resolvers.bypass);
  if (clashApi) injectClashApi(profile, *clashApi);
  return profile;
}

Json patchProfileForSystemProxy(const Json& serverProfile) {
  Json profile = serverProfile;
  auto inbounds = profile.is_object() ? profile.find("inbounds") : profile.end();
  if (inbounds == profile.end() || !inbounds->is_array()) return profile;
  for (Json& inbound : *inbounds) {
    const std::string* type = textAt(inbound, "type");
    if (type && (*type == "mixed" || *type == "http" || *type == "socks")) {
      inbound["set_system_proxy"] = true;
      break;
    }
  }
  return profile;
}

void injectClashApi(Json& profile, const ClashApiEndpoint& endpoint) {
  const Json* existing = objectAt(profile, "experimental");
  Json experimental = existing ? *existing : Json::object();
  experimental["clash_api"] = endpoint.toExperimental();
  profile["experimental"] = std::move(experimental);
}

std::string tunInterfaceName(std::uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "qor-tun-%06x", static_cast<unsigned>(value & 0xFFFFFFu));
  return buffer;
}

std::string randomTunInterfaceName() {
  // Uniqueness between connects is all that matters here, not secrecy.
  return tunInterfaceName(QRandomGenerator::global()->bounded(0xFFFFFFu));
}

void setTunInterfaceName(Json& runProfile, std::string_view name) {
  auto inbounds = runProfile.is_object() ? runProfile.find("inbounds") : runProfile.end();
  if (inbounds == runProfile.end() || !inbounds->is_array() || inbounds->empty()) return;
  Json& first = inbounds->front();
  if (first.is_object()) first["interface_name"] = name;
}

std::string tunProfileSummary(const Json& runProfile) {
  const Json* route = objectAt(runProfile, "route");
  const Json* inbounds = arrayAt(runProfile, "inbounds");
  const Json* tun = inbounds && !inbounds->empty() ? &inbounds->front() : nullptr;
  return "tun profile: proxy=" + proxySummary(runProfile) +
         " final=" + (route ? shown(memberOf(*route, "final")) : std::string("?")) +
         " exclude=" + (tun ? shownList(memberOf(*tun, "route_exclude_address")) : "null") +
         " tun=" + (tun ? shown(memberOf(*tun, "interface_name")) : "null");
}

}  // namespace qor::vpn
