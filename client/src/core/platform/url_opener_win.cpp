// Windows: the shell opens the link with the registered handler; a scheme has one when
// its key exists under HKEY_CLASSES_ROOT.
#include "core/platform/url_opener.h"

#include <windows.h>
#include <shellapi.h>

#include "win_text.h"

namespace qor::client::platform {

bool canOpenScheme(const std::string& scheme) {
  HKEY key = nullptr;
  const std::wstring name = qor::win::to_wide(scheme);
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, name.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  const bool isProtocol = RegQueryValueExW(key, L"URL Protocol", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(key);
  return isProtocol;
}

bool openExternalUrl(const std::string& url) {
  const std::wstring wide = qor::win::to_wide(url);
  // Values above 32 mean the shell accepted the link.
  const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return result > 32;
}

}  // namespace qor::client::platform
