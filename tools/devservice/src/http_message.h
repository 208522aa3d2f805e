// HTTP/1.1 request and response values of the stand-in service, and the pure helpers
// around them (header lookup, query decoding, response framing, HTTP dates).
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qor::devservice {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Case-insensitive header lookup; the first occurrence wins.
const std::string* findHeader(const Headers& headers, std::string_view name);

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // decoded, without the query
  std::map<std::string, std::string> query;
  int versionMinor = 1;  // HTTP/1.{versionMinor}
  Headers headers;
  std::string body;

  const std::string* header(std::string_view name) const { return findHeader(headers, name); }
  // HTTP/1.1 keeps the connection unless told to close; HTTP/1.0 only when asked.
  bool keepAlive() const;
};

struct HttpResponse {
  int status = 200;
  Headers headers;  // Content-Length, Date and Connection are added when framing
  std::string body;

  static HttpResponse json(int status, std::string body);
};

std::string_view reasonPhrase(int status);

// The bytes on the wire. `date` is the value of the "Date" header.
std::string frameResponse(const HttpResponse& response, std::string_view date, bool keepAlive);

// IMF-fixdate, e.g. "Sun, 06 Nov 1994 08:49:37 GMT".
std::string formatHttpDate(std::chrono::system_clock::time_point when);

// Splits "a=1&b=x%20y" into decoded pairs; a later duplicate replaces an earlier one.
std::map<std::string, std::string> parseQuery(std::string_view query);
// Decodes %XX escapes (and '+' as a space when `plusIsSpace`); nothing on a bad escape.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace);

}  // namespace qor::devservice
