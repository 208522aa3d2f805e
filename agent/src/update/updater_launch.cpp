/*
 * Starts the updater with the platform's group-leaving start first, falling back to the plain
 * detached start.
 */
#include "update/updater_launch.h"

#include <string>

#include "service/log.h"

namespace qor::agent::update {

namespace {
constexpr log::Logger kLog{"qor_agent::update"};
}  // namespace

Status spawn_updater(const std::filesystem::path& updater, const std::filesystem::path& breadcrumb) {
  // nullopt goes straight to the plain start with no warning; a failed status is logged, then
  // retried.
  if (auto outside = start_outside_service_group(updater, breadcrumb)) {
    if (*outside) return {};
    kLog.warn("spawn updater with breakaway failed: {}; retrying without", outside->error().to_string());
  }
  return start_detached(updater, breadcrumb).context(std::string("spawn ") + kUpdaterName);
}

}  // namespace qor::agent::update
