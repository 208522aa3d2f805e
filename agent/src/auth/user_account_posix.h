// A Linux user as the token writer needs it: identity and home folder.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "auth/session_provider.h"

namespace qor::agent::auth {

struct UserAccount {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string home;
};

// Looks a user up by name or by numeric uid in the user database.
Result<UserAccount> find_user(const std::string& name_or_uid);
Result<UserAccount> find_user(uid_t uid);

// The user a session belongs to.
using SessionUserResolver = std::function<Result<UserAccount>(SessionId)>;

// Writes `{home}/.local/share/com.qor/agent.tok` with the user's file-system identity.
std::shared_ptr<TokenWriter> make_posix_token_writer(SessionUserResolver resolver);

}  // namespace qor::agent::auth
