// The update job (`run_update`): download, verify, unpack, stage the updater, write the
// breadcrumb, start the updater. Runs on a worker thread of its own (update_service.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

#include "error.h"
#include "json_util.h"
#include "update/request_check.h"
#include "update/update_settings.h"
#include "update/update_status.h"

namespace qor::agent::update {

// The folders of one job, from the data folder and the job's number.
struct UpdatePaths {
  std::filesystem::path update_dir;      // {data folder}/update
  std::filesystem::path staging_dir;     // {update folder}/staging-{job}
  std::filesystem::path staged_updater;  // {update folder}/{kUpdaterName}
  std::filesystem::path breadcrumb;      // {update folder}/breadcrumb.json

  // Each job stages into a folder of its own, so a job that was overridden can never
  // leave its files among its successor's.
  static UpdatePaths under(const std::filesystem::path& data_dir, std::uint64_t job);
};

// The client executable of an install folder ({install folder}/{kClientName}).
std::filesystem::path client_executable(const std::filesystem::path& install_dir);

// The hand-off file's text: the five keys in their fixed order, two-space indentation;
// the version is the one the package's release record names.
std::string breadcrumb_text(const std::filesystem::path& staging_dir, const std::filesystem::path& install_dir,
                            const std::string& version);

struct JobContext {
  const UpdateSettings& settings;
  std::filesystem::path data_dir;
  // Publishes the job's phase (only while this job is the current one).
  std::function<void(UpdateStatus)> report;
  // Requested when a newer job overrides this one: the job ends at its next check (during
  // the download, and before each entry it unpacks).
  std::stop_token stop;
  std::uint64_t job = 0;  // the job's number in this agent process
};

// Every step; the first failure ends the job with its text and cause.
Status run_update(const UpdateRequest& request, const JobContext& context);

}  // namespace qor::agent::update
