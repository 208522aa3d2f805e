#include "json_util.h"

namespace qor::json {
namespace {

template <class J>
Result<J> parse_as(std::string_view text) {
  try {
    return J::parse(text.begin(), text.end());
  } catch (const nlohmann::json::parse_error& e) {
    return Error("invalid JSON at byte " + std::to_string(e.byte) + ": " + e.what());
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
