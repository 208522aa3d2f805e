// The HTTP/1.1 request parser: bytes in, a request or a typed refusal out. It does no
// I/O, so every framing rule is testable with strings alone; the connection feeds it
// what it has read so far and reads more while the answer is "incomplete".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "http_message.h"

namespace qor::devservice {

struct ParseLimits {
  std::size_t maxHeaderBytes = 16 * 1024;
  std::size_t maxBodyBytes = 4 * 1024 * 1024;
};

struct NeedMore {};
struct Parsed {
  HttpRequest request;
  std::size_t consumed = 0;  // bytes of the buffer this request used (pipelining)
};
struct Refused {
  int status = 400;  // the answer to send before closing
  std::string reason;
};

using ParseResult = std::variant<NeedMore, Parsed, Refused>;

ParseResult parseRequest(std::string_view buffer, const ParseLimits& limits = {});

}  // namespace qor::devservice
