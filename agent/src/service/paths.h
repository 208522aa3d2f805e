// Where the agent keeps its files and where its pipe lives.
#pragma once

#include <filesystem>
#include <string>

#include "error.h"

namespace qor::agent {

// `$PROGRAMDATA/QOR` when PROGRAMDATA is set; otherwise C:\ProgramData\QOR on Windows
// and /var/lib/qor on Linux.
std::filesystem::path data_dir();
std::filesystem::path log_dir(const std::filesystem::path& data);

// Creates the data folder if needed with the platform's protection: on Windows a
// protected DACL (SYSTEM and Administrators full control, Users read and execute),
// since the agent later runs programs from below it; on Linux owner-only writes.
Status ensure_data_dir(const std::filesystem::path& data);

// `\\.\pipe\qor-agent` on Windows; on Linux /run/qor-agent.sock, moved by QOR_AGENT_PIPE.
std::string pipe_name();

}  // namespace qor::agent
