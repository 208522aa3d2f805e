/*
 * Turns the bytes read so far into one request, a NeedMore, or a Refused that carries the status
 * to send. parseRequest finds the blank line that ends the head and checks the head size. It hands
 * the first line to parseRequestLine and the rest to parseHeaders, then checks Transfer-Encoding
 * and Content-Length and waits until the whole body is in the buffer. The consumed count in Parsed
 * lets the caller drop exactly this request's bytes and parse a pipelined next request from what
 * remains.
 */
#include "request_parser.h"

#include <charconv>

namespace qor::devservice {
namespace {

// Strips only spaces and tabs, and only at the ends; header values pass through here, so "Host:  a
// b " becomes "a b".
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A method or header name must be one or more of these characters, so an empty name, a space or
// any control byte makes the caller refuse with 400.
bool isToken(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// "GET /path?q HTTP/1.1"
std::variant<HttpRequest, Refused> parseRequestLine(std::string_view line) {
  // Exactly two spaces are required. "GET /a HTTP/1.1" gives sp1 = 3 and sp2 = 6; a missing second
  // space or any third space gives 400. sp2 stays npos when sp1 is npos, so find is never called
  // past the end.
  std::size_t sp1 = line.find(' ');
  std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) {
    return Refused{400, "malformed request line"};
  }
  HttpRequest request;
  request.method = std::string(line.substr(0, sp1));
  request.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  std::string_view version = line.substr(sp2 + 1);
  if (!isToken(request.method)) return Refused{400, "malformed method"};
  if (version == "HTTP/1.1") {
    request.versionMinor = 1;
  } else if (version == "HTTP/1.0") {
    request.versionMinor = 0;
  } else {
    // Any version text other than the two exact strings gets 505, even text that is not a version
    // at all.
    return Refused{505, "unsupported HTTP version"};
  }
  // Only targets that start with '/' pass, so the absolute form and "*" are refused here.
  if (request.target.empty() || request.target.front() != '/') {
    return Refused{400, "only origin-form targets are served"};
  }
  std::string_view target = request.target;
  // The path is everything before the first '?' and is percent-decoded, with a nullopt from
  // percentDecode giving 400; the query is parsed only when a '?' exists, and target keeps the raw
  // text.
  std::size_t q = target.find('?');
  auto path = percentDecode(target.substr(0, q), false);
  if (!path) return Refused{400, "bad escape in path"};
  request.path = std::move(*path);
  if (q != std::string_view::npos) request.query = parseQuery(target.substr(q + 1));
  return request;
}

// Splits the header block on CRLF, with the last line running to the end, and stores each name and
// trimmed value in arrival order, keeping duplicates. The first bad line fills refusal and returns
// its address; nullptr means every line parsed.
Refused* parseHeaders(std::string_view block, HttpRequest& request, Refused& refusal) {
  while (!block.empty()) {
    std::size_t eol = block.find("\r\n");
    std::string_view line = block.substr(0, eol);
    block = eol == std::string_view::npos ? std::string_view{} : block.substr(eol + 2);
    std::size_t colon = line.find(':');
    // A line without ':' or with a space before the colon ("Host : x") fails the token check and
    // refuses the whole request.
    if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) {
      refusal = {400, "malformed header line"};
      return &refusal;
    }
    request.headers.emplace_back(std::string(line.substr(0, colon)),
                                 std::string(trim(line.substr(colon + 1))));
  }
  return nullptr;
}

}  // namespace

ParseResult parseRequest(std::string_view buffer, const ParseLimits& limits) {
  std::size_t headEnd = buffer.find("\r\n\r\n");
  if (headEnd == std::string_view::npos) {
    // Without the terminating blank line, a buffer already past the limit can never become a valid
    // head, so it is refused now rather than read further.
    if (buffer.size() > limits.maxHeaderBytes) return Refused{431, "request head too large"};
    return NeedMore{};
  }
  if (headEnd > limits.maxHeaderBytes) return Refused{431, "request head too large"};
  std::string_view head = buffer.substr(0, headEnd);
  std::size_t lineEnd = head.find("\r\n");
  auto line = parseRequestLine(head.substr(0, lineEnd));
  if (auto* refused = std::get_if<Refused>(&line)) return *refused;
  HttpRequest request = std::move(std::get<HttpRequest>(line));
  Refused refusal;
  // lineEnd is npos when the head is only the request line, and then there are no headers to
  // parse.
  if (lineEnd != std::string_view::npos &&
      parseHeaders(head.substr(lineEnd + 2), request, refusal) != nullptr) {
    return refusal;
  }
  // Only the presence of the header matters here, whatever its value.
  if (request.header("Transfer-Encoding") != nullptr) {
    return Refused{501, "chunked request bodies are not served"};
  }
  std::size_t length = 0;
  if (const std::string* value = request.header("Content-Length")) {
    // from_chars takes digits only, so an empty value, a sign or trailing text ("12abc" leaves end
    // short) gives 400, and so does a number too large for size_t (result_out_of_range).
    auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), length);
    if (ec != std::errc() || end != value->data() + value->size()) {
      return Refused{400, "bad Content-Length"};
    }
    if (length > limits.maxBodyBytes) return Refused{413, "request body too large"};
  }
  // Skips the four terminator bytes. With headEnd 30 and Content-Length 5, a 37-byte buffer has 3
  // body bytes and gets NeedMore; at 39 bytes the result is Parsed with consumed 39. Without
  // Content-Length the length is 0 and the body is empty.
  std::size_t bodyStart = headEnd + 4;
  if (buffer.size() - bodyStart < length) return NeedMore{};
  request.body = std::string(buffer.substr(bodyStart, length));
  return Parsed{std::move(request), bodyStart + length};
}

}  // namespace qor::devservice
