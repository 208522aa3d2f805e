// Copying one file onto another that may already exist: the updater's file swap and the
// agent's staged copy of the updater.
#pragma once

#include <filesystem>

#include "error.h"

namespace qor::files {

// `to` becomes a copy of `from`, created or replaced; POSIX keeps the permission bits,
// Windows the attributes. The error is the system's.
//
// Windows uses CopyFileW: std::filesystem::copy_file of the mingw runtime (GCC 12) cannot
// replace a file, since it compares the two files' inode numbers, which are always 0
// there, takes any two files of one drive for the same file and fails with "File exists".
Status copy_file_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace qor::files
