// File names of the installed programs on this system.
#pragma once

namespace qor::agent::update {

// "qor-updater.exe" on Windows, "qor-updater" on Linux.
extern const char* const kUpdaterName;
// "qor_client.exe" on Windows, "qor_client" on Linux.
extern const char* const kClientName;

}  // namespace qor::agent::update
