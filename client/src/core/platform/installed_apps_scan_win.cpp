#include <windows.h>

#include <array>
#include <filesystem>

#include "child_process.h"
#include "core/platform/installed_apps_scan.h"

namespace qor::client::platform {
namespace {

// PowerShell by its full path under the system folder: a search of PATH could pick up
// a planted powershell.exe from the current or a user-writable folder.
Result<std::filesystem::path> powerShellPath() {
  std::array<wchar_t, MAX_PATH> system{};
  const UINT length = ::GetSystemDirectoryW(system.data(), static_cast<UINT>(system.size()));
  if (length == 0 || length >= system.size()) return Error("GetSystemDirectoryW failed");
  return std::filesystem::path(std::wstring(system.data(), length)) / L"WindowsPowerShell" /
         L"v1.0" / L"powershell.exe";
}

Result<std::string> runInstalledAppsScan() {
  auto exe = powerShellPath();
  if (!exe.ok()) return std::move(exe).error().context("locate powershell");
  // In a kill-on-close job (best effort): the scan should not outlive the client.
  process::SpawnOptions options;
  options.kill_on_close_job = true;
  auto child = process::ChildProcess::spawn(*exe, installedAppsScanArguments(), options);
  if (!child.ok()) return std::move(child).error().context("start powershell");
  // Standard error is drained beside standard output so neither pipe can fill up and
  // stall the script; its text is not used.
  auto finished = process::run_to_end(*child);
  if (!finished.ok()) return std::move(finished).error().context("run powershell");
  return std::move(finished->out);
}

}  // namespace

AppScan scanInstalledApps() {
  auto output = runInstalledAppsScan();
  // The scan renders the icons itself, as Base64 PNG.
  return {output.ok() ? decodeScanOutput(*output) : std::vector<AppCandidate>{}, IconForm::base64Png};
}

}  // namespace qor::client::platform
