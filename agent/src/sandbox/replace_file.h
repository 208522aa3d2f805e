// Moves `from` onto `to`, replacing `to` in one step, so readers of `to` see either the
// old or the new file, never a partial one.
#pragma once

#include <filesystem>

#include "error.h"

namespace qor::agent::sandbox {

Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace qor::agent::sandbox
