#include "core/platform/agent_ipc.h"

#include <algorithm>
#include <array>
#include <thread>

#include "core/platform/system_error.h"
#include "utf8.h"

namespace qor::client::platform {

namespace {

using Clock = std::chrono::steady_clock;
using ordered_json = nlohmann::ordered_json;
constexpr std::size_t kReadChunk = 4096;

std::string asText(const nlohmann::json& value) {
  return value.is_string() ? value.get<std::string>() : value.dump();
}

std::variant<std::unique_ptr<AgentPipe>, AgentNotRunningSignal> openWithRetry(
    const std::string& path, const IpcTimings& timings) {
  const auto deadline = Clock::now() + timings.openDeadline;
  for (;;) {
    PipeOpenAttempt attempt = openAgentPipe(path);
    if (attempt.pipe) return std::move(attempt.pipe);
    if (!attempt.retryable) {
      return AgentNotRunningSignal{std::string(kPipeCallNames.open) + "(" + path + ") err=" +
                                   std::to_string(attempt.code) + " (" +
                                   describeSystemError(attempt.code) + ")"};
    }
    if (Clock::now() + timings.retryPause > deadline) break;
    std::this_thread::sleep_for(timings.retryPause);
  }
  return AgentNotRunningSignal{std::string(kPipeCallNames.open) + " timed out after " +
                               std::to_string(timings.openDeadline.count()) + "ms"};
}

std::string handshakeLine(const std::string& token) {
  const ordered_json auth = {{"id", "auth"}, {"method", "auth"}, {"params", {{"token", token}}}};
  return auth.dump() + "\n";
}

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

IpcOutcome exchange(AgentPipe& pipe, const std::string& token, const std::string& requestLine) {
  if (auto s = writeAll(pipe, handshakeLine(token)); !s) return s.error();
  auto authReply = readLine(pipe);
  if (!authReply) return std::move(authReply).error();
  if (auto refusal = handshakeRefusal(*authReply)) {
    return RpcResponse{false, nullptr, "auth: " + *refusal};
  }

  if (auto s = writeAll(pipe, requestLine + "\n"); !s) return s.error();
  auto line = readLine(pipe);
  if (!line) return std::move(line).error();
  const auto reply = nlohmann::json::parse(*line, nullptr, false);
  if (reply.is_discarded()) return Error("agent returned invalid JSON: " + *line);
  if (!reply.is_object()) return Error("agent returned non-map JSON: " + reply.dump());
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
                       const std::string& requestLine, const IpcTimings& timings) {
  auto opened = openWithRetry(pipePath, timings);
  if (auto* signal = std::get_if<AgentNotRunningSignal>(&opened)) return std::move(*signal);
  // The pipe object closes the connection on every path out of here.
  const auto pipe = std::move(std::get<std::unique_ptr<AgentPipe>>(opened));
  return exchange(*pipe, token, requestLine);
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
    const auto newline = std::find(chunk.begin(), end, '\n');
    line.append(chunk.begin(), newline);
    if (newline != end) break;
  }
  if (!is_valid_utf8(line)) return Error("response is not valid UTF-8");
  return line;
}

}  // namespace qor::client::platform
