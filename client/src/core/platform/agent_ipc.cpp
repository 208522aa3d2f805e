#include "core/platform/agent_ipc.h"

#include <algorithm>
#include <array>
#include <thread>

#include "agent_pipe_facts.h"
#include "core/platform/system_error.h"
#include "json_util.h"
#include "utf8.h"

namespace qor::client::platform {

namespace {

using Clock = std::chrono::steady_clock;
using ordered_json = nlohmann::ordered_json;
constexpr std::size_t kReadChunk = 4096;

std::string asText(const nlohmann::json& value) {
  return value.is_string() ? value.get<std::string>() : json::dump_compact(value);
}

std::string openFailure(const std::string& path, unsigned long code) {
  return std::string(kPipeCallNames.open) + "(" + path + ") err=" + std::to_string(code) + " (" +
         describeSystemError(code) + ")";
}

std::variant<std::unique_ptr<AgentPipe>, AgentNotRunningSignal> openWithRetry(
    const std::string& path, const IpcTimings& timings, const AbsentPipeCheck& worthWaiting) {
  const auto deadline = Clock::now() + timings.openDeadline;
  bool asked = false;
  for (;;) {
    PipeOpenAttempt attempt = openAgentPipe(path);
    if (attempt.pipe) return std::move(attempt.pipe);
    if (!attempt.retryable) return AgentNotRunningSignal{openFailure(path, attempt.code)};
    if (attempt.absent && !asked && worthWaiting) {
      asked = true;
      if (!worthWaiting()) return AgentNotRunningSignal{openFailure(path, attempt.code)};
    }
    if (Clock::now() + timings.retryPause > deadline) break;
    std::this_thread::sleep_for(timings.retryPause);
  }
  return AgentNotRunningSignal{std::string(kPipeCallNames.open) + " timed out after " +
                               std::to_string(timings.openDeadline.count()) + "ms"};
}

std::string handshakeLine(const std::string& token) {
  const ordered_json auth = {{"id", "auth"}, {"method", "auth"}, {"params", {{"token", token}}}};
  return json::dump_compact(auth) + agent_pipe::kLineTerminator;
}

bool isSessionRefusal(const std::string& line) { return line == agent_pipe::kSessionRefusal; }

// Why the agent refused the handshake, or nothing when it accepted.
std::optional<std::string> handshakeRefusal(const std::string& line) {
  const auto reply = nlohmann::json::parse(line, nullptr, false);
  if (!reply.is_object()) return "unexpected response: " + line;
  const auto ok = reply.find("ok");
  if (ok != reply.end() && ok->is_boolean() && ok->get<bool>()) return std::nullopt;
  const auto error = reply.find("error");
  if (error == reply.end() || error->is_null()) return std::string("unknown");
  return asText(*error);
}

// The agent words its own handshake errors with the method's name in front ("auth: bad
// token"); the reason is said once.
std::string handshakeFailure(const std::string& reason) {
  constexpr std::string_view kPrefix = "auth: ";
  return reason.starts_with(kPrefix) ? reason : std::string(kPrefix) + reason;
}

// Checks who serves the pipe, then proves the caller. Nothing when the agent accepted
// the token; otherwise the exchange's outcome.
std::optional<IpcOutcome> handshake(AgentPipe& pipe, const std::string& token) {
  if (Status identity = pipe.verifyAgentIdentity(); !identity) {
    return AgentIdentityMismatch{identity.error().to_string()};
  }
  const Status sent = writeAll(pipe, handshakeLine(token));
  // Read even after a failed write: an agent that does not serve this caller's session
  // sends its refusal at once and closes, so the write may find the pipe closed while
  // the refusal still waits to be read.
  auto reply = readLine(pipe);
  if (reply && isSessionRefusal(*reply)) return SessionRefused{};
  if (!sent) return sent.error();
  if (!reply) return std::move(reply).error();
  if (auto refusal = handshakeRefusal(*reply)) {
    return RpcResponse{false, nullptr, handshakeFailure(*refusal)};
  }
  return std::nullopt;
}

IpcOutcome exchange(AgentPipe& pipe, const std::string& token, const std::string& requestLine) {
  if (auto refused = handshake(pipe, token)) return std::move(*refused);

  if (auto s = writeAll(pipe, requestLine + agent_pipe::kLineTerminator); !s) return s.error();
  auto line = readLine(pipe);
  if (!line) return std::move(line).error();
  // The agent may find between two requests that the caller's session is no longer the
  // console's; it then answers with the same refusal.
  if (isSessionRefusal(*line)) return SessionRefused{};
  const auto reply = nlohmann::json::parse(*line, nullptr, false);
  if (reply.is_discarded()) return Error("agent returned invalid JSON: " + *line);
  if (!reply.is_object()) return Error("agent returned non-map JSON: " + json::dump_compact(reply));
  return RpcResponse::fromJson(reply);
}

}  // namespace

RpcResponse RpcResponse::fromJson(const nlohmann::json& object) {
  RpcResponse response;
  if (const auto ok = object.find("ok"); ok != object.end() && ok->is_boolean()) {
    response.ok = ok->get<bool>();
  }
  if (const auto result = object.find("result"); result != object.end()) {
    response.result = *result;
  }
  if (const auto error = object.find("error"); error != object.end() && !error->is_null()) {
    response.error = asText(*error);
  }
  return response;
}

IpcOutcome syncIpcCall(const std::string& pipePath, const std::string& token,
                       const std::string& requestLine, const IpcTimings& timings,
                       const AbsentPipeCheck& worthWaiting) {
  auto opened = openWithRetry(pipePath, timings, worthWaiting);
  if (auto* signal = std::get_if<AgentNotRunningSignal>(&opened)) return std::move(*signal);
  // The pipe object closes the connection on every path out of here.
  const auto pipe = std::move(std::get<std::unique_ptr<AgentPipe>>(opened));
  return exchange(*pipe, token, requestLine);
}

IpcOutcome probeWithoutToken(const std::string& pipePath) {
  PipeOpenAttempt attempt = openAgentPipe(pipePath);
  if (!attempt.pipe) return AgentNotRunningSignal{openFailure(pipePath, attempt.code)};
  if (auto refused = handshake(*attempt.pipe, std::string())) return std::move(*refused);
  return RpcResponse{true, nullptr, std::nullopt};
}

Status writeAll(AgentPipe& pipe, std::string_view bytes) {
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    const PipeIo io = pipe.write(bytes.data() + offset, bytes.size() - offset);
    if (io.code != 0) {
      return Error(std::string(kPipeCallNames.write) + " failed at offset=" +
                   std::to_string(offset) + ", err=" + std::to_string(io.code));
    }
    if (io.bytes == 0) {
      return Error(std::string(kPipeCallNames.write) + " wrote 0 bytes (broken pipe?)");
    }
    offset += io.bytes;
  }
  return {};
}

Result<std::string> readLine(AgentPipe& pipe) {
  std::string line;
  std::array<char, kReadChunk> chunk{};
  for (;;) {
    const PipeIo io = pipe.read(chunk.data(), chunk.size());
    if (io.code != 0) {
      return Error(std::string(kPipeCallNames.read) + " failed, err=" + std::to_string(io.code));
    }
    if (io.bytes == 0) break;
    const auto end = chunk.begin() + static_cast<std::ptrdiff_t>(io.bytes);
    const auto newline = std::find(chunk.begin(), end, agent_pipe::kLineTerminator);
    line.append(chunk.begin(), newline);
    if (newline != end) break;
  }
  if (!is_valid_utf8(line)) return Error("response is not valid UTF-8");
  return line;
}

}  // namespace qor::client::platform
