// Which release a verified package holds, and whether this agent may install it. The
// signature proves who made the package; the release record inside it says what it is,
// and only that (not the caller's "version") decides: the product and platform must be
// this agent's, the version newer than the installed release and the one requested.
#pragma once

#include <string_view>

#include "error.h"
#include "release_record.h"
#include "update/zip_extract.h"

namespace qor::agent::update {

// Largest release record read from a package; a real one is well under 200 bytes.
inline constexpr std::size_t kReleaseRecordLimit = 64 * 1024;

struct InstalledRelease {
  std::string_view platform;  // "linux" or "windows"
  std::string_view version;   // the release this agent belongs to
};

// The record of `package` (verified and opened) when the release may be installed.
// Failures, in this order: "release record missing: release.json", "release record
// unreadable: {cause}", "package is for product {p}, not qor", "package is for platform
// {p}, not {ours}", "release {v} is not newer than the installed {installed}", "release
// record version {v} differs from the requested {requested}".
Result<ReleaseRecord> check_release(const PackageArchive& package, std::string_view requested_version,
                                    const InstalledRelease& installed);

}  // namespace qor::agent::update
