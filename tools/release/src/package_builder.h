// Packs a release folder into the ZIP the agent unpacks. Each entry records its Unix
// permission bits (external attributes, "made by" Unix), so the agent can keep the
// executable bit of the programs it installs. Folders get entries of their own, so an
// empty one survives. Entries are named relative to the folder with "/" and come in
// sorted order, so the same folder always packs the same way. A symbolic link is
// refused: the agent never creates links, and a release has no use for one.
#pragma once

#include <filesystem>

#include "error.h"

namespace qor::release {

// The answer is how many files (not folders) went in.
Result<int> pack_folder(const std::filesystem::path& folder, const std::filesystem::path& out_zip);

}  // namespace qor::release
