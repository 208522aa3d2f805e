// The update job (`run_update`): download, verify, unpack, stage the updater, write the
// breadcrumb, start the updater. Runs on a worker thread of its own (update_service.h).
#pragma once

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

// The folders of one job, from the data folder and the running executable.
struct UpdatePaths {
  std::filesystem::path update_dir;      // {data folder}/update
  std::filesystem::path staging_dir;     // {update folder}/staging
  std::filesystem::path staged_updater;  // {update folder}/{kUpdaterName}
  std::filesystem::path breadcrumb;      // {update folder}/breadcrumb.json

  static UpdatePaths under(const std::filesystem::path& data_dir);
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
  std::stop_token stop;
};

// Every step; the first failure ends the job with its text and cause.
Status run_update(const UpdateRequest& request, const JobContext& context);

}  // namespace qor::agent::update
