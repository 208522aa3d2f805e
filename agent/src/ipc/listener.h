// The pipe listener in two steps. First the endpoint is taken: the bound, listening
// socket on Linux, the first pipe instance on Windows. The agent does this before it
// issues any token, so a second agent started on the same name fails there, before it
// could overwrite the token files of the agent that owns the name. Then, once the tokens
// are in place, the listener accepts clients until shutdown, each served by a task of
// its own, at most kMaxConnections at once.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>

#include <exception>
#include <memory>
#include <string>

#include "ipc/connection.h"
#include "service/ready.h"
#include "service/shutdown.h"

namespace qor::agent::ipc {

inline constexpr std::size_t kMaxConnections = 64;

class PipeEndpoint {
 public:
  // Logs "ipc: listening on {name}". Fails with "cannot create initial pipe {error}",
  // among others when another process already holds the name.
  static Result<PipeEndpoint> open(const std::string& name, asio::io_context& io);

  PipeEndpoint(PipeEndpoint&& other) noexcept;
  PipeEndpoint& operator=(PipeEndpoint&& other) noexcept;
  // Releases the name (on Linux the socket file is removed).
  ~PipeEndpoint();

  struct Impl;  // per OS

 private:
  explicit PipeEndpoint(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;

  friend asio::awaitable<Status> run_listener(PipeEndpoint endpoint, ConnectionDeps deps,
                                              ShutdownSignal& shutdown, ReadySignal& ready);
};

// Must run on a strand: shutdown closes the endpoint through the listener's executor.
// Tells `ready` once it accepts. Returns success at shutdown; ends early with an error
// when it cannot go on accepting (the next pipe instance cannot be created, a thread's
// accept loop ended), which leaves the agent unreachable and so must end it too.
asio::awaitable<Status> run_listener(PipeEndpoint endpoint, ConnectionDeps deps,
                                     ShutdownSignal& shutdown, ReadySignal& ready);

// The completion of a connection task: a connection that threw is logged and over; it
// never takes the listener with it.
void connection_task_ended(std::exception_ptr thrown);

}  // namespace qor::agent::ipc
