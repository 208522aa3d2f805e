#include "core/platform/system_error.h"

#include <cerrno>
#include <cstring>

namespace qor::client::platform {

std::string describeSystemError(unsigned long code) {
  // strerror_r's GNU form returns the text, which may or may not live in `buffer`.
  char buffer[256] = {};
  return ::strerror_r(static_cast<int>(code), buffer, sizeof buffer);
}

unsigned long lastSystemError() { return static_cast<unsigned long>(errno); }

}  // namespace qor::client::platform
