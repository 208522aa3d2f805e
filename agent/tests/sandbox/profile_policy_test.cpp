// The profile rules: one row per refused capability, and a profile as our client builds
// it that must pass untouched.
#include <gtest/gtest.h>

#include "json_util.h"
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

TEST(ProfilePolicy, AcceptsTheProfileOurClientBuildsWithoutChangingIt) {
  const Json profile = client_profile();
  const Json before = profile;
  auto st = check_profile(profile);
  EXPECT_TRUE(st.ok()) << st.error().to_string();
  EXPECT_EQ(profile, before);
}

TEST(ProfilePolicy, AcceptsAStatisticsSectionWithoutController) {
  Json profile = client_profile();
  profile["experimental"]["clash_api"] = Json::object();
  EXPECT_TRUE(check_profile(profile).ok());
}

struct Refusal {
  const char* name;
  const char* pointer;  // where the offending value is put into the client's profile
  const char* value;    // JSON text
  const char* reason;   // expected after "profile rejected: "
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class ProfileRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(ProfileRefusal, RefusesWhatReachesTheHostBeyondTheTunnel) {
  const Refusal& r = GetParam();
  Json profile = client_profile();
  profile[Json::json_pointer(r.pointer)] = json::parse(r.value).value();
  auto st = check_profile(profile);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().to_string(), std::string("profile rejected: ") + r.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ProfileRefusal,
    testing::Values(
        Refusal{"log_output", "/log/output", R"("C:\\Windows\\x.log")",
                "log.output writes a host file"},
        Refusal{"cache_file", "/experimental/cache_file", R"({"enabled":true})",
                "experimental.cache_file writes a host file"},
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
        Refusal{"acme_data_directory", "/outbounds/0/tls/acme",
                R"({"domain":["x"],"data_directory":"/var/lib"})",
                "outbounds[0].tls.acme.data_directory names a host folder"},
        Refusal{"mixed_inbound", "/inbounds/1", R"({"type":"mixed","listen":"0.0.0.0"})",
                "inbounds[1] is not a tun inbound"},
        Refusal{"second_tun", "/inbounds/1", R"({"type":"tun","interface_name":"x"})",
                "inbounds holds more than the single tun inbound"},
        Refusal{"controller_on_all_addresses", "/experimental/clash_api/external_controller",
                R"("0.0.0.0:9090")", "experimental.clash_api.external_controller is not on 127.0.0.1"},
        Refusal{"controller_by_name", "/experimental/clash_api/external_controller",
                R"("localhost:9090")", "experimental.clash_api.external_controller is not on 127.0.0.1"},
        Refusal{"controller_without_secret", "/experimental/clash_api/secret", R"("")",
                "experimental.clash_api has no secret"},
        Refusal{"set_system_proxy", "/inbounds/0/set_system_proxy", "true",
                "inbounds[0].set_system_proxy changes the system proxy"},
        Refusal{"ntp_write_to_system", "/ntp", R"({"enabled":true,"write_to_system":true})",
                "ntp.write_to_system sets the host clock"},
        Refusal{"services", "/services", R"([{"type":"resolved"}])", "services are not allowed"},
        Refusal{"endpoints", "/endpoints", R"([{"type":"wireguard","tag":"wg"}])",
                "endpoints are not allowed"},
        Refusal{"v2ray_api", "/experimental/v2ray_api", R"({"listen":"127.0.0.1:8080"})",
                "experimental.v2ray_api opens a second listener"},
        Refusal{"geoip_path", "/route/geoip", R"({"path":"/etc/passwd"})",
                "route.geoip.path names a host file"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ProfilePolicy, RefusesAProfileWithoutSecretEvenWhenTheKeyIsAbsent) {
  Json profile = client_profile();
  profile["experimental"]["clash_api"].erase("secret");
  EXPECT_FALSE(check_profile(profile).ok());
}

}  // namespace
}  // namespace qor::agent::sandbox
