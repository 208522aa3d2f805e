// How the engine matches the keys of its configuration. Its decoder takes a key for a
// field when the two are equal under Unicode simple case folding: "Log", "LOG" and
// "log" are one key to it, and so are "ſervices" (long s) and "services", or "\u212Aey"
// (Kelvin sign) and "key". A guard that compares key bytes sees none of that, so the
// profile guard compares every key in its folded form.
#pragma once

#include <string>
#include <string_view>

namespace qor::agent::sandbox {

// The simple case fold of one code point. Besides the folds of the Unicode data, U+0130
// (capital I with dot) and U+0131 (dotless i) fold to "i": the engine's decoder lowers
// then uppers each code point, which sends both to "I".
char32_t fold_code_point(char32_t cp);

// `key` with every code point folded. Bytes that are not UTF-8 fold to U+FFFD, as they
// are written into the engine's configuration file.
std::string fold_key(std::string_view key);

}  // namespace qor::agent::sandbox
