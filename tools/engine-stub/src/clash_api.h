// The statistics endpoint the client polls: GET /connections with a bearer secret.
// Pure request-in, response-out, so the rules are testable without sockets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qor::engine_stub {

struct HttpRequest {
  std::string method;
  std::string target;
  std::optional<std::string> authorization;  // the header's value, when sent
};

// Parses a request head (request line and headers, up to and including the blank
// line). nullopt when the head is malformed.
std::optional<HttpRequest> parse_request_head(std::string_view head);

struct Totals {
  std::uint64_t download = 0;
  std::uint64_t upload = 0;
};

struct HttpResponse {
  int status = 200;
  std::string body;  // JSON
};

// 401 for a missing or wrong secret (when one is configured), 404 for other paths,
// 405 for other methods on /connections, else the totals.
HttpResponse respond(const HttpRequest& request, std::string_view secret, Totals totals);

// The full response text, with the connection closed after it.
std::string render(const HttpResponse& response);

}  // namespace qor::engine_stub
