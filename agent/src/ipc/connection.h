// One client connection: session check, line framing, the authentication gate, dispatch
// and response writing. Written against a byte stream so the same loop serves the Unix
// socket and the named pipe.
#pragma once

#include <asio/awaitable.hpp>

#include <memory>
#include <span>
#include <string_view>

#include "auth/session_provider.h"
#include "ipc/dispatcher.h"

namespace qor::agent::ipc {

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // The number of bytes read; 0 at end of stream.
  virtual asio::awaitable<Result<std::size_t>> read_some(std::span<char> buffer) = 0;
  virtual asio::awaitable<Status> write_all(std::string_view bytes) = 0;
  virtual void close() = 0;
};

// What every connection task gets a clone of.
struct ConnectionDeps {
  AgentHandles handles;
  std::shared_ptr<const Dispatcher> dispatcher;
  std::shared_ptr<auth::SessionProvider> sessions;
};

// The client must belong to the console session. Returns that session, or the reason
// for refusing the client.
Result<auth::SessionId> check_session(auth::SessionProvider& sessions, const auth::PeerIdentity& peer);

// Serves the client until it hangs up (success) or the connection fails (an error: I/O,
// invalid UTF-8, or the refused session check).
asio::awaitable<Status> serve_connection(ByteStream& stream, auth::PeerIdentity peer,
                                         ConnectionDeps deps);

}  // namespace qor::agent::ipc
