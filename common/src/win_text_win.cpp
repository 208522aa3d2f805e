#include "win_text.h"

#include <windows.h>

#include <cstdio>
#include <memory>

namespace qor::win {

namespace {

std::wstring widen(std::string_view utf8, DWORD flags) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int needed = ::MultiByteToWideChar(CP_UTF8, flags, utf8.data(), size, nullptr, 0);
  if (needed <= 0) return {};
  std::wstring out(static_cast<std::size_t>(needed), L'\0');
  ::MultiByteToWideChar(CP_UTF8, flags, utf8.data(), size, out.data(), needed);
  return out;
}

bool is_trimmed(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

struct LocalFreeDeleter {
  void operator()(wchar_t* p) const { ::LocalFree(p); }
};

}  // namespace

std::wstring to_wide(std::string_view utf8) { return widen(utf8, 0); }

Result<std::wstring> to_wide_checked(std::string_view utf8) {
  if (utf8.empty()) return std::wstring();
  std::wstring out = widen(utf8, MB_ERR_INVALID_CHARS);
  if (out.empty()) return Error("text is not valid UTF-8");
  return out;
}

std::string to_utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int needed =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string out(static_cast<std::size_t>(needed), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, out.data(), needed, nullptr, nullptr);
  return out;
}

std::string system_message(std::uint32_t code) {
  wchar_t* raw = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
  std::unique_ptr<wchar_t, LocalFreeDeleter> buffer(raw);
  if (length == 0 || !buffer) return {};
  std::wstring_view text(buffer.get(), length);
  while (!text.empty() && is_trimmed(text.back())) text.remove_suffix(1);
  while (!text.empty() && is_trimmed(text.front())) text.remove_prefix(1);
  return to_utf8(text);
}

std::string error_text(std::uint32_t code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lx", static_cast<unsigned long>(code));
  std::string out = std::string("error ") + hex;
  if (std::string message = system_message(code); !message.empty()) out += ": " + message;
  return out;
}

}  // namespace qor::win
