#include "json_util.h"

namespace qor::json {
namespace {

// The 1-based byte offset at which `text` opens a level deeper than kMaxDepth, or 0.
// Brackets inside strings do not count. Up to the first syntax error this agrees with
// the parser; past it the parser would refuse the text anyway.
std::size_t too_deep_at(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return i + 1;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return 0;
}

template <class J>
Result<J> parse_as(std::string_view text) {
  if (const std::size_t at = too_deep_at(text); at != 0) {
    return Error("invalid JSON at byte " + std::to_string(at) + ": nested deeper than " +
                 std::to_string(kMaxDepth) + " levels");
  }
  try {
    return J::parse(text.begin(), text.end());
  } catch (const nlohmann::json::parse_error& e) {
    return Error("invalid JSON at byte " + std::to_string(e.byte) + ": " + e.what());
  } catch (const nlohmann::json::out_of_range& e) {
    // A number beyond a double's range ("1e400") is refused this way, not as a syntax
    // error; it is a bad document all the same, not a reason to unwind the caller.
    return Error(std::string("invalid JSON: ") + e.what());
  }
}

template <class J>
std::string dump_as(const J& value, int indent) {
  return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

Result<Json> parse(std::string_view text) { return parse_as<Json>(text); }
Result<OrderedJson> parse_ordered(std::string_view text) { return parse_as<OrderedJson>(text); }

std::string dump_compact(const Json& value) { return dump_as(value, -1); }
std::string dump_pretty(const Json& value, int indent) { return dump_as(value, indent); }
std::string dump_compact(const OrderedJson& value) { return dump_as(value, -1); }
std::string dump_pretty(const OrderedJson& value, int indent) { return dump_as(value, indent); }

const std::string* get_string(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

const Json* get_object(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || !it->is_object()) return nullptr;
  return &*it;
}

}  // namespace qor::json
