// The pipe's wire format as pure functions: bytes in, values out. One request per line
// (UTF-8, terminated by 0x0A), one response line per request, in order.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "agent_pipe_facts.h"
#include "error.h"
#include "json_util.h"
#include "service/utf8.h"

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

// Splits a byte stream into lines. Bytes are fed as they arrive; complete lines (without
// their 0x0A) come out in order; the unterminated tail waits for more bytes.
class LineSplitter {
 public:
  void feed(std::string_view bytes);
  std::optional<std::string> next_line();
  // At end of stream: the unterminated tail, if any, as a last line.
  std::optional<std::string> take_tail();

 private:
  std::string pending_;
  std::deque<std::string> lines_;
};

using ::qor::agent::is_valid_utf8;
// Removes leading and trailing Unicode white space; `text` must be valid UTF-8.
std::string_view trim_unicode_whitespace(std::string_view text);

// Parses one (untrimmed) line. nullopt for a line that is blank after trimming, which is
// skipped without a response; an Error carries the parser's message.
std::optional<Result<Request>> parse_request(std::string_view line);

// The response object without its line terminator: members id, ok, result, error in
// that order, absent members left out.
std::string render_response(const Response& response);

}  // namespace qor::agent::ipc
