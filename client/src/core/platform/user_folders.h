// The folders the client finds through the environment, as each system names them.
// Values of variables that are unset or empty count as absent.
#pragma once

#include <filesystem>
#include <optional>

namespace qor::client::platform {

// The session token the agent wrote for this user: below %LOCALAPPDATA% when that is
// set; otherwise, on Linux, below ~/.local/share (where the agent writes it), and on
// Windows nowhere.
std::optional<std::filesystem::path> agentTokenPath();

// Where the agent keeps its daily log files: $PROGRAMDATA/QOR/logs, else
// C:\ProgramData\QOR\logs on Windows and /var/lib/qor/logs on Linux.
std::filesystem::path agentLogFolder();

// The base of the client's settings: %APPDATA% on Windows; $XDG_DATA_HOME, else
// ~/.local/share, on Linux.
std::optional<std::filesystem::path> userDataFolder();

// The client's own log folder: %LOCALAPPDATA%\QOR\logs (else %APPDATA%) on Windows; on
// Linux $LOCALAPPDATA/QOR/logs when set, else $XDG_STATE_HOME (or ~/.local/state)
// followed by qor/logs.
std::optional<std::filesystem::path> clientLogFolder();

// The client's own per-machine state (start-up markers): %LOCALAPPDATA%\QOR (else
// %APPDATA%\QOR) on Windows; on Linux $LOCALAPPDATA/QOR when set, else
// $XDG_STATE_HOME/qor (or ~/.local/state/qor), the folder above clientLogFolder().
std::optional<std::filesystem::path> clientLocalFolder();

}  // namespace qor::client::platform
