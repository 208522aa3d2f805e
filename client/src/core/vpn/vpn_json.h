// Never-throwing member access on the ordered JSON documents of the VPN engine. Server
// profiles come from outside, so every read tolerates a member of the wrong type.
#pragma once

#include <string>
#include <string_view>

#include "json_util.h"

namespace qor::vpn {

using Json = qor::json::OrderedJson;

// The member when `object` is an object holding `key` with a text value; else nullptr.
const std::string* textAt(const Json& object, std::string_view key);
// The member when `object` is an object holding `key` with an object value; else nullptr.
const Json* objectAt(const Json& object, std::string_view key);
// The member when `object` is an object holding `key` with an array value; else nullptr.
const Json* arrayAt(const Json& object, std::string_view key);
// True when `object` is an object whose `key` is the text `expected`.
bool textEquals(const Json& object, std::string_view key, std::string_view expected);

}  // namespace qor::vpn
