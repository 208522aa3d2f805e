#include "sandbox/profile_policy.h"

#include <string_view>

namespace qor::agent::sandbox {
namespace {

using json::Json;

Error rejected(const std::string& what) { return Error("profile rejected: " + what); }

std::string join(const std::string& where, std::string_view key) {
  return where.empty() ? std::string(key) : where + "." + std::string(key);
}

bool truthy(const Json& value) { return !(value.is_null() || (value.is_boolean() && !value)); }

// Keys that are refused wherever they appear, because every engine section that has
// them points the engine at the host: `*_path` (TLS certificates and keys, ECH keys,
// SSH keys, the tor executable), `data_directory` (tor, ACME) and `set_system_proxy`.
Status check_keys_everywhere(const Json& value, const std::string& where) {
  if (value.is_array()) {
    std::size_t index = 0;
    for (const Json& element : value) {
      auto st = check_keys_everywhere(element, where + "[" + std::to_string(index++) + "]");
      if (!st) return st;
    }
    return {};
  }
  if (!value.is_object()) return {};
  for (const auto& [key, member] : value.items()) {
    std::string at = join(where, key);
    if (key.size() > 5 && key.ends_with("_path")) return rejected(at + " names a host file");
    if (key == "data_directory") return rejected(at + " names a host folder");
    if (key == "set_system_proxy" && truthy(member)) {
      return rejected(at + " changes the system proxy");
    }
    auto st = check_keys_everywhere(member, at);
    if (!st) return st;
  }
  return {};
}

// Exactly one inbound, the tun: any other inbound is a listener on the host.
Status check_inbounds(const Json& profile) {
  auto it = profile.find("inbounds");
  if (it == profile.end() || it->is_null()) return {};
  if (!it->is_array()) return rejected("inbounds is not a list");
  std::size_t index = 0;
  for (const Json& inbound : *it) {
    const std::string* type = json::get_string(inbound, "type");
    if (type == nullptr || *type != "tun") {
      return rejected("inbounds[" + std::to_string(index) + "] is not a tun inbound");
    }
    ++index;
  }
  if (index > 1) return rejected("inbounds holds more than the single tun inbound");
  return {};
}

// The statistics endpoint is the one listener allowed, and only for local callers that
// know its secret.
Status check_clash_api(const Json& clash) {
  for (const char* key : {"external_ui", "external_ui_download_url",
                          "external_ui_download_detour"}) {
    if (clash.contains(key)) {
      return rejected(std::string("experimental.clash_api.") + key + " writes host files");
    }
  }
  auto controller = clash.find("external_controller");
  if (controller == clash.end() || (controller->is_string() && controller->get_ref<const std::string&>().empty())) {
    return {};  // no controller, no listener
  }
  const std::string* address = json::get_string(clash, "external_controller");
  if (address == nullptr || !address->starts_with("127.0.0.1:") || address->size() == 10) {
    return rejected("experimental.clash_api.external_controller is not on 127.0.0.1");
  }
  const std::string* secret = json::get_string(clash, "secret");
  if (secret == nullptr || secret->empty()) {
    return rejected("experimental.clash_api has no secret");
  }
  return {};
}

Status check_experimental(const Json& profile) {
  const Json* experimental = json::get_object(profile, "experimental");
  if (experimental == nullptr) return {};
  if (experimental->contains("cache_file")) {
    return rejected("experimental.cache_file writes a host file");
  }
  if (experimental->contains("v2ray_api")) {
    return rejected("experimental.v2ray_api opens a second listener");
  }
  if (const Json* clash = json::get_object(*experimental, "clash_api")) {
    return check_clash_api(*clash);
  }
  return {};
}

Status check_route(const Json& profile) {
  const Json* route = json::get_object(profile, "route");
  if (route == nullptr) return {};
  auto sets = route->find("rule_set");
  if (sets != route->end() && sets->is_array()) {
    std::size_t index = 0;
    for (const Json& set : *sets) {
      const std::string* type = json::get_string(set, "type");
      if (type != nullptr && *type == "local") {
        return rejected("route.rule_set[" + std::to_string(index) + "] reads a host file");
      }
      ++index;
    }
  }
  for (const char* db : {"geoip", "geosite"}) {
    const Json* section = json::get_object(*route, db);
    if (section != nullptr && section->contains("path")) {
      return rejected(std::string("route.") + db + ".path names a host file");
    }
  }
  return {};
}

}  // namespace

Status check_profile(const Json& profile) {
  if (!profile.is_object()) return {};  // nothing in it can name the host; the engine refuses it
  for (const char* section : {"services", "endpoints"}) {
    if (profile.contains(section)) return rejected(std::string(section) + " are not allowed");
  }
  if (const Json* log = json::get_object(profile, "log"); log && log->contains("output")) {
    return rejected("log.output writes a host file");
  }
  if (const Json* ntp = json::get_object(profile, "ntp")) {
    auto write = ntp->find("write_to_system");
    if (write != ntp->end() && truthy(*write)) return rejected("ntp.write_to_system sets the host clock");
  }
  for (auto* check : {check_inbounds, check_experimental, check_route}) {
    auto st = check(profile);
    if (!st) return st;
  }
  return check_keys_everywhere(profile, "");
}

}  // namespace qor::agent::sandbox
