// UTF-8 <-> UTF-16 for the wide-character Win32 calls. Windows-only.
#pragma once

#include <string>
#include <string_view>

namespace qor::client::platform {

std::wstring toWide(std::string_view utf8);
std::string toUtf8(std::wstring_view wide);

}  // namespace qor::client::platform
