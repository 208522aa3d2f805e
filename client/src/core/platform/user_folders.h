// The folders the client finds through the environment, as each system names them.
// Values of variables that are unset or empty count as absent.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace qor::client::platform {

// The session token the agent wrote for this user: below %LOCALAPPDATA% when that is
// set; otherwise, on Linux, below ~/.local/share (where the agent writes it), and on
// Windows nowhere.
std::optional<std::filesystem::path> agentTokenPath();

// How the client log names the token file: on Windows "%LOCALAPPDATA%\\com.qor\\agent.tok",
// as support reads it on any machine; on Linux the path itself, so a missing token points
// at the file that was looked for.
std::string agentTokenLocation();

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
