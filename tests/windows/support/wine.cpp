/*
 * Detects Wine once, caching the answer in a static that is initialized on the first call.
 */
#include "wine.h"

#include <windows.h>

namespace qor::win_test {

bool running_under_wine() {
  static const bool wine = [] {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return wine;
}

}  // namespace qor::win_test
