#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "child_process.h"
#include "update/systemd_scope.h"
#include "update/updater_launch.h"

namespace qor::agent::update {

namespace {

constexpr const char* kSystemdRun = "/usr/bin/systemd-run";

std::string read_text(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool under_systemd() {
  const char* id = std::getenv("INVOCATION_ID");
  std::error_code ec;
  const bool booted = std::filesystem::is_directory("/run/systemd/system", ec);
  return runs_under_systemd(id != nullptr ? std::optional<std::string_view>(id) : std::nullopt, booted,
                            read_text("/proc/self/cgroup"));
}

Result<std::filesystem::path> temp_folder() {
  std::error_code ec;
  auto temp = std::filesystem::temp_directory_path(ec);
  if (ec) return Error(ec.message()).context("system temporary folder");
  return temp;
}

}  // namespace

// Stopping a systemd service kills every process of its control group, the updater
// included if it were started as our child: a transient unit of its own keeps it alive.
std::optional<Status> start_outside_service_group(const std::filesystem::path& updater,
                                                  const std::filesystem::path& breadcrumb) {
  if (!under_systemd()) return std::nullopt;
  auto temp = temp_folder();
  if (!temp) return Status(std::move(temp).error());
  static std::atomic<unsigned> serial{0};
  const std::string unit = "qor-updater-" + std::to_string(process::current_process_id()) + "-" +
                           std::to_string(serial++);
  // "exec" makes systemd-run wait until the updater has been executed, so a program
  // that cannot start is reported here rather than only in the journal. KillMode=process:
  // the client the updater relaunches lives in this unit's group and must outlive the
  // updater's exit.
  auto child = process::ChildProcess::spawn(
      kSystemdRun, {"--unit=" + unit, "--collect", "--quiet", "--service-type=exec", "--property=KillMode=process",
                    "--working-directory=" + temp->string(), "--", updater.string(), breadcrumb.string()});
  if (!child) return Status(std::move(child).error());
  auto run = process::run_to_end(*child);
  if (!run) return Status(std::move(run).error().context("systemd-run"));
  if (run->status.kind != process::ExitStatus::Kind::exited || run->status.code != 0) {
    std::string detail = run->err;
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
    return Status(Error(detail.empty() ? "exit status " + std::to_string(run->status.code) : detail)
                      .context("systemd-run"));
  }
  return Status{};
}

Status start_detached(const std::filesystem::path& updater, const std::filesystem::path& breadcrumb) {
  auto temp = temp_folder();
  if (!temp) return std::move(temp).error();
  process::DetachedOptions options;
  options.working_dir = *temp;
  auto started = process::spawn_detached(updater, {breadcrumb.string()}, options);
  if (!started) return Status(std::move(started).error());
  return Status{};
}

}  // namespace qor::agent::update
