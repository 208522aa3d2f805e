// One exchange with the agent over its pipe: open (retrying while the pipe is busy or
// not there yet), check that the agent serves it, prove the caller with the session
// token, send one request line, read one response line, close. Blocking; the client
// runs it on a worker thread.
//
// Wire format: UTF-8 JSON objects, one per line, each ended by "\n". The first line is
// {"id":"auth","method":"auth","params":{"token":...}}; only when the agent answers it
// with "ok": true is the request line written. A caller outside the console session is
// sent the session refusal line before the agent reads anything, and the connection
// closes.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/platform/agent_pipe.h"
#include "error.h"

namespace qor::client::platform {

// A decoded response line.
struct RpcResponse {
  bool ok = false;  // only a JSON `true` counts; "true" as text does not
  nlohmann::json result;
  std::optional<std::string> error;

  // From a JSON object: "ok", "result" and "error" (as text when it is not a string) are
  // taken, "id" is ignored.
  static RpcResponse fromJson(const nlohmann::json& object);
};

// The pipe could not be opened: the agent is not reachable, as opposed to an exchange
// that failed once connected.
struct AgentNotRunningSignal {
  std::string message;
  std::string text() const { return "AgentNotRunning: " + message; }
};

// The pipe was opened but its server is not the agent; nothing was sent.
struct AgentIdentityMismatch {
  std::string detail;
};

// The agent serves only the console session's user, and this caller is not that user.
struct SessionRefused {};

using IpcOutcome =
    std::variant<RpcResponse, AgentNotRunningSignal, AgentIdentityMismatch, SessionRefused, Error>;

struct IpcTimings {
  std::chrono::milliseconds openDeadline{5000};
  std::chrono::milliseconds retryPause{100};
};

// Asked once, when the first attempt finds no pipe at all, whether waiting for one can
// help (false: the agent's service is not installed, so no agent will appear). Without
// it, or when it answers true, an absent pipe is retried like a busy one.
using AbsentPipeCheck = std::function<bool()>;

IpcOutcome syncIpcCall(const std::string& pipePath, const std::string& token,
                       const std::string& requestLine, const IpcTimings& timings = {},
                       const AbsentPipeCheck& worthWaiting = {});

// For a caller without a session token: one attempt to open the pipe and a handshake
// with an empty token, which carries no secret, to learn whether the agent would serve
// this caller at all. SessionRefused when it would not; AgentIdentityMismatch when the
// pipe is not the agent's; otherwise the agent's answer, or AgentNotRunningSignal or an
// Error when there was none.
IpcOutcome probeWithoutToken(const std::string& pipePath);

// Writes every byte, call after call from the current offset.
Status writeAll(AgentPipe& pipe, std::string_view bytes);

// Reads up to the first "\n" in 4096-byte chunks; the newline and anything after it in
// the same chunk are dropped. The end of the stream before a newline returns what came.
// The text must be valid UTF-8.
Result<std::string> readLine(AgentPipe& pipe);

}  // namespace qor::client::platform
