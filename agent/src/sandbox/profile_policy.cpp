#include "sandbox/profile_policy.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <span>
#include <vector>

#include "sandbox/key_folding.h"
#include "sandbox/net_interfaces.h"

namespace qor::agent::sandbox {
namespace {

using json::Json;

Error rejected(const std::string& what) { return Error("profile rejected: " + what); }

std::string member_path(const std::string& where, std::string_view key) {
  return where.empty() ? std::string(key) : where + "." + std::string(key);
}

std::string element_path(const std::string& where, std::size_t index) {
  return where + "[" + std::to_string(index) + "]";
}

bool truthy(const Json& value) { return !(value.is_null() || (value.is_boolean() && !value)); }

// The member of `object` whose key folds to `name` (at most one: the walk refuses keys
// that fold alike), with the key as spelled; nullptr when there is none.
const Json* find_folded(const Json& object, std::string_view name, std::string* spelled = nullptr) {
  if (!object.is_object()) return nullptr;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (fold_key(it.key()) != name) continue;
    if (spelled != nullptr) *spelled = it.key();
    return &*it;
  }
  return nullptr;
}

// ---- Rules for every object, wherever it sits ----

// Two keys the engine reads as one: which of them wins is the engine's business, so a
// guard that checked either one would be guessing.
Status check_collisions(const Json& object, const std::string& where) {
  std::map<std::string, std::string> seen;  // folded key -> key as spelled
  for (auto it = object.begin(); it != object.end(); ++it) {
    auto [entry, fresh] = seen.emplace(fold_key(it.key()), it.key());
    if (!fresh) {
      return rejected(member_path(where, entry->second) + " and " + it.key() +
                      " are one key to the engine");
    }
  }
  return {};
}

bool is_under_dns(const std::string& where) {
  return where == "dns" || where.starts_with("dns.") || where.starts_with("dns[");
}

// Keys refused wherever they appear, because every engine section that has them points
// the engine at the host: `*_path` (TLS certificates and keys, ECH keys, SSH keys, the
// tor executable), `data_directory` (tor, ACME) and `set_system_proxy`. In the DNS
// section a plain `path` names a file too (the hosts-file server of newer engines); the
// top level is matched exactly, so "dns" is the only spelling that gets this far.
Status check_host_keys(const Json& object, const std::string& where) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string folded = fold_key(it.key());
    const std::string at = member_path(where, it.key());
    if (folded.size() > 5 && folded.ends_with("_path")) return rejected(at + " names a host file");
    if (folded == "path" && is_under_dns(where)) return rejected(at + " names a host file");
    if (folded == "data_directory") return rejected(at + " names a host folder");
    if (folded == "set_system_proxy" && truthy(*it)) return rejected(at + " changes the system proxy");
  }
  return {};
}

// Depth-first over the whole document without recursion, so no profile can exhaust the
// agent's stack; nesting deeper than a parsed document may have is refused outright.
Status check_every_object(const Json& profile) {
  struct Frame {
    const Json* node;
    Json::const_iterator next;
    std::size_t index;  // of `next`, for arrays
    std::string path;
  };
  std::vector<Frame> stack;
  auto enter = [&stack](const Json& node, std::string path) -> Status {
    if (!node.is_structured()) return {};
    if (stack.size() >= json::kMaxDepth) {
      return rejected(path + " is nested deeper than " + std::to_string(json::kMaxDepth) + " levels");
    }
    if (node.is_object()) {
      if (auto st = check_collisions(node, path); !st) return st;
      if (auto st = check_host_keys(node, path); !st) return st;
    }
    stack.push_back({&node, node.begin(), 0, std::move(path)});
    return {};
  };
  if (auto st = enter(profile, ""); !st) return st;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.node->end()) {
      stack.pop_back();
      continue;
    }
    const auto child = top.next++;
    std::string path = top.node->is_object() ? member_path(top.path, child.key())
                                             : element_path(top.path, top.index++);
    if (auto st = enter(*child, std::move(path)); !st) return st;  // `top` may dangle now
  }
  return {};
}

// ---- The sections our client writes: only its keys, spelled as it spells them ----

struct Reason {
  std::string_view key;  // folded
  std::string_view why;
};

struct OurSection {
  std::span<const std::string_view> keys;
  std::span<const Reason> reasons;  // for the refused keys worth naming
};

constexpr std::string_view kTopKeys[] = {"dns", "experimental", "inbounds", "log", "outbounds", "route"};
constexpr Reason kTopReasons[] = {{"services", "are not allowed"},
                                  {"endpoints", "are not allowed"},
                                  {"ntp", "can set the host clock"}};
