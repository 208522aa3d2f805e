// Sessions on Linux. With logind: its sessions, seat0's active session as the console,
// and the peer's session from its process. Without logind: one console session whose
// user is named on the command line, or no console session at all.
#include <systemd/sd-daemon.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>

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

class LogindSessions final : public SessionProvider {
 public:
  Result<std::vector<SessionId>> active_sessions() override {
    char** names = nullptr;
    const int n = sd_get_sessions(&names);
    if (n < 0) return Error(errno_text(-n)).context("sd_get_sessions failed");
    std::vector<SessionId> ids;
    for (int i = 0; i < n; ++i) {
      if (sd_session_is_active(names[i]) > 0) ids.push_back(id_of(names[i]));
      std::free(names[i]);
    }
    std::free(names);
    return ids;
  }

  std::optional<SessionId> console_session() override {
    char* name = nullptr;
    if (sd_seat_get_active("seat0", &name, nullptr) < 0 || name == nullptr) return std::nullopt;
    const SessionId id = id_of(name);
    std::free(name);
    return id;
  }

  Result<SessionId> session_of(const PeerIdentity& peer) override {
    char* name = nullptr;
    const int rc = sd_pid_get_session(static_cast<pid_t>(peer.pid), &name);
    // A process outside any login (a service, a cron job) is in no session: like the
    // services session on Windows.
    if (rc == -ENODATA) return kServicesSession;
    if (rc < 0) return Error(errno_text(-rc)).context("sd_pid_get_session failed");
    const SessionId id = id_of(name);
    std::free(name);
    return id;
  }

  Result<UserAccount> user_of(SessionId id) {
    std::string name;
    {
      std::lock_guard lock(mu_);
      for (const auto& [n, i] : ids_) {
        if (i == id) name = n;
      }
    }
    uid_t uid = 0;
    if (name.empty() || sd_session_get_uid(name.c_str(), &uid) < 0) {
      return Error("session " + std::to_string(id) + " has no user");
    }
    return find_user(uid);
  }

 private:
  // logind names sessions with text ("3", "c2"); the agent's table is keyed by number.
  // Numeric names keep their number, others get one from the upper half of the range.
  SessionId id_of(const std::string& name) {
    std::lock_guard lock(mu_);
    if (auto it = ids_.find(name); it != ids_.end()) return it->second;
    SessionId id = next_synthetic_++;
    char* end = nullptr;
    const unsigned long n = std::strtoul(name.c_str(), &end, 10);
    if (!name.empty() && *end == '\0' && n > 0 && n < 0x80000000UL) {
      id = static_cast<SessionId>(n);
      --next_synthetic_;
    }
    ids_.emplace(name, id);
    return id;
  }

  std::mutex mu_;
  std::map<std::string, SessionId> ids_;
  SessionId next_synthetic_ = 0x80000000U;
};

bool logind_runs() { return sd_booted() > 0 && ::access("/run/systemd/seats/", F_OK) == 0; }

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
  if (logind_runs()) {
    auto sessions = std::make_shared<LogindSessions>();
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
