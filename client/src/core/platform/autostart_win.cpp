// Windows: a value under the per-user Run key, which Explorer reads at login. Only our
// value is touched; the key itself belongs to the system.
#include <windows.h>

#include "core/platform/autostart.h"
#include "win_text.h"

namespace qor::client::platform {

namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kValueName = L"QOR VPN";

// Closes the key when it goes out of scope.
class RegKey {
 public:
  RegKey() = default;
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  ~RegKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

Error registryError(LONG code, const std::string& what) {
  return Error(win::error_text(static_cast<std::uint32_t>(code))).context(what);
}

}  // namespace

std::string autostartLocation() { return "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\QOR VPN"; }

bool autostartInstalled() {
  RegKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, key.out()) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(key.get(), kValueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
  return (type == REG_SZ || type == REG_EXPAND_SZ) && size > sizeof(wchar_t);
}

Status installAutostart(const std::filesystem::path& executable) {
  RegKey key;
  LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.out(), nullptr);
  if (rc != ERROR_SUCCESS) return registryError(rc, "open the Run key");
  // The path is quoted: Explorer splits an unquoted command at its first space.
  const std::wstring command = L"\"" + executable.wstring() + L"\"";
  rc = RegSetValueExW(key.get(), kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                      static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  if (rc != ERROR_SUCCESS) return registryError(rc, "write the Run value \"QOR VPN\"");
  return {};
}

Status removeAutostart() {
  RegKey key;
  LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, key.out());
  if (rc == ERROR_FILE_NOT_FOUND) return {};
  if (rc != ERROR_SUCCESS) return registryError(rc, "open the Run key");
  rc = RegDeleteValueW(key.get(), kValueName);
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return registryError(rc, "remove the Run value \"QOR VPN\"");
  return {};
}

}  // namespace qor::client::platform
