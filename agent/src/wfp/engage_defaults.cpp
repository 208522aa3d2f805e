#include "wfp/engage_defaults.h"

#include <fstream>
#include <sstream>

namespace qor::agent::wfp {

std::optional<std::string> tun_alias_from_profile(const json::Json& profile) {
  if (!profile.is_object()) return std::nullopt;
  auto inbounds = profile.find("inbounds");
  if (inbounds == profile.end() || !inbounds->is_array()) return std::nullopt;
  for (const auto& inbound : *inbounds) {
    const std::string* type = json::get_string(inbound, "type");
    const std::string* name = json::get_string(inbound, "interface_name");
    if (type != nullptr && *type == "tun" && name != nullptr) return *name;
  }
  return std::nullopt;
}

std::optional<std::string> tun_alias_from_file(const std::filesystem::path& config_json) {
  std::ifstream in(config_json, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (!in.good() && !in.eof()) return std::nullopt;
  auto profile = json::parse(text.str());
  if (!profile) return std::nullopt;
  return tun_alias_from_profile(*profile);
}

}  // namespace qor::agent::wfp
