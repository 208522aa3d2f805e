// Where an engage request without an interface alias takes it from: the run profile the
// engine supervisor wrote last ("{data}/runtime/config.json").
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "json_util.h"

namespace qor::agent::wfp {

// The `interface_name` of the first element of `inbounds` that is an object of type
// "tun" with a text `interface_name`; none otherwise.
std::optional<std::string> tun_alias_from_profile(const json::Json& profile);

// The same, read from the file; none when it cannot be read or parsed.
std::optional<std::string> tun_alias_from_file(const std::filesystem::path& config_json);

}  // namespace qor::agent::wfp
