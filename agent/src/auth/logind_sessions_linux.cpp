#include "auth/logind_sessions.h"

#include <cstdlib>

namespace qor::agent::auth {

Result<std::vector<SessionId>> LogindSessions::active_sessions() {
  auto console = source_->active_session_of_seat(kConsoleSeat);
  if (!console) return std::move(console).error();
  if (!*console) return std::vector<SessionId>{};
  return std::vector<SessionId>{id_of(**console)};
}

std::optional<SessionId> LogindSessions::console_session() {
  auto console = source_->active_session_of_seat(kConsoleSeat);
  if (!console || !*console) return std::nullopt;
  return id_of(**console);
}

Result<SessionId> LogindSessions::session_of(const PeerIdentity& peer) {
  auto name = source_->session_of_process(static_cast<pid_t>(peer.pid));
  if (!name) return std::move(name).error();
  // A process outside any login (a service, a cron job) is in no session: like the
  // services session on Windows.
  if (!*name) return kServicesSession;
  return id_of(**name);
}

Result<UserAccount> LogindSessions::user_of(SessionId id) {
  std::string name;
  {
    std::lock_guard lock(mu_);
    for (const auto& [n, i] : ids_) {
      if (i == id) name = n;
    }
  }
  const std::string no_user = "session " + std::to_string(id) + " has no user";
  if (name.empty()) return Error(no_user);
  auto uid = source_->user_of_session(name);
  if (!uid) return std::move(uid).error().context(no_user);
  return find_user(*uid);
}

SessionId LogindSessions::id_of(const std::string& name) {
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

}  // namespace qor::agent::auth
