// Windows error texts: the code in hexadecimal with a "0x" prefix, then the system's
// message for it.
#pragma once

#include <cstdint>
#include <string>

namespace qor::agent {

std::string win_error_text(std::uint32_t code);
// The text for GetLastError() at the time of the call.
std::string last_win_error();

}  // namespace qor::agent
