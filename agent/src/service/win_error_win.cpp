#include <windows.h>

#include <cstdio>

#include "service/win_error.h"
#include "win_text.h"

namespace qor::agent {

std::string win_error_text(std::uint32_t code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lx", static_cast<unsigned long>(code));
  std::string out = std::string("error ") + hex;
  if (std::string message = win::system_message(code); !message.empty()) out += ": " + message;
  return out;
}

std::string last_win_error() { return win_error_text(GetLastError()); }

}  // namespace qor::agent
