// A small file that only the current user can read back, for credentials. On Windows
// the content is sealed with the Data Protection API (user scope), so a copy of the file
// is useless on another account or machine. On Linux it is created with mode 0600 from
// the first byte and its mode is reset to 0600 on every write.
//
// Writes go to a temporary file beside the target that is then moved over it, so a
// crash leaves either the old content or the new, never a mix.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"

namespace qor::client::platform {

// The plaintext, or nothing when the file does not exist.
Result<std::optional<std::string>> readProtectedFile(const std::filesystem::path& file);
Status writeProtectedFile(const std::filesystem::path& file, std::string_view plaintext);

}  // namespace qor::client::platform
