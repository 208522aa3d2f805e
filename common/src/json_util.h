// JSON helpers shared by the programs. `nlohmann::json` keeps object keys sorted
// (ascending byte order), which the agent's maps and its configuration files rely on;
// `ordered_json` is for documents whose key order we fix ourselves.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

#include "error.h"

namespace qor::json {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// How deep a parsed document may nest (arrays and objects). Every document we read is a
// handful of levels deep; the limit exists because copying, printing and destroying a
// value recurse once per level, so a hostile line of a few hundred kilobytes of '['
// would otherwise exhaust the stack of whoever handles it.
inline constexpr std::size_t kMaxDepth = 64;

// Parses text; a syntax error, or nesting deeper than kMaxDepth, becomes an Error naming
// the byte offset. A document that is too deep is refused before any value is built.
Result<Json> parse(std::string_view text);
Result<OrderedJson> parse_ordered(std::string_view text);

// Serialises without throwing: invalid UTF-8 in strings is replaced by U+FFFD.
std::string dump_compact(const Json& value);
std::string dump_pretty(const Json& value, int indent = 2);
std::string dump_compact(const OrderedJson& value);
std::string dump_pretty(const OrderedJson& value, int indent = 2);

// Typed member access that never throws: nullptr when missing or of another type.
const std::string* get_string(const Json& object, std::string_view key);
const Json* get_object(const Json& object, std::string_view key);

}  // namespace qor::json
