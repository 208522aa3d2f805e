#include "ipc/protocol.h"

namespace qor::agent::ipc {

namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Start of the code point that ends just before `end`.
std::size_t previous_start(std::string_view s, std::size_t end) {
  std::size_t i = end - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

}  // namespace

Response Response::success(std::optional<Json> id, Json result) {
  return {std::move(id), true, std::move(result), std::nullopt};
}

Response Response::failure(std::optional<Json> id, std::string error) {
  return {std::move(id), false, std::nullopt, std::move(error)};
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  char32_t cp = 0;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t len = decode_utf8(text, begin, cp);
    if (len == 0 || !is_white_space(cp)) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t start = previous_start(text, end);
    if (decode_utf8(text, start, cp) != end - start || !is_white_space(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::optional<Result<Request>> parse_request(std::string_view line) {
  const std::string_view trimmed = trim_unicode_whitespace(line);
  if (trimmed.empty()) return std::nullopt;
  auto parsed = json::parse(trimmed);
  if (!parsed.ok()) return Result<Request>(std::move(parsed).error());
  Json& doc = *parsed;
  if (!doc.is_object()) {
    return Result<Request>(Error("invalid type: " + std::string(doc.type_name()) +
                                 ", expected a request object"));
  }
  Request request;
  auto method = doc.find("method");
  if (method == doc.end()) return Result<Request>(Error("missing field `method`"));
  if (!method->is_string()) {
    return Result<Request>(Error("invalid type: " + std::string(method->type_name()) +
                                 " for field `method`, expected a string"));
  }
  request.method = method->get<std::string>();
  if (auto id = doc.find("id"); id != doc.end()) request.id = std::move(*id);
  if (auto params = doc.find("params"); params != doc.end()) request.params = std::move(*params);
  return Result<Request>(std::move(request));
}

std::string render_response(const Response& response) {
  std::string out;
  out.reserve(128);
  out.push_back('{');
  if (response.id) {
    out += "\"id\":";
    out += json::dump_compact(*response.id);
    out.push_back(',');
  }
  out += response.ok ? "\"ok\":true" : "\"ok\":false";
  if (response.result) {
    out += ",\"result\":";
    out += json::dump_compact(*response.result);
  }
  if (response.error) {
    out += ",\"error\":";
    out += json::dump_compact(Json(*response.error));
  }
  out.push_back('}');
  return out;
}

}  // namespace qor::agent::ipc
