// The operating system's side of one connection to the agent: open the pipe (or Unix
// socket), check who serves it, move bytes, wait for the pipe to appear. Everything
// here blocks; callers run it on a worker thread. Framing and the handshake live in
// agent_ipc.h; where the pipe is, in agent_pipe_facts.h.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "error.h"

namespace qor::client::platform {

// Bytes moved by one call, or the system error code when the call failed (code != 0).
// A read of 0 bytes with code 0 is the end of the stream (peer closed or pipe broken).
struct PipeIo {
  std::size_t bytes = 0;
  unsigned long code = 0;
};

// One open connection; closed when destroyed.
class AgentPipe {
 public:
  virtual ~AgentPipe() = default;
  virtual PipeIo write(const char* data, std::size_t size) = 0;
  virtual PipeIo read(char* buffer, std::size_t size) = 0;

  // Whether the process serving this connection runs as the system's own account
  // (Windows: LocalSystem; Linux: root), as the agent does. Anyone may take the pipe's
  // name while the agent is down; only the agent may be handed the session token.
  // The error says who serves it instead, or why that could not be told.
  virtual Status verifyAgentIdentity() = 0;
};

// One attempt to open the pipe. Without a pipe, `code` says why and `retryable` whether
// the pipe is merely busy or not there yet (Windows 231 and 2; Linux ECONNREFUSED,
// EAGAIN and ENOENT), which is worth another attempt shortly. `absent` marks the case
// where no pipe of that name exists at all (Windows 2, Linux ENOENT).
struct PipeOpenAttempt {
  std::unique_ptr<AgentPipe> pipe;
  unsigned long code = 0;
  bool retryable = false;
  bool absent = false;
};
PipeOpenAttempt openAgentPipe(const std::string& path);

// True when the pipe is there to be opened, waiting up to `timeout` where the system can
// wait (WaitNamedPipeW). The Unix socket is checked once, without connecting, so the
// agent never sees a connection that carries no request.
bool waitForAgentPipe(const std::string& path, std::chrono::milliseconds timeout);

// The system calls' names as error texts print them.
struct PipeCallNames {
  const char* open;
  const char* write;
  const char* read;
};
extern const PipeCallNames kPipeCallNames;

}  // namespace qor::client::platform
