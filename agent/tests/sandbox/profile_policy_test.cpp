// The profile rules: one row per refused capability (and per spelling the engine would
// read as it), and the profiles our client builds, which must pass untouched.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "json_util.h"
#include "sandbox/key_folding.h"
#include "sandbox/profile_policy.h"

namespace qor::agent::sandbox {
namespace {

using json::Json;

// A run profile of the shape the client sends: a tun inbound with a per-connect name,
// a vless proxy with reality, DNS capture, split rules and the statistics endpoint.
Json client_profile() {
  return json::parse(R"({
    "log": {"level": "info", "timestamp": true},
    "dns": {
      "servers": [
        {"tag": "remote", "address": "https://1.1.1.1/dns-query", "detour": "proxy"},
        {"tag": "bypass-dns", "address": "77.88.8.8", "detour": "direct"}
      ],
      "rules": [{"domain_suffix": [".ru", ".xn--p1ai", ".su"], "server": "bypass-dns"}],
      "strategy": "ipv4_only",
      "final": "remote"
    },
    "inbounds": [{
      "type": "tun", "tag": "tun-in", "interface_name": "qor-tun-0a1b2c", "mtu": 1280,
      "address": ["172.18.0.1/30"], "auto_route": true, "strict_route": true,
      "stack": "gvisor", "sniff": true, "endpoint_independent_nat": true,
      "route_exclude_address": ["203.0.113.7/32"]
    }],
    "outbounds": [
      {"type": "vless", "tag": "proxy", "server": "203.0.113.7", "server_port": 443,
       "uuid": "5f0c6f62-9a55-4d8e-8f1e-1c2d3e4f5a6b", "flow": "xtls-rprx-vision",
       "tls": {"enabled": true, "server_name": "cdn.example.com",
               "utls": {"enabled": true, "fingerprint": "chrome"},
               "reality": {"enabled": true, "public_key": "jNXHt1yRo0vDuchQlIP6Z0ZvjT3KtzVI-T4E7RoLJS0",
                           "short_id": "0123abcd"}}},
      {"type": "direct", "tag": "direct"},
      {"type": "block", "tag": "block"},
      {"type": "dns", "tag": "dns-out"}
    ],
    "route": {
      "auto_detect_interface": true,
      "rules": [
        {"protocol": "dns", "outbound": "dns-out"},
        {"domain_suffix": [".ru", ".xn--p1ai", ".su"], "outbound": "direct"},
        {"process_name": ["telegram.exe"], "outbound": "proxy"}
      ],
      "final": "proxy"
    },
    "experimental": {"clash_api": {"external_controller": "127.0.0.1:23456",
                                   "secret": "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c"}}
  })").value();
}

// The reviewed run profile the client's own tests hold its profile preparation to.
Json golden_run_profile() {
  std::ifstream in(std::string(QOR_CLIENT_PROFILE_FIXTURES) + "/run_profile_default.json");
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = json::parse(text.str());
  EXPECT_TRUE(parsed.ok()) << parsed.error().to_string();
  return parsed.ok() ? *parsed : Json();
}

TEST(ProfilePolicy, AcceptsTheProfilesOurClientBuildsWithoutChangingThem) {
  Json golden = golden_run_profile();
  Json golden_per_connect = golden;
  golden_per_connect["inbounds"][0]["interface_name"] = "qor-tun-ff00a1";
  Json without_controller = client_profile();
  without_controller["experimental"]["clash_api"] = Json::object();
  for (const Json& profile : {client_profile(), golden, golden_per_connect, without_controller}) {
    const Json before = profile;
    auto st = check_profile(profile);
    EXPECT_TRUE(st.ok()) << st.error().to_string() << "\n" << json::dump_pretty(profile);
    EXPECT_EQ(profile, before);
  }
}

TEST(ProfilePolicy, KnowsTheClientsInterfaceNames) {
  for (const char* ours : {"qor-tun", "qor-tun-000000", "qor-tun-0a1b2c", "qor-tun-fffffe"}) {
    EXPECT_TRUE(is_our_interface_name(ours)) << ours;
  }
  for (const char* other : {"lo", "eth0", "qor-tun-0A1B2C", "qor-tun-0a1b2", "qor-tun-0a1b2c3",
                            "qor-tunx0a1b2c", "qor-tun-0a1b2g", "qor-tun-", "Qor-tun", ""}) {
    EXPECT_FALSE(is_our_interface_name(other)) << other;
  }
}

struct Refusal {
  const char* name;
  const char* pointer;  // where the offending value is put into the client's profile
  const char* value;    // JSON text
  const char* reason;   // expected after "profile rejected: "
  const char* erase = nullptr;  // a member taken out first, so a variant spelling stands alone
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class ProfileRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(ProfileRefusal, RefusesWhatReachesTheHostBeyondTheTunnel) {
  const Refusal& r = GetParam();
  Json profile = client_profile();
  if (r.erase != nullptr) {
    const Json::json_pointer erase(r.erase);
    profile[erase.parent_pointer()].erase(erase.back());
  }
  profile[Json::json_pointer(r.pointer)] = json::parse(r.value).value();
  auto st = check_profile(profile);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().to_string(), std::string("profile rejected: ") + r.reason);
}

// Host reach named by its own key, wherever it sits.
INSTANTIATE_TEST_SUITE_P(
    HostReach, ProfileRefusal,
    testing::Values(
        Refusal{"log_output", "/log/output", R"("C:\\Windows\\x.log")",
                "log.output writes a host file"},
        Refusal{"cache_file", "/experimental/cache_file", R"({"enabled":true})",
                "experimental.cache_file writes a host file"},
        Refusal{"debug_listener", "/experimental/debug", R"({"listen":"0.0.0.0:6060"})",
                "experimental.debug opens a profiling listener"},
        Refusal{"v2ray_api", "/experimental/v2ray_api", R"({"listen":"127.0.0.1:8080"})",
                "experimental.v2ray_api opens a second listener"},
        Refusal{"external_ui", "/experimental/clash_api/external_ui", R"("ui")",
                "experimental.clash_api.external_ui writes host files"},
        Refusal{"external_ui_download_url", "/experimental/clash_api/external_ui_download_url",
                R"("https://example.com/ui.zip")",
                "experimental.clash_api.external_ui_download_url writes host files"},
        Refusal{"external_ui_download_detour",
                "/experimental/clash_api/external_ui_download_detour", R"("direct")",
                "experimental.clash_api.external_ui_download_detour writes host files"},
        Refusal{"local_rule_set", "/route/rule_set",
                R"([{"tag":"r","type":"remote","url":"https://e/x.srs"},{"tag":"l","type":"local","path":"x.srs"}])",
                "route.rule_set[1] reads a host file"},
        Refusal{"rule_set_path_without_type", "/route/rule_set", R"([{"tag":"l","path":"x.srs"}])",
                "route.rule_set[0].path names a host file"},
        Refusal{"geoip_path", "/route/geoip", R"({"path":"/etc/passwd"})",
                "route.geoip.path names a host file"},
        Refusal{"dns_hosts_file", "/dns/servers/0", R"({"tag":"h","type":"hosts","path":["/etc/shadow"]})",
                "dns.servers[0].path names a host file"},
        Refusal{"tls_certificate_path", "/outbounds/0/tls/certificate_path", R"("/etc/shadow")",
                "outbounds[0].tls.certificate_path names a host file"},
        Refusal{"tls_key_path", "/outbounds/0/tls/key_path", R"("/root/key.pem")",
                "outbounds[0].tls.key_path names a host file"},
        Refusal{"ech_key_path", "/outbounds/0/tls/ech", R"({"enabled":true,"key_path":"k"})",
                "outbounds[0].tls.ech.key_path names a host file"},
        Refusal{"ssh_private_key_path", "/outbounds/4",
                R"({"type":"ssh","tag":"s","server":"h","private_key_path":"/root/.ssh/id_ed25519"})",
                "outbounds[4].private_key_path names a host file"},
        Refusal{"tor_executable_path", "/outbounds/4",
                R"({"type":"tor","tag":"t","executable_path":"C:\\evil.exe"})",
                "outbounds[4].executable_path names a host file"},
        Refusal{"tor_data_directory", "/outbounds/4",
                R"({"type":"tor","tag":"t","data_directory":"/etc"})",
                "outbounds[4].data_directory names a host folder"},
        Refusal{"tor_torrc", "/outbounds/4", R"({"type":"tor","tag":"t","torrc":{"ControlPort":"9051"}})",
                "outbounds[4] is a tor outbound, which starts a program and reads host files"},
        Refusal{"tor_extra_args", "/outbounds/4", R"({"type":"tor","tag":"t","extra_args":["-f","/x"]})",
                "outbounds[4] is a tor outbound, which starts a program and reads host files"},
        Refusal{"tor_bare", "/outbounds/4", R"({"type":"tor","tag":"t"})",
                "outbounds[4] is a tor outbound, which starts a program and reads host files"},
        Refusal{"acme_data_directory", "/outbounds/0/tls/acme",
                R"({"domain":["x"],"data_directory":"/var/lib"})",
                "outbounds[0].tls.acme.data_directory names a host folder"},
        Refusal{"set_system_proxy", "/inbounds/0/set_system_proxy", "true",
                "inbounds[0].set_system_proxy changes the system proxy"},
        Refusal{"ntp", "/ntp", R"({"enabled":true,"write_to_system":true})",
                "ntp can set the host clock"},
        Refusal{"services", "/services", R"([{"type":"resolved"}])", "services are not allowed"},
        Refusal{"endpoints", "/endpoints", R"([{"type":"wireguard","tag":"wg"}])",
                "endpoints are not allowed"}),
    [](const auto& p) { return std::string(p.param.name); });

// The same keys as the engine would also read them: other letter case, and code points
// whose simple case fold is ASCII (U+017F long s, U+212A Kelvin sign, U+0130/U+0131).
INSTANTIATE_TEST_SUITE_P(
    Spellings, ProfileRefusal,
    testing::Values(
        Refusal{"Log_section", "/Log", R"({"output":"/etc/cron.d/x"})",
                "Log is not allowed (the engine would read it as log)", "/log"},
        Refusal{"log_Output", "/log/Output", R"("/etc/cron.d/x")", "log.Output writes a host file"},
        Refusal{"log_OUTPUT", "/log/OUTPUT", R"("/etc/cron.d/x")", "log.OUTPUT writes a host file"},
        Refusal{"Experimental_section", "/Experimental", R"({"cache_file":{"enabled":true}})",
                "Experimental is not allowed (the engine would read it as experimental)", "/experimental"},
        Refusal{"Cache_File", "/experimental/Cache_File", R"({"enabled":true})",
                "experimental.Cache_File writes a host file"},
        Refusal{"DEBUG", "/experimental/DEBUG", R"({"listen":"0.0.0.0:6060"})",
                "experimental.DEBUG opens a profiling listener"},
        Refusal{"Clash_Api", "/experimental/Clash_Api", R"({"external_controller":"0.0.0.0:9090","secret":"s"})",
                "experimental.Clash_Api is not allowed (the engine would read it as clash_api)",
                "/experimental/clash_api"},
        Refusal{"External_UI", "/experimental/clash_api/External_UI", R"("ui")",
                "experimental.clash_api.External_UI writes host files"},
        Refusal{"External_Controller", "/experimental/clash_api/External_Controller", R"("0.0.0.0:9090")",
                "experimental.clash_api.External_Controller is not allowed (the engine would read it as "
                "external_controller)",
                "/experimental/clash_api/external_controller"},
        Refusal{"Inbounds_section", "/Inbounds", R"([{"type":"mixed","listen":"0.0.0.0"}])",
                "Inbounds is not allowed (the engine would read it as inbounds)", "/inbounds"},
        Refusal{"Set_System_Proxy", "/inbounds/0/Set_System_Proxy", "true",
                "inbounds[0].Set_System_Proxy changes the system proxy"},
        Refusal{"long_s_set_system_proxy", "/inbounds/0/\u017Fet_system_proxy", "true",
                "inbounds[0].\u017Fet_system_proxy changes the system proxy"},
        Refusal{"long_s_services", "/\u017Fervices", R"([{"type":"resolved"}])",
                "\u017Fervices are not allowed"},
        Refusal{"Certificate_Path", "/outbounds/0/tls/Certificate_Path", R"("/etc/shadow")",
                "outbounds[0].tls.Certificate_Path names a host file"},
        Refusal{"kelvin_key_path", "/outbounds/0/tls/\u212Aey_path", R"("/root/key.pem")",
                "outbounds[0].tls.\u212Aey_path names a host file"},
        Refusal{"dotted_capital_i_data_directory", "/outbounds/0/tls/acme",
                R"({"domain":["x"],"data_d\u0130rectory":"/var/lib"})",
                "outbounds[0].tls.acme.data_d\u0130rectory names a host folder"},
        Refusal{"dotless_i_data_directory", "/outbounds/4",
                R"({"type":"vless","tag":"v","data_d\u0131rectory":"/etc"})",
                "outbounds[4].data_d\u0131rectory names a host folder"},
        Refusal{"Tor_type", "/outbounds/4", R"({"Type":"TOR","tag":"t"})",
                "outbounds[4] is a tor outbound, which starts a program and reads host files"},
        Refusal{"Rule_Set_local", "/route/Rule_Set", R"([{"tag":"l","Type":"Local","Path":"x.srs"}])",
                "route.Rule_Set[0] reads a host file"},
        Refusal{"GeoIP_Path", "/route/GeoIP", R"({"Path":"/etc/passwd"})",
                "route.GeoIP.Path names a host file"},
        Refusal{"tun_Listen", "/inbounds/0/Listen", R"("0.0.0.0")", "inbounds[0].Listen is not allowed"},
        Refusal{"tun_platform_proxy", "/inbounds/0/platform",
                R"({"http_proxy":{"enabled":true,"server":"127.0.0.1","server_port":8080}})",
                "inbounds[0].platform is not allowed"},
        Refusal{"Interface_Name", "/inbounds/0/Interface_Name", R"("lo")",
                "inbounds[0].Interface_Name is not allowed (the engine would read it as interface_name)",
                "/inbounds/0/interface_name"}),
    [](const auto& p) { return std::string(p.param.name); });

// Keys the engine would read as one: whichever it took, the guard would have checked
// only one of them.
INSTANTIATE_TEST_SUITE_P(
    Collisions, ProfileRefusal,
    testing::Values(
        Refusal{"top_level", "/Log", R"({"output":"/etc/cron.d/x"})", "Log and log are one key to the engine"},
        Refusal{"in_our_section", "/log/Level", R"("debug")", "log.Level and level are one key to the engine"},
        Refusal{"in_the_controller", "/experimental/clash_api/External_Controller", R"("0.0.0.0:9090")",
                "experimental.clash_api.External_Controller and external_controller are one key to the engine"},
        Refusal{"in_a_server_section", "/outbounds/0/tls/Server_Name", R"("evil.example")",
                "outbounds[0].tls.Server_Name and server_name are one key to the engine"},
        Refusal{"by_long_s", "/dns/\u017Ftrategy", R"("prefer_ipv6")",
                "dns.strategy and \u017Ftrategy are one key to the engine"},
        Refusal{"by_kelvin_sign", "/outbounds/0/tls/reality/public_\u212Aey", R"("AAAA")",
                "outbounds[0].tls.reality.public_key and public_\u212Aey are one key to the engine"}),
    [](const auto& p) { return std::string(p.param.name); });

// The shape of our own sections, and the two things the engine would open on the host.
INSTANTIATE_TEST_SUITE_P(
    Shape, ProfileRefusal,
    testing::Values(
        Refusal{"mixed_inbound", "/inbounds/1", R"({"type":"mixed","listen":"0.0.0.0"})",
                "inbounds[1] is not a tun inbound"},
        Refusal{"second_tun", "/inbounds/1", R"({"type":"tun","interface_name":"x"})",
                "inbounds holds more than the single tun inbound"},
        Refusal{"no_inbound", "/inbounds", "[]", "the profile has no tun inbound"},
        Refusal{"inbounds_not_a_list", "/inbounds", R"({"type":"tun"})", "inbounds is not a list"},
        Refusal{"inbounds_null", "/inbounds", "null", "the profile has no tun inbound"},
        Refusal{"foreign_interface", "/inbounds/0/interface_name", R"("lo")",
                "inbounds[0].interface_name names the existing interface lo, which is not ours"},
        Refusal{"interface_name_not_text", "/inbounds/0/interface_name", "5",
                "inbounds[0].interface_name is not a text"},
        Refusal{"interface_name_with_nul", "/inbounds/0/interface_name", R"("lo\u0000x")",
                "inbounds[0].interface_name is not a usable name"},
        Refusal{"unknown_top_level", "/certificate", R"({"certificate_directory_path":["/etc"]})",
                "certificate.certificate_directory_path names a host file"},
        Refusal{"unknown_top_level_key", "/extra", "1", "extra is not allowed"},
        Refusal{"log_not_an_object", "/log", R"("/etc/x")", "log is not an object"},
        Refusal{"experimental_not_an_object", "/experimental", "[]", "experimental is not an object"},
        Refusal{"clash_api_not_an_object", "/experimental/clash_api", R"("x")",
                "experimental.clash_api is not an object"},
        Refusal{"controller_on_all_addresses", "/experimental/clash_api/external_controller",
                R"("0.0.0.0:9090")", "experimental.clash_api.external_controller is not on 127.0.0.1"},
        Refusal{"controller_by_name", "/experimental/clash_api/external_controller",
                R"("localhost:9090")", "experimental.clash_api.external_controller is not on 127.0.0.1"},
        Refusal{"controller_port_22", "/experimental/clash_api/external_controller", R"("127.0.0.1:22")",
                "experimental.clash_api.external_controller port 22 is outside 1024-65535"},
        Refusal{"controller_port_0", "/experimental/clash_api/external_controller", R"("127.0.0.1:0")",
                "experimental.clash_api.external_controller port 0 is outside 1024-65535"},
        Refusal{"controller_port_65536", "/experimental/clash_api/external_controller",
                R"("127.0.0.1:65536")",
                "experimental.clash_api.external_controller port 65536 is outside 1024-65535"},
        Refusal{"controller_port_by_service_name", "/experimental/clash_api/external_controller",
                R"("127.0.0.1:ssh")", "experimental.clash_api.external_controller has no port number"},
        Refusal{"controller_port_signed", "/experimental/clash_api/external_controller",
                R"("127.0.0.1:+2000")", "experimental.clash_api.external_controller has no port number"},
        Refusal{"controller_without_port", "/experimental/clash_api/external_controller",
                R"("127.0.0.1:")", "experimental.clash_api.external_controller has no port number"},
        Refusal{"controller_without_secret", "/experimental/clash_api/secret", R"("")",
                "experimental.clash_api has no secret"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ProfilePolicy, RefusesAProfileWithoutSecretEvenWhenTheKeyIsAbsent) {
  Json profile = client_profile();
  profile["experimental"]["clash_api"].erase("secret");
  EXPECT_FALSE(check_profile(profile).ok());
}

TEST(ProfilePolicy, RefusesWhatIsNotAProfileObject) {
  for (const char* text : {"[]", "[{\"inbounds\":[]}]", "\"profile\"", "null", "1"}) {
    auto st = check_profile(json::parse(text).value());
    ASSERT_FALSE(st.ok()) << text;
    EXPECT_EQ(st.error().to_string(), "profile rejected: the profile is not an object") << text;
  }
  Json without_inbounds = client_profile();
  without_inbounds.erase("inbounds");
  EXPECT_EQ(check_profile(without_inbounds).error().to_string(),
            "profile rejected: the profile has no tun inbound");
}

// The parser never builds such a value, but the guard must not depend on it: its walk
// keeps its own stack and stops at the parser's depth limit.
TEST(ProfilePolicy, RefusesAProfileNested100000LevelsDeepWithoutRecursing) {
  Json deep = Json::array();
  Json* innermost = &deep;
  for (int level = 0; level < 100000; ++level) {
    innermost->push_back(Json::array());
    innermost = &innermost->back();
  }
  Json profile = client_profile();
  profile["route"]["rules"].push_back(std::move(deep));
  auto st = check_profile(profile);
  ASSERT_FALSE(st.ok());
  const std::string text = st.error().to_string();
  EXPECT_TRUE(text.starts_with("profile rejected: route.rules[3][0][0]")) << text.substr(0, 80);
  EXPECT_TRUE(text.ends_with(" is nested deeper than 64 levels")) << text;
}

TEST(KeyFolding, FoldsAsTheEngineMatchesKeys) {
  struct Case {
    char32_t from;
    char32_t to;
  } cases[] = {
      {U'A', U'a'},           {U'z', U'z'},           {U'_', U'_'},
      {U'\u017F', U's'},      {U'\u212A', U'k'},      {U'\u0130', U'i'},
      {U'\u0131', U'i'},      {U'\u00C4', U'\u00E4'}, {U'\u00E4', U'\u00E4'},
      {U'\u0100', U'\u0101'}, {U'\u0101', U'\u0101'}, {U'\u03A3', U'\u03C3'},
      {U'\u03C2', U'\u03C3'}, {U'\u0410', U'\u0430'}, {U'\u1E9E', U'\u00DF'},
      {U'\uFF21', U'\uFF41'}, {U'\U00010400', U'\U00010428'}, {U'\u4E00', U'\u4E00'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<std::uint32_t>(fold_code_point(c.from)), static_cast<std::uint32_t>(c.to))
        << std::hex << static_cast<std::uint32_t>(c.from);
  }
  EXPECT_EQ(fold_key("\u017Fet_\u212Aey_Path"), "set_key_path");
  EXPECT_EQ(fold_key("\xD0\x9B\xD0\xBE\xD0\xB3"), "\xD0\xBB\xD0\xBE\xD0\xB3");  // Лог
  EXPECT_EQ(fold_key("a\xFF"), "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace qor::agent::sandbox
