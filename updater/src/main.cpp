// qor-updater {breadcrumb path}: applies the release the agent staged, then restarts
// the service and the client. Started detached by the agent; it talks only to its log
// and always exits with 0, so nothing waits on its outcome but the log.
#include "arguments.h"
#include "data_dir.h"
#include "updater.h"

int main(int argc, char** argv) {
  using namespace qor::updater;
  const UpdateLog log(log_file_in(data_dir()));
  auto args = program_arguments(argc, argv);
  if (!args) {
    log.line("FATAL: " + args.error().to_string());
    return 0;
  }
  auto services = make_system_service_manager();
  auto killer = make_system_process_killer();
  auto relauncher = make_system_relauncher();
  SystemFileCopier copier;
  SystemClock clock;
  Updater updater(UpdaterParts{*services, *killer, copier, *relauncher, clock, log, install_layout(), Timings{}});
  updater.run(*args);
  return 0;
}
