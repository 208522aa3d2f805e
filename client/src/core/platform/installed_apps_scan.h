// The Windows installed-application scan: a PowerShell script that walks the Start-menu
// shortcuts and prints the applications they start as JSON. The script and its
// encoding are portable (and tested on every platform); running it is Windows-only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace qor::client::platform {

// The script. It prints compact JSON objects {"id","label","icon"}: a list, or a single
// object when there is exactly one application, or nothing when there is none.
std::string_view installedAppsScript();

// The form -EncodedCommand requires: the script as UTF-16LE, then Base64.
std::string encodePowerShellCommand(std::string_view utf8Script);

// The arguments that run the script: no profile, no prompts, no execution policy.
std::vector<std::string> installedAppsScanArguments();

#ifdef _WIN32
// Runs the scan and returns its standard output (UTF-8). Blocks until PowerShell ends;
// call it from a worker thread.
Result<std::string> runInstalledAppsScan();
#endif

}  // namespace qor::client::platform
