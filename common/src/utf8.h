// UTF-8 checks shared by the agent and the client: text that crosses a process boundary
// (pipe lines, environment values, a child's output) must be well-formed before it is
// parsed, compared or sent on as JSON text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qor {

// Decodes the code point starting at byte `i` of `s` into `cp`; returns its length in
// bytes, 0 when the sequence there is malformed (truncated, overlong, a surrogate, past
// U+10FFFF).
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& cp);

// Appends the UTF-8 form of `cp` (which must be a Unicode scalar value).
void append_utf8(std::string& out, char32_t cp);

bool is_valid_utf8(std::string_view text);

// `text` with every byte that does not start a well-formed sequence replaced by U+FFFD,
// so a bad byte costs one character and never the rest of the text.
std::string sanitize_utf8(std::string_view text);

// `text` with control characters written as escapes: \n, \r, \t, otherwise \u{hex};
// bytes that are not UTF-8 as \xhh. Everything else is left as it is. Controls are C0
// and C1, DEL and the Unicode line and paragraph separators: whatever a terminal or a
// line-based reader may act on, so text from outside stays one line of a log.
std::string escape_controls(std::string_view text);

}  // namespace qor
