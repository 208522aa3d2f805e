#include <windows.h>

#include <array>
#include <filesystem>
#include <thread>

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

Result<std::string> readToEnd(process::PipeReader& pipe) {
  std::string text;
  std::array<char, 16384> buffer{};
  for (;;) {
    auto got = pipe.read(buffer.data(), buffer.size());
    if (!got.ok()) return std::move(got).error().context("read scan output");
    if (*got == 0) return text;
    text.append(buffer.data(), *got);
  }
}

// Runs the script and returns its standard output (UTF-8), once PowerShell has ended.
Result<std::string> runInstalledAppsScan() {
  auto exe = powerShellPath();
  if (!exe.ok()) return std::move(exe).error().context("locate powershell");
  auto child = process::ChildProcess::spawn(*exe, installedAppsScanArguments());
  if (!child.ok()) return std::move(child).error().context("start powershell");
  (void)child->bind_to_job();  // best effort: the scan should not outlive the client

  auto out = child->take_stdout();
  auto err = child->take_stderr();
  // Standard error is drained beside standard output so neither pipe can fill up and
  // stall the script; its text is not used.
  std::thread drain([&err] {
    if (err) (void)readToEnd(*err);
  });
  auto text = out ? readToEnd(*out) : Result<std::string>(std::string());
  drain.join();
  auto status = child->wait();
  if (!status.ok()) return std::move(status).error().context("wait for powershell");
  return text;
}

}  // namespace

AppScan scanInstalledApps() {
  auto output = runInstalledAppsScan();
  // The scan renders the icons itself, as Base64 PNG.
  return {output.ok() ? decodeScanOutput(*output) : std::vector<AppCandidate>{}, IconForm::base64Png};
}

}  // namespace qor::client::platform
