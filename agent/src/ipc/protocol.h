// The pipe's wire format as pure functions: bytes in, values out. One request per line
// (UTF-8, terminated by 0x0A), one response line per request, in order.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "agent_pipe_facts.h"
#include "error.h"
#include "json_util.h"
#include "line_splitter.h"
#include "utf8.h"

namespace qor::agent::ipc {

using json::Json;

// What a refused client receives before the connection is closed: exactly 45 bytes.
inline constexpr std::string_view kSessionRefusal = agent_pipe::kSessionRefusalLine;

struct Request {
  std::optional<Json> id;  // echoed unchanged; absent stays absent
  std::string method;
  Json params;             // null when absent
};

struct Response {
  std::optional<Json> id;
  bool ok = false;
  std::optional<Json> result;
  std::optional<std::string> error;

  static Response success(std::optional<Json> id, Json result);
  static Response failure(std::optional<Json> id, std::string error);
};

// Requests are framed by the shared splitter, without a line limit: a request line may be
// as long as the profile it carries.
using ::qor::LineSplitter;

using ::qor::is_valid_utf8;
// Removes leading and trailing Unicode white space; `text` must be valid UTF-8.
std::string_view trim_unicode_whitespace(std::string_view text);

// Parses one (untrimmed) line. nullopt for a line that is blank after trimming, which is
// skipped without a response; an Error carries the parser's message.
std::optional<Result<Request>> parse_request(std::string_view line);

// The response object without its line terminator: members id, ok, result, error in
// that order, absent members left out.
std::string render_response(const Response& response);

}  // namespace qor::agent::ipc
