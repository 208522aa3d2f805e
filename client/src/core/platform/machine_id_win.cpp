#include "core/platform/machine_id.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "core/platform/system_error.h"
#include "win_text.h"

namespace qor::client::platform {

Result<std::string> readMachineId() {
  // A 32-bit process would be redirected to the WOW64 view, which has no MachineGuid;
  // KEY_WOW64_64KEY reads the real one from either bitness.
  wchar_t buffer[128] = {};
  DWORD size = sizeof(buffer);
  const LSTATUS rc = ::RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography",
                                    L"MachineGuid", RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr,
                                    buffer, &size);
  if (rc != ERROR_SUCCESS) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(rc));
    return Error(std::string(code) + " " + describeSystemError(static_cast<unsigned long>(rc)))
        .context("read HKLM\\SOFTWARE\\Microsoft\\Cryptography\\MachineGuid");
  }
  std::string id = win::to_utf8(std::wstring_view(buffer));
  if (id.empty()) return Error("MachineGuid is empty");
  return id;
}

}  // namespace qor::client::platform
