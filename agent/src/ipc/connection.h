// One client connection: session check, line framing, the authentication gate, dispatch
// and response writing. Written against a byte stream so the same loop serves the Unix
// socket and the named pipe.
//
// Before `auth` succeeds a connection is a stranger's: it gets 10 s to authenticate and
// no line of more than 64 KiB, so an unauthenticated client costs a bounded amount of
// memory for a bounded time. After `auth` lines are unlimited. Every request, and every
// 10 s an authenticated connection, is checked against the console session again, so a
// console switch ends the previous user's connections even while they sit idle.
#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "auth/session_provider.h"
#include "ipc/dispatcher.h"
#include "service/log_budget.h"

namespace qor::agent::ipc {

inline constexpr std::chrono::seconds kAuthDeadline{10};
inline constexpr std::size_t kMaxLineBeforeAuth = 64 * 1024;
inline constexpr std::chrono::seconds kSessionRecheckPeriod{10};

// What the client is told before the agent closes a connection it did not authenticate
// in time, or whose line before `auth` was too long. Like the session refusal, one line.
inline constexpr std::string_view kAuthDeadlineRefusal =
    "{\"ok\":false,\"error\":\"unauthorized: no auth within 10 s\"}\n";
inline constexpr std::string_view kLineTooLongRefusal =
    "{\"ok\":false,\"error\":\"unauthorized: line over 64 KiB before auth\"}\n";

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // The number of bytes read; 0 at end of stream.
  virtual asio::awaitable<Result<std::size_t>> read_some(std::span<char> buffer) = 0;
  virtual asio::awaitable<Status> write_all(std::string_view bytes) = 0;
  // Ends the pending read or write, which completes with an error; the stream stays open.
  virtual void cancel() = 0;
  virtual void close() = 0;
};

// The log lines of refused and failed connections (and of bad tokens), which any local
// process can cause at will: a few per 10 s in full, the rest as a count.
std::shared_ptr<log::LineBudget> make_refusal_budget();

// What every connection task gets a clone of.
struct ConnectionDeps {
  AgentHandles handles;
  std::shared_ptr<const Dispatcher> dispatcher;
  std::shared_ptr<auth::SessionProvider> sessions;
  std::shared_ptr<log::LineBudget> refusals = make_refusal_budget();
};

// The outcome of a session check: the console session the client belongs to, or why it
// is refused; `warning` holds the WARN line worth writing when the client's session is
// known and is not the console's.
struct SessionCheck {
  Result<auth::SessionId> session;
  std::optional<std::string> warning;
};

// At connect: the client must belong to the console session.
SessionCheck check_session(auth::SessionProvider& sessions, const auth::PeerIdentity& peer);
// Later: the session the connection was admitted with must still be the console's. The
// client's own session is fixed by the connection (its peer credentials are those of
// connect time), so only the console is asked again.
SessionCheck recheck_session(auth::SessionProvider& sessions, auth::SessionId client);

// Serves the client until it hangs up (success) or the connection ends otherwise (an
// error: I/O, invalid UTF-8, a refusal). Logs how it ended, then closes the stream.
asio::awaitable<Status> serve_connection(ByteStream& stream, auth::PeerIdentity peer,
                                         ConnectionDeps deps);

}  // namespace qor::agent::ipc
