/*
 * Spawns the program, runs it to its end and returns its standard output. A failed run is tagged
 * with the program's path; a failed spawn is not.
 */
#include "system_command.h"

#include "child_process.h"
#include "utf8_path.h"

namespace qor::updater {

Result<std::string> run_system_command(const std::filesystem::path& program,
                                       const std::vector<std::string>& args) {
  auto child = process::ChildProcess::spawn(program, args);
  if (!child) return std::move(child).error();
  auto run = process::run_to_end(*child);
  if (!run) return std::move(run).error().context("run " + path_text(program));
  return std::move(run->out);
}

}  // namespace qor::updater
