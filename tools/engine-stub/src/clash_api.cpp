#include "clash_api.h"

#include <algorithm>
#include <cctype>

#include "json_util.h"

namespace qor::engine_stub {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string_view reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    default: return "Bad Request";
  }
}

HttpResponse error(int status, std::string_view message) {
  return {status, qor::json::dump_compact(qor::json::Json{{"message", message}})};
}

}  // namespace

std::optional<HttpRequest> parse_request_head(std::string_view head) {
  auto line_end = head.find("\r\n");
  if (line_end == std::string_view::npos) return std::nullopt;
  std::string_view line = head.substr(0, line_end);
  auto sp1 = line.find(' ');
  auto sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) return std::nullopt;
  HttpRequest request;
  request.method = std::string(line.substr(0, sp1));
  request.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  if (!line.substr(sp2 + 1).starts_with("HTTP/1.")) return std::nullopt;
  std::string_view rest = head.substr(line_end + 2);
  while (!rest.empty()) {
    auto end = rest.find("\r\n");
    std::string_view header = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    if (header.empty()) break;
    auto colon = header.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    if (lower(trim(header.substr(0, colon))) == "authorization") {
      request.authorization = std::string(trim(header.substr(colon + 1)));
    }
  }
  return request;
}

HttpResponse respond(const HttpRequest& request, std::string_view secret, Totals totals) {
  if (!secret.empty()) {
    std::string expected = "Bearer " + std::string(secret);
    if (!request.authorization || *request.authorization != expected) {
      return error(401, "Unauthorized");
    }
  }
  std::string_view path = request.target;
  path = path.substr(0, path.find('?'));
  if (path != "/connections") return error(404, "Resource not found");
  if (request.method != "GET") return error(405, "Method not allowed");
  qor::json::Json body{{"downloadTotal", totals.download},
                       {"uploadTotal", totals.upload},
                       {"connections", qor::json::Json::array()},
                       {"memory", 0}};
  return {200, qor::json::dump_compact(body)};
}

std::string render(const HttpResponse& response) {
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " +
                    std::string(reason(response.status)) + "\r\n";
  out += "Content-Type: application/json\r\n";
  out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  out += response.body;
  return out;
}

}  // namespace qor::engine_stub
