#include <gtest/gtest.h>

#include <regex>

#include "fixtures.h"
#include "split_printers.h"
#include "core/netlog/network_log.h"
#include "core/vpn/agent_run_profile.h"
#include "core/vpn/profile_prep.h"

namespace qor::vpn {
namespace {

using testing_fixtures::fixtureJson;

const SplitTunnelConfig kNoop{SplitMode::defaultVpn, false, {}, {}};
const ClashApiEndpoint kEndpoint{23456, "00112233445566778899aabbccddeeff00112233"};

Json parse(const char* text) { return Json::parse(text); }
std::string dump(const Json& value) { return json::dump_compact(value); }

const Json& tunOf(const Json& profile) { return profile.at("inbounds").at(0); }

TEST(IsIpLiteral, AcceptsDottedQuadsAndHexColonTextsOnly) {
  struct Case {
    const char* text;
    bool literal;
  };
  for (auto [text, literal] : std::initializer_list<Case>{{"203.0.113.7", true},
                                                         {"0.0.0.0", true},
                                                         {"255.255.255.255", true},
                                                         {"256.1.1.1", false},
                                                         {"1.2.3", false},
                                                         {"1.2.3.4.5", false},
                                                         {"1.2.3.", false},
                                                         {"1..3.4", false},
                                                         {"1.2.3.0004", false},
                                                         {"a.b.c.d", false},
                                                         {"2001:db8::1", true},
                                                         {"::1", true},
                                                         {"::ffff:1.2.3.4", false},
                                                         {"vpn.example.com", false},
                                                         {"", false}}) {
    EXPECT_EQ(isIpLiteral(text), literal) << text;
  }
}

TEST(PatchProfileForTun, GoldenRunProfileFromARealisticServerProfileWithDefaultSettings) {
  const Json run = patchProfileForTun(fixtureJson("server_profile.json"), SplitTunnelConfig{}, kEndpoint);
  // Key order matters to reviewers of the file the agent writes; compare as text.
  EXPECT_EQ(json::dump_pretty(run), json::dump_pretty(fixtureJson("run_profile_default.json")));
}

TEST(PatchProfileForTun, LeavesTheInputProfileUnchanged) {
  const Json server = fixtureJson("server_profile.json");
  const Json copy = server;
  (void)patchProfileForTun(server, SplitTunnelConfig{}, kEndpoint);
  EXPECT_EQ(dump(server), dump(copy));
}

struct ExcludeCase {
  const char* name;
  const char* outbounds;
  const char* excluded;  // null: the key must be absent
};

class RouteExcludeAddress : public testing::TestWithParam<ExcludeCase> {};

TEST_P(RouteExcludeAddress, HoldsEachServerIpLiteralOnce) {
  Json profile = Json::object({{"outbounds", parse(GetParam().outbounds)}});
  const Json tun = tunOf(patchProfileForTun(profile, kNoop));
  if (GetParam().excluded == nullptr) {
    EXPECT_FALSE(tun.contains("route_exclude_address")) << dump(tun);
  } else {
    EXPECT_EQ(dump(tun.value("route_exclude_address", Json())), GetParam().excluded);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RouteExcludeAddress,
    testing::Values(
        ExcludeCase{"ipv4_server", R"([{"type":"vless","tag":"p","server":"203.0.113.7"}])",
                    R"(["203.0.113.7/32"])"},
        ExcludeCase{"host_name_server", R"([{"type":"vless","tag":"p","server":"vpn.example.com"}])",
                    nullptr},
        ExcludeCase{"same_address_twice",
                    R"([{"tag":"a","server":"198.51.100.2"},{"tag":"b","server":"198.51.100.2"},{"tag":"c","server":"203.0.113.7"}])",
                    R"(["198.51.100.2/32","203.0.113.7/32"])"},
        ExcludeCase{"ipv6_server", R"([{"tag":"a","server":"2001:db8::7"}])", R"(["2001:db8::7/128"])"},
        ExcludeCase{"not_a_literal", R"([{"tag":"a","server":"256.1.1.1"},{"tag":"b","server":"1.2.3"}])",
                    nullptr},
        ExcludeCase{"malformed_entries_skipped", R"([5,{"server":7},{"server":""},"x"])", nullptr}),
    RowName());

TEST(PatchProfileForTun, DnsCaptureRuleIsAddedOnlyWhenMissing) {
  const Json existing = parse(
      R"({"route":{"rules":[{"ip_is_private":true,"outbound":"direct"},{"protocol":"dns","outbound":"dns-out"}]}})");
  const Json patched = patchProfileForTun(existing, kNoop);
  EXPECT_EQ(dump(patched["route"]["rules"]),
            R"([{"ip_is_private":true,"outbound":"direct"},{"protocol":"dns","outbound":"dns-out"}])");

  const Json other = parse(R"({"route":{"rules":[{"protocol":"dns","outbound":"proxy"}]}})");
  EXPECT_EQ(dump(patchProfileForTun(other, kNoop)["route"]["rules"]),
            R"([{"protocol":"dns","outbound":"dns-out"},{"protocol":"dns","outbound":"proxy"}])");
}

TEST(PatchProfileForTun, NoopSettingsKeepTheServerFinalButStillCaptureTraffic) {
  const Json server = fixtureJson("server_profile.json");
  Json changed = server;
  changed["route"]["final"] = "direct";
  const Json run = patchProfileForTun(changed, kNoop, kEndpoint);
  EXPECT_EQ(run["route"]["final"], "direct");
  EXPECT_EQ(dump(run["route"]["rules"]),
            R"([{"protocol":"dns","outbound":"dns-out"},{"ip_is_private":true,"outbound":"direct"}])");
  EXPECT_EQ(tunOf(run)["type"], "tun");
  EXPECT_EQ(run["outbounds"].back(), parse(R"({"type":"dns","tag":"dns-out"})"));
  EXPECT_EQ(run["dns"], server["dns"]);
  EXPECT_EQ(run["experimental"]["clash_api"], kEndpoint.toExperimental());
}

TEST(PatchProfileForTun, DefaultDirectSendsOnlyVpnRulesToTheProxyTag) {
  const Json server = parse(
      R"({"outbounds":[{"type":"direct","tag":"direct"},{"type":"vless","tag":"proxy","server":"vpn.example.com"}],
          "route":{"final":"proxy"}})");
  const SplitTunnelConfig split{SplitMode::defaultDirect, true,
                                {{"work.example", UrlKind::exact, SplitDirection::vpn, true}},
                                {{"chat.exe", "Chat", SplitDirection::vpn, true}}};
  const Json run = patchProfileForTun(server, split);
  EXPECT_EQ(run["route"]["final"], "direct");
  EXPECT_EQ(dump(run["route"]["rules"]),
            R"([{"protocol":"dns","outbound":"dns-out"},)"
            R"({"process_name":["chat.exe"],"outbound":"proxy"},)"
            R"({"domain":["work.example"],"outbound":"proxy"}])");
  // A created DNS section resolves through the proxy, but everything else outside it.
  EXPECT_EQ(run["dns"]["servers"][0]["detour"], "proxy");
  EXPECT_EQ(run["dns"]["final"], "bypass-dns");
}

TEST(PatchProfileForTun, WithoutAProxyOutboundEverythingFallsBackToDirect) {
  const Json server = parse(R"({"outbounds":[{"type":"direct","tag":"direct"},{"type":"block","tag":"block"}]})");
  const Json run = patchProfileForTun(server, SplitTunnelConfig{}, std::nullopt, DohResolvers{"R", "B"});
  EXPECT_EQ(dump(run["dns"]),
            R"({"servers":[{"tag":"remote","address":"R","detour":"direct"},)"
            R"({"tag":"bypass-dns","address":"B","detour":"direct","strategy":"ipv4_only"}],)"
            R"("strategy":"ipv4_only","final":"remote",)"
            R"("rules":[{"domain_suffix":[".ru",".xn--p1ai",".su"],"server":"bypass-dns"}]})");
  EXPECT_EQ(run["route"]["final"], "direct");
  EXPECT_FALSE(run.contains("experimental"));
}

TEST(PatchProfileForTun, MalformedSectionsAreReplacedNotFatal) {
  for (const char* text : {R"({"outbounds":"x","route":[],"dns":5,"inbounds":{}})", R"([1,2])", "null"}) {
    const Json run = patchProfileForTun(parse(text), kNoop);
    EXPECT_EQ(dump(run["outbounds"]), R"([{"type":"dns","tag":"dns-out"}])") << text;
    EXPECT_EQ(dump(run["route"]), R"({"auto_detect_interface":true,"rules":[{"protocol":"dns","outbound":"dns-out"}]})")
        << text;
    EXPECT_EQ(run["dns"]["servers"][0]["detour"], "direct") << text;
    EXPECT_EQ(run["inbounds"].size(), 1u) << text;
  }
}

TEST(PatchProfileForTun, ExistingDnsOutboundIsNotDuplicated) {
  const Json run = patchProfileForTun(parse(R"({"outbounds":[{"type":"dns","tag":"dns-out"},{"tag":"p"}]})"), kNoop);
  EXPECT_EQ(dump(run["outbounds"]), R"([{"type":"dns","tag":"dns-out"},{"tag":"p"}])");
}

TEST(InjectClashApi, KeepsOtherExperimentalKeysAndReplacesAnEarlierEndpoint) {
  Json profile = parse(R"({"experimental":{"cache_file":{"enabled":true},"clash_api":{"external_controller":"0.0.0.0:9090"}}})");
  injectClashApi(profile, kEndpoint);
  EXPECT_EQ(dump(profile),
            R"({"experimental":{"cache_file":{"enabled":true},"clash_api":)"
            R"({"external_controller":"127.0.0.1:23456","secret":"00112233445566778899aabbccddeeff00112233"}}})");
}

TEST(PatchProfileForSystemProxy, FlagsOnlyTheFirstLocalProxyInbound) {
  const Json server = parse(
      R"({"inbounds":[{"type":"tun"},{"type":"socks","tag":"s"},{"type":"mixed","tag":"m"}],"route":{"final":"p"}})");
  EXPECT_EQ(dump(patchProfileForSystemProxy(server)),
            R"({"inbounds":[{"type":"tun"},{"type":"socks","tag":"s","set_system_proxy":true},)"
            R"({"type":"mixed","tag":"m"}],"route":{"final":"p"}})");
  EXPECT_EQ(dump(patchProfileForSystemProxy(parse(R"({"inbounds":5})"))), R"({"inbounds":5})");
}

TEST(TunInterfaceName, IsSixLowerCaseHexDigitsAfterThePrefix) {
  EXPECT_EQ(tunInterfaceName(0), "qor-tun-000000");
  EXPECT_EQ(tunInterfaceName(0xABC), "qor-tun-000abc");
  EXPECT_EQ(tunInterfaceName(0xFFFFFE), "qor-tun-fffffe");
  const std::regex shape("qor-tun-[0-9a-f]{6}");
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(std::regex_match(randomTunInterfaceName(), shape));
}

TEST(TunProfileSummary, NamesProxyFinalExclusionsAndInterface) {
  Json run = patchProfileForTun(fixtureJson("server_profile.json"), SplitTunnelConfig{}, kEndpoint);
  setTunInterfaceName(run, "qor-tun-00beef");
  EXPECT_EQ(tunOf(run)["interface_name"], "qor-tun-00beef");
  EXPECT_EQ(tunProfileSummary(run),
            "tun profile: proxy=vless-reality@203.0.113.7:443 final=vless-reality "
            "exclude=[203.0.113.7/32] tun=qor-tun-00beef");
  const Json bare = patchProfileForTun(parse(R"({"outbounds":[{"type":"trojan","tag":"t","server":"h"}]})"), kNoop);
  EXPECT_EQ(tunProfileSummary(bare), "tun profile: proxy=? final=null exclude=null tun=qor-tun");
  EXPECT_EQ(tunProfileSummary(parse("{}")), "tun profile: proxy=? final=? exclude=null tun=null");
}

TEST(AgentRunProfile, NamesTheInterfaceFreshlyAndLogsTheSummaryOnTheVpnChannel) {
  client::NetworkLog log;
  const Json server = fixtureJson("server_profile.json");
  const Json first = prepareAgentRunProfile(server, SplitTunnelConfig{}, kEndpoint, &log);
  const std::string name = tunOf(first)["interface_name"];
  EXPECT_TRUE(std::regex_match(name, std::regex("qor-tun-[0-9a-f]{6}"))) << name;
  Json withoutName = first;
  withoutName["inbounds"][0]["interface_name"] = "qor-tun";
  EXPECT_EQ(json::dump_pretty(withoutName), json::dump_pretty(fixtureJson("run_profile_default.json")));

  ASSERT_EQ(log.entries().size(), 1);
  const client::NetworkLogEntry entry = log.entries().front();
  EXPECT_EQ(entry.level, client::NetworkLogLevel::info);
  EXPECT_EQ(entry.channel, "vpn");
  EXPECT_EQ(entry.message.toStdString(), tunProfileSummary(first));
  EXPECT_FALSE(entry.message.contains(QString::fromStdString(kEndpoint.secret)));
}

TEST(ClashApiEndpoint, RandomEndpointsAreInRangeHexAndFresh) {
  const std::regex hex40("[0-9a-f]{40}");
  std::set<std::string> secrets;
  for (int i = 0; i < 50; ++i) {
    const ClashApiEndpoint e = ClashApiEndpoint::random();
    EXPECT_GE(e.port, 20000);
    EXPECT_LE(e.port, 39999);
    EXPECT_TRUE(std::regex_match(e.secret, hex40)) << e.secret;
    secrets.insert(e.secret);
  }
  EXPECT_EQ(secrets.size(), 50u);
  EXPECT_EQ(kEndpoint.baseUrl(), "http://127.0.0.1:23456");
  EXPECT_EQ(dump(kEndpoint.toExperimental()),
            R"({"external_controller":"127.0.0.1:23456","secret":"00112233445566778899aabbccddeeff00112233"})");
}

}  // namespace
}  // namespace qor::vpn
