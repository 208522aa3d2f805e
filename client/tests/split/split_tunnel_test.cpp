#include <gtest/gtest.h>

#include "split_printers.h"
#include "core/vpn/split_tunnel.h"

namespace qor::vpn {
namespace {

constexpr auto kVpn = SplitDirection::vpn;
constexpr auto kBypass = SplitDirection::bypass;
constexpr const char* kBypassUrl = "https://bypass.test/dns-query";

std::string dump(const std::vector<Json>& rules) {
  return json::dump_compact(Json(rules));
}

struct NoopCase {
  const char* name;
  SplitTunnelConfig config;
  bool noop;
};

class IsNoop : public testing::TestWithParam<NoopCase> {};

TEST_P(IsNoop, OnlyFullTunnelWithoutEnabledRulesChangesNothing) {
  EXPECT_EQ(GetParam().config.isNoop(), GetParam().noop);
}

INSTANTIATE_TEST_SUITE_P(
    Table, IsNoop,
    testing::Values(
        NoopCase{"defaults", SplitTunnelConfig{}, false},
        NoopCase{"vpn_no_flag_no_rules", {SplitMode::defaultVpn, false, {}, {}}, true},
        NoopCase{"all_rules_disabled",
                 {SplitMode::defaultVpn, false, {{"a.com", UrlKind::suffix, kBypass, false}},
                  {{"a.exe", "A", kVpn, false}}},
                 true},
        NoopCase{"direct_mode", {SplitMode::defaultDirect, false, {}, {}}, false},
        NoopCase{"direct_mode_with_flag", {SplitMode::defaultDirect, true, {}, {}}, false},
        NoopCase{"enabled_url_rule",
                 {SplitMode::defaultVpn, false, {{"a.com", UrlKind::suffix, kBypass, true}}, {}},
                 false},
        NoopCase{"enabled_app_rule", {SplitMode::defaultVpn, false, {}, {{"a.exe", "A", kVpn, true}}},
                 false}),
    RowName());

struct RulesCase {
  const char* name;
  SplitTunnelConfig config;
  const char* route;  // buildSingboxRules("proxy")
  const char* dns;    // buildSingboxDnsRules("remote")
};

class RuleBuilders : public testing::TestWithParam<RulesCase> {};

TEST_P(RuleBuilders, EmitOnlyTheEntriesThatApplyInTheirOrder) {
  EXPECT_EQ(dump(GetParam().config.buildSingboxRules("proxy")), GetParam().route);
  EXPECT_EQ(dump(GetParam().config.buildSingboxDnsRules("remote")), GetParam().dns);
}

const std::vector<UrlRule> kMixedUrls = {
    {"b.com", UrlKind::suffix, kBypass, true},   {"=x", UrlKind::exact, kVpn, false},
    {" v.com ", UrlKind::exact, kVpn, true},     {".s.com", UrlKind::suffix, kVpn, true},
    {"^ads", UrlKind::regex, kBypass, true},     {".", UrlKind::suffix, kBypass, true},
    {"  ", UrlKind::exact, kBypass, true}};
const std::vector<AppRule> kMixedApps = {
    {"Game.exe", "Game", kVpn, true},           {"QOR_CLIENT.EXE", "Us", kBypass, true},
    {"off.exe", "Off", kBypass, false},         {" torrent.exe ", "T", kBypass, true},
    {"  ", "Blank", kVpn, true}};

INSTANTIATE_TEST_SUITE_P(
    Table, RuleBuilders,
    testing::Values(
        RulesCase{"defaults_russian_domains_only", SplitTunnelConfig{},
                  R"([{"domain_suffix":[".ru",".xn--p1ai",".su"],"outbound":"direct"}])",
                  R"([{"domain_suffix":[".ru",".xn--p1ai",".su"],"server":"bypass-dns"}])"},
        RulesCase{"direct_mode_drops_russian_rules", {SplitMode::defaultDirect, true, {}, {}}, "[]",
                  "[]"},
        RulesCase{"suffix_bypass_matches_name_and_subdomains",
                  {SplitMode::defaultVpn, false, {{"example.com", UrlKind::suffix, kBypass, true}}, {}},
                  R"([{"domain":["example.com"],"domain_suffix":[".example.com"],"outbound":"direct"}])",
                  R"([{"domain":["example.com"],"domain_suffix":[".example.com"],"server":"bypass-dns"}])"},
        RulesCase{"exact_vpn_goes_to_proxy",
                  {SplitMode::defaultDirect, false, {{"example.com", UrlKind::exact, kVpn, true}}, {}},
                  R"([{"domain":["example.com"],"outbound":"proxy"}])",
                  R"([{"domain":["example.com"],"server":"remote"}])"},
        RulesCase{"mixed_rules_both_directions",
                  {SplitMode::defaultVpn, true, kMixedUrls, kMixedApps},
                  R"([{"process_name":["Game.exe"],"outbound":"proxy"},)"
                  R"({"process_name":["torrent.exe"],"outbound":"direct"},)"
                  R"({"domain":["v.com","s.com"],"domain_suffix":[".s.com"],"outbound":"proxy"},)"
                  R"({"domain":["b.com"],"domain_suffix":[".b.com"],"domain_regex":["^ads"],"outbound":"direct"},)"
                  R"({"domain_suffix":[".ru",".xn--p1ai",".su"],"outbound":"direct"}])",
                  R"([{"domain":["v.com","s.com"],"domain_suffix":[".s.com"],"server":"remote"},)"
                  R"({"domain":["b.com"],"domain_suffix":[".b.com"],"domain_regex":["^ads"],"server":"bypass-dns"},)"
                  R"({"domain_suffix":[".ru",".xn--p1ai",".su"],"server":"bypass-dns"}])"}),
    RowName());

struct DnsCase {
  const char* name;
  SplitTunnelConfig config;
  const char* before;
  const char* after;
};

class InjectBypassDns : public testing::TestWithParam<DnsCase> {};

TEST_P(InjectBypassDns, EditsTheDnsSectionAsTheSettingsRequire) {
  Json dns = Json::parse(GetParam().before);
  injectBypassDns(dns, GetParam().config, kBypassUrl);
  EXPECT_EQ(json::dump_compact(dns), json::dump_compact(Json::parse(GetParam().after)));
}

const SplitTunnelConfig kNoop{SplitMode::defaultVpn, false, {}, {}};
const SplitTunnelConfig kDirectOnly{SplitMode::defaultDirect, true, {}, {}};
const SplitTunnelConfig kVpnRule{SplitMode::defaultVpn, false,
                                 {{"v.com", UrlKind::exact, kVpn, true}}, {}};
const SplitTunnelConfig kAppOnly{SplitMode::defaultVpn, false, {}, {{"a.exe", "A", kVpn, true}}};

#define BYPASS_SERVER \
  R"({"tag":"bypass-dns","address":"https://bypass.test/dns-query","detour":"direct","strategy":"ipv4_only"})"
#define RU_RULE R"({"domain_suffix":[".ru",".xn--p1ai",".su"],"server":"bypass-dns"})"

INSTANTIATE_TEST_SUITE_P(
    Table, InjectBypassDns,
    testing::Values(
        DnsCase{"noop_leaves_section_alone", kNoop, R"({"final":"remote"})", R"({"final":"remote"})"},
        DnsCase{"app_rules_alone_need_no_dns_change", kAppOnly, R"({"final":"remote"})",
                R"({"final":"remote"})"},
        DnsCase{"rules_go_after_the_fakeip_rule", SplitTunnelConfig{},
                R"({"servers":[{"tag":"remote"}],"rules":[{"server":"a"},{"server":"fakeip"},{"server":"b"}],"final":"remote"})",
                R"({"servers":[{"tag":"remote"},)" BYPASS_SERVER R"(],"rules":[{"server":"a"},{"server":"fakeip"},)" RU_RULE R"(,{"server":"b"}],"final":"remote"})"},
        DnsCase{"rules_go_first_without_fakeip", SplitTunnelConfig{},
                R"({"rules":[{"server":"a"}]})",
                R"({"rules":[)" RU_RULE R"(,{"server":"a"}],"servers":[)" BYPASS_SERVER R"(]})"},
        DnsCase{"vpn_rules_use_final_as_remote_tag", kVpnRule, R"({"final":"cf"})",
                R"({"final":"cf","servers":[)" BYPASS_SERVER R"(],"rules":[{"domain":["v.com"],"server":"cf"}]})"},
        DnsCase{"remote_tag_defaults_to_doh", kVpnRule, R"({"final":5})",
                R"({"final":5,"servers":[)" BYPASS_SERVER R"(],"rules":[{"domain":["v.com"],"server":"doh"}]})"},
        DnsCase{"existing_bypass_rule_blocks_further_rules", SplitTunnelConfig{},
                R"({"servers":[{"tag":"bypass-dns","address":"mine"}],"rules":[{"server":"bypass-dns","domain":["x"]}]})",
                R"({"servers":[{"tag":"bypass-dns","address":"mine"}],"rules":[{"server":"bypass-dns","domain":["x"]}]})"},
        DnsCase{"direct_mode_resolves_everything_outside", kDirectOnly,
                R"({"servers":[{"tag":"remote"}],"final":"remote"})",
                R"({"servers":[{"tag":"remote"},)" BYPASS_SERVER R"(],"final":"bypass-dns"})"}),
    RowName());

}  // namespace
}  // namespace qor::vpn
