// The engine's files in the agent's runtime folder, and the profile's identity.
#pragma once

#include <filesystem>
#include <string>

#include "error.h"
#include "json_util.h"

namespace qor::agent::sandbox {

// Creates `runtime_dir` as the agent's private folder (the profile holds server
// credentials and the statistics secret) and writes `profile` to config.json there,
// indented by two spaces with keys in ascending byte order, through config.json.tmp and
// a replacing rename (the shared atomic write), so a reader never sees a partial file and
// nothing planted in the folder can redirect the write. Returns the config.json path.
Result<std::filesystem::path> write_config(const std::filesystem::path& runtime_dir,
                                           const json::Json& profile);

// Lowercase hex SHA-256 of the compact form (no white space, keys in ascending byte
// order), so the same profile hashes the same whatever order its keys arrived in.
Result<std::string> profile_hash(const json::Json& profile);

}  // namespace qor::agent::sandbox
