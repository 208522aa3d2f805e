// Where the engine executable is looked for, first hit wins:
//   1. the QOR_SINGBOX_EXE environment variable, when it names a regular file;
//   2. the engine beside the agent's own executable;
//   3. the packaged location: %ProgramFiles%\QOR\bin\sing-box.exe on Windows,
//      /usr/lib/qor/bin/sing-box on Linux (the folder our Linux packages install to).
// A directory never counts, so a variable naming a folder falls through to the rest.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "error.h"

namespace qor::agent::sandbox {

struct EngineSearch {
  std::optional<std::filesystem::path> env_value;  // QOR_SINGBOX_EXE when set
  std::vector<std::filesystem::path> candidates;   // in search order
};

using FileTest = std::function<bool(const std::filesystem::path&)>;

// The engine's file name on this platform ("sing-box.exe" or "sing-box").
const char* engine_file_name();

// The packaged install location(s) of this platform; none when unknown.
std::vector<std::filesystem::path> packaged_engine_locations();

// The search for this process: its environment and its own location.
EngineSearch default_engine_search();

// The first hit of `search` by `is_regular_file`; the not-found error lists what was
// searched.
Result<std::filesystem::path> locate_engine(const EngineSearch& search,
                                            const FileTest& is_regular_file);

// An existing regular file, symbolic links followed.
bool is_regular_file(const std::filesystem::path& path);

}  // namespace qor::agent::sandbox
