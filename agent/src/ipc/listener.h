// The pipe listener: creates the endpoint, tells the host it is ready, then accepts
// clients until shutdown, each served by a task of its own.
#pragma once

#include <asio/awaitable.hpp>

#include <string>

#include "ipc/connection.h"
#include "service/ready.h"
#include "service/shutdown.h"

namespace qor::agent::ipc {

// Must run on a strand: shutdown closes the endpoint through the listener's executor.
// Fails with "cannot create initial pipe {error}" when the endpoint cannot be created.
asio::awaitable<Status> run_listener(std::string pipe_name, ConnectionDeps deps,
                                     ShutdownSignal& shutdown, ReadySignal& ready);

// Logs how a connection task ended, when it ended with an error.
void log_connection_end(const Status& outcome);

}  // namespace qor::agent::ipc
