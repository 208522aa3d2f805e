// A Linux user as our programs need one: identity, home folder, name and shell, looked
// up in the user database. The agent writes token files with it; the updater starts the
// client as the console's user with it. POSIX only.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "error.h"

namespace qor::users {

struct UserAccount {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string home;
  std::string name;
  std::string shell;
};

// Looks a user up by name or by numeric uid in the user database.
Result<UserAccount> find_user(const std::string& name_or_uid);
Result<UserAccount> find_user(uid_t uid);

// Every group the user is in, the primary group included.
Result<std::vector<gid_t>> groups_of(const UserAccount& user);

}  // namespace qor::users
