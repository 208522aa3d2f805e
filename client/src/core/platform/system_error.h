// The operating system's own description of an error code, for messages that name both
// the code and what it means.
#pragma once

#include <string>

namespace qor::client::platform {

// Windows: FormatMessageW's text for a Win32 error, trimmed; "ERROR_SUCCESS" for 0 and
// "" when the system has none. Linux: strerror's text for an errno value.
std::string describeSystemError(unsigned long code);

// The calling thread's last error (GetLastError / errno).
unsigned long lastSystemError();

}  // namespace qor::client::platform
