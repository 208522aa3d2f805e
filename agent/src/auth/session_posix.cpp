// Sessions on Linux. With logind: seat0's foreground session is the console and the only
// session that gets a token (logind_sessions.h). Without logind: one console session
// whose user is named on the command line, or no console session at all.
#include <unistd.h>

#include <cstdlib>

#include "auth/logind_sessions.h"
#include "auth/user_account_posix.h"

namespace qor::agent::auth {

namespace {

// The console-user fallback has exactly one login session; this is its id.
constexpr SessionId kConsoleSession = 1;

class ConsoleUserSessions final : public SessionProvider {
 public:
  explicit ConsoleUserSessions(uid_t uid) : uid_(uid) {}
  Result<std::vector<SessionId>> active_sessions() override { return std::vector{kConsoleSession}; }
  std::optional<SessionId> console_session() override { return kConsoleSession; }
  // Processes of other users are in no login session; like services they count as 0.
  Result<SessionId> session_of(const PeerIdentity& peer) override {
    return peer.uid == uid_ ? kConsoleSession : kServicesSession;
  }

 private:
  uid_t uid_;
};

class NoConsoleSessions final : public SessionProvider {
 public:
  Result<std::vector<SessionId>> active_sessions() override { return std::vector<SessionId>{}; }
  std::optional<SessionId> console_session() override { return std::nullopt; }
  Result<SessionId> session_of(const PeerIdentity&) override { return kServicesSession; }
};

// The console user's home: QOR_CONSOLE_HOME when set (tests and demos that must not touch
// a real profile), otherwise the user database's.
Result<UserAccount> console_account(const std::string& name_or_uid) {
  auto user = find_user(name_or_uid);
  if (!user) return user;
  if (const char* home = std::getenv("QOR_CONSOLE_HOME"); home != nullptr && *home != '\0') {
    user->home = home;
  }
  return user;
}

}  // namespace

Result<SessionPlatform> make_session_platform(const std::optional<std::string>& console_user) {
  if (console_user) {
    auto user = console_account(*console_user);
    if (!user) return std::move(user).error().context("console user");
    auto sessions = std::make_shared<ConsoleUserSessions>(user->uid);
    auto writer = make_posix_token_writer([account = *user](SessionId) { return Result(account); });
    return SessionPlatform{sessions, writer};
  }
  if (login::logind_runs()) {
    auto sessions = std::make_shared<LogindSessions>(make_sd_login_source());
    auto writer = make_posix_token_writer([sessions](SessionId id) { return sessions->user_of(id); });
    return SessionPlatform{sessions, writer};
  }
  auto sessions = std::make_shared<NoConsoleSessions>();
  auto writer = make_posix_token_writer([](SessionId id) -> Result<UserAccount> {
    return Error("session " + std::to_string(id) + " has no user");
  });
  return SessionPlatform{sessions, writer};
}

}  // namespace qor::agent::auth
