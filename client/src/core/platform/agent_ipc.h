// One exchange with the agent over its pipe: open (retrying while the pipe is busy or
// not there yet), prove the caller with the session token, send one request line, read
// one response line, close. Blocking; the client runs it on a worker thread.
//
// Wire format: UTF-8 JSON objects, one per line, each ended by "\n". The first line is
// {"id":"auth","method":"auth","params":{"token":...}}; only when the agent answers it
// with "ok": true is the request line written.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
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

using IpcOutcome = std::variant<RpcResponse, AgentNotRunningSignal, Error>;

struct IpcTimings {
  std::chrono::milliseconds openDeadline{5000};
  std::chrono::milliseconds retryPause{100};
};

IpcOutcome syncIpcCall(const std::string& pipePath, const std::string& token,
                       const std::string& requestLine, const IpcTimings& timings = {});

// Writes every byte, call after call from the current offset.
Status writeAll(AgentPipe& pipe, std::string_view bytes);

// Reads up to the first "\n" in 4096-byte chunks; the newline and anything after it in
// the same chunk are dropped. The end of the stream before a newline returns what came.
// The text must be valid UTF-8.
Result<std::string> readLine(AgentPipe& pipe);

}  // namespace qor::client::platform
