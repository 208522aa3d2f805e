#include "error.h"

#include <cstring>

namespace qor {

std::string Error::to_string() const {
  std::string out;
  for (auto it = links_.rbegin(); it != links_.rend(); ++it) {
    if (!out.empty()) out += ": ";
    out += *it;
  }
  return out;
}

std::string errno_text(int err) {
  // strerror_r comes in two incompatible flavours; std::strerror is enough because
  // every caller copies the text before another error can be formatted on its thread.
  return std::strerror(err);
}

}  // namespace qor
