// One pass of the updater: read the breadcrumb, check the staged tree holds this
// platform's agent and client (before anything is stopped), stop the service, end the programs,
// swap the staged release in (undoing it when a file stays unwritable), start the
// service, relaunch the client, clean up. Every outside effect goes through the parts
// it is given, so the whole pass runs in tests against a folder with fakes.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "breadcrumb.h"
#include "clock.h"
#include "error.h"
#include "file_swap.h"
#include "install_layout.h"
#include "process_killer.h"
#include "relaunch.h"
#include "service_manager.h"
#include "update_log.h"

namespace qor::updater {

struct Timings {
  std::chrono::milliseconds service_poll{500};
  std::chrono::milliseconds service_stop_limit{20000};  // waiting longer than this gives up
  std::chrono::milliseconds after_kill{800};  // for the killed programs' files to close
  RetryPolicy copy_retry;
};

struct UpdaterParts {
  ServiceManager& services;
  ProcessKiller& killer;
  FileCopier& copier;
  Relauncher& relauncher;
  Clock& clock;
  const UpdateLog& log;
  InstallLayout layout;
  Timings timings;
};

class Updater {
 public:
  explicit Updater(UpdaterParts parts) : p_(std::move(parts)) {}

  // The whole run for the program's arguments (without the program name); everything,
  // failures included, ends up in the log.
  void run(const std::vector<std::string>& args);

 private:
  Status update(const std::filesystem::path& breadcrumb_path);
  void stop_service(const Breadcrumb& crumb);
  void kill_programs();
  Status check_staging(const Breadcrumb& crumb);
  void start_service_and_client(const Breadcrumb& crumb);

  UpdaterParts p_;
};

// {update folder}/rollback, beside the staging folder: where replaced files wait until
// the swap has succeeded.
std::filesystem::path rollback_dir_for(const std::filesystem::path& staging_dir);

}  // namespace qor::updater
