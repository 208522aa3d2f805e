// A response whose body is written piece by piece for as long as it lasts (the release
// stream): the head goes out at once without a Content-Length, each piece as it comes,
// and the connection closes when the body ends.
#pragma once

#include <asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>

#include "http_message.h"

namespace qor::devservice {

class ResponseStream {
 public:
  virtual ~ResponseStream() = default;
  // The next piece of the body, or nothing when the body has ended.
  virtual asio::awaitable<std::optional<std::string>> next() = 0;
};

struct StreamingReply {
  HttpResponse response;                  // status and headers; the body is the stream's
  std::shared_ptr<ResponseStream> stream;  // absent: an ordinary answer with `response.body`
};

// The head of a streamed response: status line and headers, "Connection: close".
std::string frameStreamHead(const HttpResponse& response, std::string_view date);

}  // namespace qor::devservice
