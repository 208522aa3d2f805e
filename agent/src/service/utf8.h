// UTF-8 decoding shared by the pipe's framing and the start-up paths: text the agent
// takes from outside (request lines, environment values) must be well-formed.
#pragma once

#include <cstddef>
#include <string_view>

namespace qor::agent {

// Decodes the code point starting at byte `i` of `s` into `cp`; returns its length in
// bytes, 0 when the sequence there is malformed (truncated, overlong, a surrogate, past
// U+10FFFF).
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& cp);

bool is_valid_utf8(std::string_view text);

}  // namespace qor::agent
