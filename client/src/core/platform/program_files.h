// How this system names and keeps the client's program files: executable names, and the
// private folder where a run profile waits for the engine.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "error.h"

namespace qor::client::platform {

// The executable file of `program`: "sing-box.exe" on Windows, "sing-box" on Linux.
std::string executableName(std::string_view program);

// Creates `folder` if needed and makes sure only this user can reach into it. On Linux
// the temporary folder is shared by every user: a folder another user made there first
// (or a link planted in its place) would let them swap a file before the engine reads
// it, so such a folder is refused. On Windows the temporary folder is the user's own.
Status ensurePrivateFolder(const std::filesystem::path& folder);

}  // namespace qor::client::platform
