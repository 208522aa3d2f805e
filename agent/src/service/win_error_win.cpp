#include <windows.h>

#include <cstdio>

#include "service/win_error.h"

namespace qor::agent {

std::string win_error_text(std::uint32_t code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lx", static_cast<unsigned long>(code));
  char* text = nullptr;
  const DWORD len = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string out = std::string("error ") + hex;
  if (len > 0 && text != nullptr) {
    std::string message(text, len);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    out += ": " + message;
  }
  if (text != nullptr) LocalFree(text);
  return out;
}

std::string last_win_error() { return win_error_text(GetLastError()); }

}  // namespace qor::agent
