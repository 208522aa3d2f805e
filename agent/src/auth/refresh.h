// Issues session tokens: every active session (but the services session) that has none
// yet gets a fresh token, written to its user's token file first and stored after.
#pragma once

#include <string>

#include "auth/session_provider.h"
#include "auth/token_store.h"

namespace qor::agent::auth {

// 32 random bytes from the OS generator as 64 lowercase hexadecimal characters.
Result<std::string> generate_token();

// A failure to write one session's file is logged and does not stop the next; only a
// failure to list the sessions fails the refresh.
Status refresh_active_sessions(TokenStore& store, SessionProvider& sessions, TokenWriter& writer);

}  // namespace qor::agent::auth
