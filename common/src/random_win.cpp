#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "random.h"

namespace qor {

Status random_bytes(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const auto chunk = static_cast<ULONG>(
        std::min<std::size_t>(out.size() - done, std::numeric_limits<ULONG>::max()));
    const NTSTATUS rc = BCryptGenRandom(nullptr, out.data() + done, chunk,
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (rc < 0) {
      char text[32];
      std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(rc));
      return Error(std::string("BCryptGenRandom failed: ") + text);
    }
    done += chunk;
  }
  return {};
}

}  // namespace qor
