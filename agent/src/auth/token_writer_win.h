#pragma once

#include <memory>

#include "auth/session_provider.h"

namespace qor::agent::auth {

// Writes %LOCALAPPDATA%\com.qor\agent.tok of the session's user while impersonating them.
std::shared_ptr<TokenWriter> make_impersonating_token_writer();

}  // namespace qor::agent::auth
