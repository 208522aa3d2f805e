// Which login sessions exist, which one sits at the console, and which session a pipe
// client belongs to. One implementation per OS (WTS on Windows; logind or the single
// console user on Linux); tests use a recording fake.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/token_store.h"
#include "error.h"

namespace qor::agent::auth {

// Session 0 holds services, never a user; it never gets a token.
inline constexpr SessionId kServicesSession = 0;

// What the listener learnt about a connected client: the peer credentials of a Unix
// socket, or the server end of a named pipe.
struct PeerIdentity {
  std::uint64_t pid = 0;
  std::uint32_t uid = 0;
  void* pipe = nullptr;
};

class SessionProvider {
 public:
  virtual ~SessionProvider() = default;
  // The ids of the sessions active now, in the system's order.
  virtual Result<std::vector<SessionId>> active_sessions() = 0;
  // The session at the console; nullopt when nobody is there.
  virtual std::optional<SessionId> console_session() = 0;
  // The session of the client process.
  virtual Result<SessionId> session_of(const PeerIdentity& peer) = 0;
};

// Writes a session's token file into the profile of the session's user, with that
// user's identity, so the file belongs to the user and only the user can read it. The
// issuer calls it on a worker thread of its own, which it may block (a stalled file
// system) without holding up anything else.
class TokenWriter {
 public:
  virtual ~TokenWriter() = default;
  virtual Status write(SessionId session, std::string_view token) = 0;
};

struct SessionPlatform {
  std::shared_ptr<SessionProvider> sessions;
  std::shared_ptr<TokenWriter> writer;
};

// The platform's provider and writer. `console_user` (name or uid) names the single
// console user where no session manager runs (Linux only; ignored on Windows).
Result<SessionPlatform> make_session_platform(const std::optional<std::string>& console_user);

}  // namespace qor::agent::auth
