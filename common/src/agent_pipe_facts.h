// What the agent and its clients must agree on to find and talk to each other: where
// the pipe is, where the session token lies, and how lines are framed. Both sides
// include this file, so a change here changes both at once.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qor::agent_pipe {

// --- Where the pipe is ---

// Windows: the agent's named pipe.
inline constexpr std::string_view kWindowsPipeName = R"(\\.\pipe\qor-agent)";
// Linux: the agent's Unix socket, in a root-owned folder.
inline constexpr std::string_view kDefaultSocketPath = "/run/qor-agent.sock";
// Linux: moves the socket (tests and the demo run an agent of their own).
inline constexpr const char* kSocketPathVariable = "QOR_AGENT_PIPE";

// This system's pipe: the named pipe on Windows; on Linux $QOR_AGENT_PIPE when it is
// set and not empty, else the default socket.
std::string pipe_path();

// --- Where the session token lies ---

// The token file sits in a folder of this name below the user's local application
// data folder (Windows: FOLDERID_LocalAppData; Linux: ~/.local/share).
inline constexpr std::string_view kTokenFolderName = "com.qor";
inline constexpr std::string_view kTokenFileName = "agent.tok";
// Written first, then renamed over the token file, so no reader sees a partial token.
inline constexpr std::string_view kTokenTempFileName = "agent.tok.tmp";
// Linux: the user's local application data folder, below the home folder.
inline constexpr std::string_view kLinuxLocalDataFolder = ".local/share";
// Names the local application data folder; the client looks there first when it is set.
inline constexpr const char* kLocalDataVariable = "LOCALAPPDATA";

// The folder holding the token file, given the user's local application data folder.
inline std::filesystem::path token_folder(const std::filesystem::path& local_data) {
  return local_data / kTokenFolderName;
}
// Linux: the folder holding the token file of the user whose home this is.
inline std::filesystem::path linux_token_folder(const std::filesystem::path& home) {
  return token_folder(home / kLinuxLocalDataFolder);
}

// --- Framing ---

// Every request and response is one UTF-8 JSON text ended by this byte.
inline constexpr char kLineTerminator = '\n';
// What a caller outside the console session receives before the agent closes the
// connection, terminator included; it is sent before anything is read.
inline constexpr std::string_view kSessionRefusalLine =
    "{\"ok\":false,\"error\":\"unauthorized: session\"}\n";
// The same line without its terminator, as a line reader hands it over.
inline constexpr std::string_view kSessionRefusal =
    kSessionRefusalLine.substr(0, kSessionRefusalLine.size() - 1);
static_assert(kSessionRefusalLine.back() == kLineTerminator);

}  // namespace qor::agent_pipe
