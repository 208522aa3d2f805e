/*
 * Builds and reads the HTTP/1.1 pieces the server passes around: case-insensitive header lookup,
 * the keep-alive decision for a parsed request, percent-decoding and query splitting, the
 * reason-phrase table, and the framing of a response into wire bytes. frameResponse is the last
 * step before a write. It keeps the response's own headers but always supplies Content-Length and
 * Connection itself, and adds a Date only when the response lacks one. None of these functions
 * share state; the date text is passed in by the caller.
 */
#include "http_message.h"

#include <cctype>
#include <ctime>

namespace qor::devservice {
namespace {

// Compares byte by byte after tolower, so only ASCII letters fold and "Content-Length" equals
// "content-length". The cast to unsigned char keeps bytes above 0x7F from reaching tolower as
// negative values, which would be undefined.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Returns 0 to 15 for one hex digit of either case and -1 for anything else, which percentDecode
// treats as a bad escape.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The returned pointer points into the vector, so it stays valid only while the headers are not
// modified.
const std::string* findHeader(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoreCase(key, name)) return &value;
  }
  return nullptr;
}

// An explicit "close" wins in every version. Any minor version other than 0 counts as 1.1 here, so
// "HTTP/1.1" with no Connection header keeps the connection, while "HTTP/1.0" with none closes it.
bool HttpRequest::keepAlive() const {
  const std::string* connection = header("Connection");
  if (connection != nullptr && equalsIgnoreCase(*connection, "close")) return false;
  if (versionMinor == 0) return connection != nullptr && equalsIgnoreCase(*connection, "keep-alive");
  return true;
}

HttpResponse HttpResponse::json(int status, std::string body) {
  HttpResponse response;
  response.status = status;
  response.headers.emplace_back("Content-Type", "application/json");
  response.body = std::move(body);
  return response;
}

std::string_view reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 505: return "HTTP Version Not Supported";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    // Unlisted codes still get a non-empty phrase, so the status line keeps its three parts, e.g.
    // "HTTP/1.1 418 Status".
    default: return "Status";
  }
}

std::string frameResponse(const HttpResponse& response, std::string_view date, bool keepAlive) {
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " ";
  out += reasonPhrase(response.status);
  out += "\r\n";
  bool hasDate = false;
  for (const auto& [name, value] : response.headers) {
    // Length and connection headers from the response are dropped so they cannot contradict the
    // values computed below from the body size and the keepAlive argument.
    if (equalsIgnoreCase(name, "Content-Length") || equalsIgnoreCase(name, "Connection")) continue;
    if (equalsIgnoreCase(name, "Date")) hasDate = true;  // a scripted answer may fix its own
    out += name + ": " + value + "\r\n";
  }
  if (!hasDate) out += "Date: " + std::string(date) + "\r\n";
  out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  out += "\r\n";
  out += response.body;
  return out;
}

std::string formatHttpDate(std::chrono::system_clock::time_point when) {
  // gmtime_r gives the UTC fields. strftime returns 0 if the text does not fit in 64 bytes, and
  // that yields an empty string.
  std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char buffer[64];
  std::size_t n = std::strftime(buffer, sizeof buffer, "%a, %d %b %Y %H:%M:%S GMT", &utc);
  return std::string(buffer, n);
}

std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+' && plusIsSpace) {
      out += ' ';
    } else if (c == '%') {
      // Two characters must follow the '%'. In "a%4" the '%' sits at i = 1, and i + 2 = 3 is not
      // below the size 3, so the whole decode fails instead of reading past the end.
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = hexValue(text[i + 1]);
      int lo = hexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      // E.g. "%2F" gives 2 * 16 + 15 = 47, the '/' byte; i then skips the two digits.
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::map<std::string, std::string> parseQuery(std::string_view query) {
  std::map<std::string, std::string> out;
  // Pairs are split at '&', and empty pairs, as in "a=1&&b=2" or after a trailing '&', are
  // skipped.
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.empty()) continue;
    std::size_t eq = pair.find('=');
    auto key = percentDecode(pair.substr(0, eq), true);
    // A key without '=' gets an empty value, so "flag" maps to "". A pair with a bad escape in its
    // key or value is dropped whole, not kept half-decoded.
    auto value = eq == std::string_view::npos ? std::optional<std::string>("")
                                              : percentDecode(pair.substr(eq + 1), true);
    if (key && value) out[*key] = *value;
  }
  return out;
}

}  // namespace qor::devservice