constexpr std::string_view kTunKeys[] = {
    "type", "tag", "interface_name", "mtu", "address", "auto_route", "strict_route", "stack",
    "sniff", "endpoint_independent_nat", "route_exclude_address"};
constexpr std::string_view kLogKeys[] = {"disabled", "level", "timestamp"};
constexpr Reason kLogReasons[] = {{"output", "writes a host file"}};
constexpr std::string_view kExperimentalKeys[] = {"clash_api"};
constexpr Reason kExperimentalReasons[] = {{"cache_file", "writes a host file"},
                                           {"v2ray_api", "opens a second listener"},
                                           {"debug", "opens a profiling listener"}};
constexpr std::string_view kClashKeys[] = {"external_controller", "secret"};
constexpr Reason kClashReasons[] = {{"external_ui", "writes host files"},
                                    {"external_ui_download_url", "writes host files"},
                                    {"external_ui_download_detour", "writes host files"}};

Status check_members(const Json& object, const std::string& where, const OurSection& section) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string& key = it.key();
    if (std::ranges::find(section.keys, key) != section.keys.end()) continue;
    const std::string folded = fold_key(key);
    const std::string at = member_path(where, key);
    for (const Reason& reason : section.reasons) {
      if (folded == reason.key) return rejected(at + " " + std::string(reason.why));
    }
    // Our keys are lower-case ASCII, so each is its own folded form.
    if (std::ranges::find(section.keys, folded) != section.keys.end()) {
      return rejected(at + " is not allowed (the engine would read it as " + folded + ")");
    }
    return rejected(at + " is not allowed");
  }
  return {};
}

// An optional section of ours: absent is fine, anything but an object is not.
Result<const Json*> our_object(const Json& parent, const std::string& where, std::string_view key) {
  auto it = parent.find(key);
  if (it == parent.end()) return static_cast<const Json*>(nullptr);
  if (!it->is_object()) return rejected(member_path(where, key) + " is not an object");
  return &*it;
}

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The tunnel's name decides what the kill-switch lets through (check_tunnel_name).
Status check_interface_name(const Json& tun) {
  auto it = tun.find("interface_name");
  if (it == tun.end()) return {};  // the engine names the tunnel itself
  const std::string at = "inbounds[0].interface_name";
  if (!it->is_string()) return rejected(at + " is not a text");
  const auto& name = it->get_ref<const std::string&>();
  if (name.empty() || name.find('\0') != std::string::npos) return rejected(at + " is not a usable name");
  if (Status st = check_tunnel_name(name); !st) return rejected(at + " " + st.error().to_string());
  return {};
}

// Exactly one inbound, the tun: any other inbound is a listener on the host.
Status check_inbounds(const Json& profile) {
  auto it = profile.find("inbounds");
  if (it == profile.end() || it->is_null()) return rejected("the profile has no tun inbound");
  if (!it->is_array()) return rejected("inbounds is not a list");
  std::size_t count = 0;
  for (const Json& inbound : *it) {
    const std::string* type = json::get_string(inbound, "type");
    if (type == nullptr || *type != "tun") {
      return rejected(element_path("inbounds", count) + " is not a tun inbound");
    }
    ++count;
  }
  if (count == 0) return rejected("the profile has no tun inbound");
  if (count > 1) return rejected("inbounds holds more than the single tun inbound");
  const Json& tun = it->front();
  if (auto st = check_members(tun, "inbounds[0]", {kTunKeys, {}}); !st) return st;
  return check_interface_name(tun);
}

// The statistics endpoint is the one listener allowed, and only for local callers that
// know its secret, on a port an unprivileged program could have opened anyway.
Status check_controller(const Json& clash) {
  const std::string at = "experimental.clash_api.external_controller";
  auto controller = clash.find("external_controller");
  if (controller == clash.end() ||
      (controller->is_string() && controller->get_ref<const std::string&>().empty())) {
    return {};  // no controller, no listener
  }
  constexpr std::string_view kHost = "127.0.0.1:";
  const std::string* address = json::get_string(clash, "external_controller");
  if (address == nullptr || !address->starts_with(kHost)) return rejected(at + " is not on 127.0.0.1");
  // Digits only: the engine would also take a service name ("127.0.0.1:ssh").
  const std::string_view port_text = std::string_view(*address).substr(kHost.size());
  unsigned port = 0;
  const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (port_text.empty() || port_text.size() > 5 || ec != std::errc() ||
      end != port_text.data() + port_text.size()) {
    return rejected(at + " has no port number");
  }
  if (port < 1024 || port > 65535) {
    return rejected(at + " port " + std::to_string(port) + " is outside 1024-65535");
  }
  const std::string* secret = json::get_string(clash, "secret");
  if (secret == nullptr || secret->empty()) return rejected("experimental.clash_api has no secret");
  return {};
}

