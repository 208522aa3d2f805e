#include "core/platform/system_error.h"

#include <windows.h>

#include <memory>

#include "core/platform/wide_text.h"

namespace qor::client::platform {

namespace {
struct LocalFreeDeleter {
  void operator()(wchar_t* p) const { ::LocalFree(p); }
};

bool isSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }
}  // namespace

std::string describeSystemError(unsigned long code) {
  if (code == 0) return "ERROR_SUCCESS";
  wchar_t* raw = nullptr;
  // FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, with the system
  // allocating a buffer of the right size.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
  std::unique_ptr<wchar_t, LocalFreeDeleter> buffer(raw);
  if (length == 0 || !buffer) return "";
  std::wstring text(buffer.get(), length);
  while (!text.empty() && isSpace(text.back())) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && isSpace(text[start])) ++start;
  return toUtf8(text.substr(start));
}

unsigned long lastSystemError() { return ::GetLastError(); }

}  // namespace qor::client::platform
