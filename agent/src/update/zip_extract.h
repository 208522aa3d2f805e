// Unpacks a verified package (a ZIP held in memory) into the staging folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"

namespace qor::agent::update {

// The path an entry name stands for under `staging`, or nullopt when the name must not
// be extracted: absolute, with a drive or root prefix, containing a NUL character or a colon, or
// with ".." parts that would leave the staging folder. Both "/" and "\" separate parts.
std::optional<std::filesystem::path> contained_entry_path(const std::filesystem::path& staging,
                                                          std::string_view name);

// Every entry in archive order. An unsafe name is skipped with the WARN "skipping unsafe
// zip entry: {name}"; a name ending in "/" or "\" is a folder. An entry the archive marks
// as a symbolic link becomes a plain file holding the link's text, never a link. Where
// the archive records Unix permission bits, the file keeps its read and execute bits
// (Linux). Failures: "open zip", "zip entry", "mkdir for zip entry", "create {path}",
// "write zip entry", with the cause.
Status extract_package(std::string_view package, const std::filesystem::path& staging);

}  // namespace qor::agent::update
