#include "core/platform/system_error.h"

#include <windows.h>

#include "win_text.h"

namespace qor::client::platform {

std::string describeSystemError(unsigned long code) {
  if (code == 0) return "ERROR_SUCCESS";
  return win::system_message(static_cast<std::uint32_t>(code));
}

unsigned long lastSystemError() { return ::GetLastError(); }

}  // namespace qor::client::platform
