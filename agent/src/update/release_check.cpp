#include "update/release_check.h"

#include <string>

#include "version_order.h"

namespace qor::agent::update {

Result<ReleaseRecord> check_release(const PackageArchive& package, std::string_view requested_version,
                                    const InstalledRelease& installed) {
  const std::string name(kReleaseRecordName);
  auto text = package.read_entry(name, kReleaseRecordLimit);
  if (!text) return std::move(text).error().context("release record unreadable");
  if (!*text) return Error("release record missing: " + name);
  auto record = parse_release_record(**text);
  if (!record) return std::move(record).error().context("release record unreadable");
  if (record->product != kReleaseProduct) {
    return Error("package is for product " + record->product + ", not " + std::string(kReleaseProduct));
  }
  if (record->platform != installed.platform) {
    return Error("package is for platform " + record->platform + ", not " + std::string(installed.platform));
  }
  if (!is_newer_version(record->version, installed.version)) {
    return Error("release " + record->version + " is not newer than the installed " + std::string(installed.version));
  }
  if (record->version != requested_version) {
    return Error("release record version " + record->version + " differs from the requested " +
                 std::string(requested_version));
  }
  return record;
}

}  // namespace qor::agent::update
