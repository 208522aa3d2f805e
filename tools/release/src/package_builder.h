// Packs a release folder into the ZIP the agent unpacks. Each entry records its Unix
// permission bits (external attributes, "made by" Unix), so the agent can keep the
// executable bit of the programs it installs. Folders get entries of their own, so an
// empty one survives. Entries are named relative to the folder with "/" and come in
// sorted order, so the same folder always packs the same way. A symbolic link is
// refused: the agent never creates links, and a release has no use for one. The first
// entry is the release record, `release.json`, written from `record`; a folder that
// holds a file of that name at its root is refused, so the package never names two.
#pragma once

#include <filesystem>

#include "error.h"
#include "release_record.h"

namespace qor::release {

// The answer is how many files (not folders) went in, the record included.
Result<int> pack_folder(const std::filesystem::path& folder, const ReleaseRecord& record,
                        const std::filesystem::path& out_zip);

}  // namespace qor::release
