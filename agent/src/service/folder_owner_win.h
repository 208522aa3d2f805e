// Who may own the agent's data folders on Windows without the agent taking them over.
#pragma once

#include <windows.h>

namespace qor::agent {

// SYSTEM, Administrators, and the agent's own account: its token's user and the default
// owner that token gives the objects it creates. A folder the agent made itself belongs
// to that default owner, which Windows sets to SYSTEM for LocalSystem and to
// Administrators for an elevated administrator; a process under another account (a test
// run, Wine) owns its folders as itself. Any other owner (a user who created the folder
// first) is foreign.
bool is_trusted_folder_owner(PSID owner);

}  // namespace qor::agent
