// Text at the Win32 boundary: UTF-8 inside our code, UTF-16 for the wide-character calls,
// and the system's own wording of an error code. Windows-only; used by _win.cpp files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "error.h"

namespace qor::win {

// Lenient: invalid UTF-8 becomes U+FFFD (for texts we only display or log).
std::wstring to_wide(std::string_view utf8);
// Strict: invalid UTF-8 is an error (for paths and arguments, where a replaced character
// would silently name something else).
Result<std::wstring> to_wide_checked(std::string_view utf8);
std::string to_utf8(std::wstring_view wide);

// FormatMessageW's text for a Win32 or HRESULT code, trimmed of surrounding white space;
// "" when the system has no text for it.
std::string system_message(std::uint32_t code);
// How our programs print a Win32 code: "error 0x0000abcd" and the system's message after
// ": " when it has one.
std::string error_text(std::uint32_t code);

}  // namespace qor::win
