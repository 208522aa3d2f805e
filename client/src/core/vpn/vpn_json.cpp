/*
 * Reads members of JSON objects without throwing: one lookup yields null for a non-object or a
 * missing key, and each typed accessor also yields null when the member has another type.
 */
#include "core/vpn/vpn_json.h"

namespace qor::vpn {
namespace {

// The pointer refers into `object`, so it is valid only while that document is unchanged.
const Json* memberAt(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

const std::string* textAt(const Json& object, std::string_view key) {
  const Json* member = memberAt(object, key);
  return member && member->is_string() ? member->get_ptr<const std::string*>() : nullptr;
}

const Json* objectAt(const Json& object, std::string_view key) {
  const Json* member = memberAt(object, key);
  return member && member->is_object() ? member : nullptr;
}

const Json* arrayAt(const Json& object, std::string_view key) {
  const Json* member = memberAt(object, key);
  return member && member->is_array() ? member : nullptr;
}

// A missing key or a non-text value is unequal, so an empty `expected` never matches an absent
// member.
bool textEquals(const Json& object, std::string_view key, std::string_view expected) {
  const std::string* text = textAt(object, key);
  return text && *text == expected;
}

}  // namespace qor::vpn
