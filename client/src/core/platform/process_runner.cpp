#include "core/platform/process_runner.h"

#include <filesystem>

#include "child_process.h"

namespace qor::client::platform {

Result<ProcessOutput> runProcess(const std::string& program, const std::vector<std::string>& args) {
  process::SpawnOptions options;
  options.search_path = true;
  // In our own process group, like any tool a user starts: systemctl may ask for a
  // password on the terminal we were started from, which a background group could not
  // read. The tool still dies with the calling thread, which waits for it here.
  options.own_process_group = false;
  const std::filesystem::path exe(std::u8string(program.begin(), program.end()));
  auto child = process::ChildProcess::spawn(exe, args, options);
  if (!child) return std::move(child).error().context("start " + program);
  auto finished = process::run_to_end(*child);
  if (!finished) return std::move(finished).error().context("run " + program);
  const auto& status = finished->status;
  // A tool ended by a signal reports 128 + the signal number, as shells do.
  const auto code = status.kind == process::ExitStatus::Kind::signalled ? 128 + status.code : status.code;
  return ProcessOutput{static_cast<int>(code), std::move(finished->out), std::move(finished->err)};
}

}  // namespace qor::client::platform
