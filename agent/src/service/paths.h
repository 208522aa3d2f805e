// Where the agent keeps its files and where its pipe lives, and the protection of both.
#pragma once

#include <filesystem>
#include <string>

#include "error.h"

namespace qor::agent {

// `$PROGRAMDATA/QOR` when PROGRAMDATA is set; otherwise C:\ProgramData\QOR on Windows
// and /var/lib/qor on Linux.
std::filesystem::path data_dir();
std::filesystem::path log_dir(const std::filesystem::path& data);
// The engine's configuration (it holds server credentials and the statistics secret).
std::filesystem::path runtime_dir(const std::filesystem::path& data);
// Staged updates: what lands here is later run with full rights.
std::filesystem::path update_dir(const std::filesystem::path& data);

// Creates the data folder if needed, with its private runtime and update folders, and
// makes sure nobody but the system's administrators can change what is in them, since
// the agent later runs programs from below it. Windows: a protected DACL (SYSTEM and
// Administrators full control, Users read and execute; runtime and update SYSTEM and
// Administrators only); a folder that already exists under another owner is taken over
// first. Linux: the data folder and every folder above it must belong to root and be
// writable by nobody else (a sticky folder such as /tmp may be above it); runtime and
// update are root's, created 0700. A failure means the agent must not start.
Status ensure_data_dir(const std::filesystem::path& data);

// A folder for the agent alone (SYSTEM and Administrators; root), created when missing
// (0700 on Linux); an existing one is taken over (Windows), or must already be root's and
// loses any access of others and writes of its group (Linux). A link in its place is
// refused.
Status ensure_private_dir(const std::filesystem::path& dir);

// Linux: the socket's folder and those above it must belong to root and be writable by
// nobody else, or another user could replace the socket under the agent's clients. A
// missing folder is judged by the folder it would be created in. Windows: a pipe has no
// folder; nothing to check.
Status check_pipe_dir(const std::string& pipe);

// The data folder (ensure_data_dir) and the pipe's folder (check_pipe_dir) of this run,
// before anything is written: the hosts refuse to start when this fails.
Status prepare_agent_folders();

// `\\.\pipe\qor-agent` on Windows; on Linux /run/qor-agent.sock, moved by QOR_AGENT_PIPE.
std::string pipe_name();

}  // namespace qor::agent
