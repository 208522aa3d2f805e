// Starting the app when the user logs in: an XDG autostart entry on Linux
// ($XDG_CONFIG_HOME/autostart/qor-vpn.desktop, else ~/.config/autostart/…), the per-user
// Run key on Windows (HKCU\Software\Microsoft\Windows\CurrentVersion\Run, value
// "QOR VPN"). The settings' switch shows what is installed there, read afresh, never a
// stored wish: the user may remove the entry with the desktop's own tools.
#pragma once

#include <filesystem>
#include <string>

#include "error.h"

namespace qor::client::platform {

// Whether this user's session starts the app at login.
bool autostartInstalled();
// Makes the session start `executable` at login (replacing an entry of ours).
Status installAutostart(const std::filesystem::path& executable);
// Removes our entry; removing an absent one succeeds.
Status removeAutostart();

// Where the entry lives, for messages and tests: the file (Linux) or the key and value
// (Windows).
std::string autostartLocation();

}  // namespace qor::client::platform
