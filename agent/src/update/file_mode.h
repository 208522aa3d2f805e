// Carrying a file's archived Unix permission bits over to the extracted file.
#pragma once

#include <cstdint>
#include <filesystem>

#include "error.h"

namespace qor::agent::update {

// Linux: the read and execute bits of `unix_mode` (and the owner's write bit) on
// `file`; set-id bits and write access for group and others are never carried over,
// since the staged files later run with full rights. Windows: nothing to do.
Status apply_archived_mode(const std::filesystem::path& file, std::uint32_t unix_mode);

}  // namespace qor::agent::update
