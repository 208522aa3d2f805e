#include "child_process.h"
#include "update/updater_launch.h"

namespace qor::agent::update {

namespace {

Status start(const std::filesystem::path& updater, const std::filesystem::path& breadcrumb, bool breakaway) {
  std::error_code ec;
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) return Error(ec.message()).context("system temporary folder");
  process::DetachedOptions options;
  options.working_dir = temp;
  options.breakaway_from_job = breakaway;
  auto started = process::spawn_detached(updater, {breadcrumb.string()}, options);
  if (!started) return Status(std::move(started).error());
  return Status{};
}

}  // namespace

// The service control manager ends a stopped service's job, and the updater stops this
// service: it must leave the job first.
std::optional<Status> start_outside_service_group(const std::filesystem::path& updater,
                                                  const std::filesystem::path& breadcrumb) {
  return start(updater, breadcrumb, true);
}

Status start_detached(const std::filesystem::path& updater, const std::filesystem::path& breadcrumb) {
  return start(updater, breadcrumb, false);
}

}  // namespace qor::agent::update
