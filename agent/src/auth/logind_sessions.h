// Login sessions under logind (Linux). Only the console counts: the session in the
// foreground of seat0 is the one session that gets a token and whose processes may use
// the pipe. Other active sessions (SSH logins, a seat's background sessions) get
// nothing; a session that leaves the foreground loses its token with the next refresh.
//
// What logind knows comes through LoginSessionSource (common/): sd-login in the agent, a
// fake in the tests (logind does not run on every machine the tests run on).
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "auth/session_provider.h"
#include "auth/user_account_posix.h"
#include "login_sessions.h"

namespace qor::agent::auth {

using login::kConsoleSeat;
using login::LoginSessionSource;
using login::make_sd_login_source;

class LogindSessions final : public SessionProvider {
 public:
  explicit LogindSessions(std::shared_ptr<LoginSessionSource> source) : source_(std::move(source)) {}

  // The console's session alone (none when nobody sits there).
  Result<std::vector<SessionId>> active_sessions() override;
  std::optional<SessionId> console_session() override;
  Result<SessionId> session_of(const PeerIdentity& peer) override;
  // The user logged in to a session this provider has named.
  Result<UserAccount> user_of(SessionId id);

 private:
  // logind names sessions with text ("3", "c2"); the agent's table is keyed by number.
  // Numeric names keep their number, others get one from the upper half of the range.
  SessionId id_of(const std::string& name);

  std::shared_ptr<LoginSessionSource> source_;
  std::mutex mu_;
  std::map<std::string, SessionId> ids_;
  SessionId next_synthetic_ = 0x80000000U;
};

}  // namespace qor::agent::auth
