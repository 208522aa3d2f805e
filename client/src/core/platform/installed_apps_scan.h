// Finding the applications the split-tunnel picker offers. Each system finds them its
// own way: on Windows a PowerShell script walks the Start-menu shortcuts and prints
// them as JSON with their icons as Base64 PNG; on Linux the desktop entries of the XDG
// data folders name them with a theme icon or an icon file (desktop_entries.h). The
// script, its encoding and its output's decoding are portable and tested everywhere.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qor::client::platform {

// One application as the system lists it, before filtering.
struct AppCandidate {
  std::string id;     // the executable's file name
  std::string label;
  std::string icon;   // see IconForm
};

enum class IconForm {
  base64Png,    // the PNG bytes in Base64 (Windows)
  desktopIcon,  // a theme icon name or an absolute icon file (Linux)
};

struct AppScan {
  std::vector<AppCandidate> candidates;
  IconForm icons;
};

// Scans this computer. Never fails: any error gives no candidates. Blocks on file or
// process I/O; call it from a worker thread.
AppScan scanInstalledApps();

// The script. It prints compact JSON objects {"id","label","icon"}: a list, or a single
// object when there is exactly one application, or nothing when there is none.
std::string_view installedAppsScript();

// The form -EncodedCommand requires: the script as UTF-16LE, then Base64.
std::string encodePowerShellCommand(std::string_view utf8Script);

// The arguments that run the script: no profile, no prompts, no execution policy.
std::vector<std::string> installedAppsScanArguments();

// The script's output: a list, a single object, or nothing. Bad JSON gives no apps;
// elements that are not objects are skipped, missing members are empty.
std::vector<AppCandidate> decodeScanOutput(std::string_view output);

}  // namespace qor::client::platform