Status check_experimental(const Json& profile) {
  auto experimental = our_object(profile, "", "experimental");
  if (!experimental) return std::move(experimental).error();
  if (*experimental == nullptr) return {};
  if (auto st = check_members(**experimental, "experimental", {kExperimentalKeys, kExperimentalReasons}); !st) {
    return st;
  }
  auto clash = our_object(**experimental, "experimental", "clash_api");
  if (!clash) return std::move(clash).error();
  if (*clash == nullptr) return {};
  if (auto st = check_members(**clash, "experimental.clash_api", {kClashKeys, kClashReasons}); !st) return st;
  return check_controller(**clash);
}

Status check_log(const Json& profile) {
  auto log = our_object(profile, "", "log");
  if (!log) return std::move(log).error();
  if (*log == nullptr) return {};
  return check_members(**log, "log", {kLogKeys, kLogReasons});
}

// ---- The sections the server supplies: through, apart from what reaches the host ----

// Outbound types that start a program or read host files: tor runs the tor executable
// with its torrc and extra arguments.
constexpr std::string_view kHostOutboundTypes[] = {"tor"};

Status check_outbound_type(const Json& outbound, std::size_t index) {
  const Json* type = find_folded(outbound, "type");
  if (type == nullptr || !type->is_string()) return {};
  // The engine matches the type exactly; folding it too costs nothing and guesses less.
  const std::string folded = fold_key(type->get_ref<const std::string&>());
  if (std::ranges::find(kHostOutboundTypes, folded) == std::end(kHostOutboundTypes)) return {};
  return rejected(element_path("outbounds", index) + " is a " + folded +
                  " outbound, which starts a program and reads host files");
}

Status check_outbounds(const Json& profile) {
  auto it = profile.find("outbounds");
  if (it == profile.end() || !it->is_array()) return {};
  std::size_t index = 0;
  for (const Json& outbound : *it) {
    if (auto st = check_outbound_type(outbound, index++); !st) return st;
  }
  return {};
}

Status check_route(const Json& profile) {
  auto it = profile.find("route");
  if (it == profile.end() || !it->is_object()) return {};
  const Json& route = *it;
  std::string key;
  if (const Json* sets = find_folded(route, "rule_set", &key); sets != nullptr && sets->is_array()) {
    const std::string where = "route." + key;
    std::size_t index = 0;
    for (const Json& set : *sets) {
      const Json* type = find_folded(set, "type");
      if (type != nullptr && type->is_string() && fold_key(type->get_ref<const std::string&>()) == "local") {
        return rejected(element_path(where, index) + " reads a host file");
      }
      std::string path_key;
      if (find_folded(set, "path", &path_key) != nullptr) {
        return rejected(member_path(element_path(where, index), path_key) + " names a host file");
      }
      ++index;
    }
  }
  for (const char* db : {"geoip", "geosite"}) {
    const Json* section = find_folded(route, db, &key);
    std::string path_key;
    if (section != nullptr && find_folded(*section, "path", &path_key) != nullptr) {
      return rejected("route." + key + "." + path_key + " names a host file");
    }
  }
  return {};
}

}  // namespace

bool is_our_interface_name(std::string_view name) {
  constexpr std::string_view kBase = "qor-tun";
  if (name == kBase) return true;
  if (!name.starts_with(kBase) || name.size() != kBase.size() + 7 || name[kBase.size()] != '-') return false;
  return std::ranges::all_of(name.substr(kBase.size() + 1), is_lower_hex);
}

Status check_tunnel_name(const std::string& name) {
  if (is_our_interface_name(name)) return {};
  auto exists = interface_exists(name);
  if (!exists) return Error("cannot be checked: " + exists.error().to_string());
  if (*exists) return Error("names the existing interface " + name + ", which is not ours");
  return {};
}

Status check_profile(const Json& profile) {
  if (!profile.is_object()) return rejected("the profile is not an object");
  if (auto st = check_every_object(profile); !st) return st;
  if (auto st = check_members(profile, "", {kTopKeys, kTopReasons}); !st) return st;
  for (auto* check : {check_inbounds, check_log, check_experimental, check_outbounds, check_route}) {
    if (auto st = check(profile); !st) return st;
  }
  return {};
}

}  // namespace qor::agent::sandbox
