// The token writer of Linux, which writes as the session's user (user_account.h).
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "auth/session_provider.h"
#include "user_account.h"

namespace qor::agent::auth {

using users::find_user;
using users::UserAccount;

// The user a session belongs to.
using SessionUserResolver = std::function<Result<UserAccount>(SessionId)>;

// Writes `{home}/.local/share/com.qor/agent.tok` with the user's file-system identity.
std::shared_ptr<TokenWriter> make_posix_token_writer(SessionUserResolver resolver);

}  // namespace qor::agent::auth
