#include <sodium.h>

#include "random.h"

namespace qor {

Status random_bytes(std::span<std::uint8_t> out) {
  // sodium_init is idempotent and thread-safe; it fails only when no entropy source
  // can be opened, which must never be papered over with a weaker generator.
  if (sodium_init() < 0) return Error("libsodium initialisation failed");
  randombytes_buf(out.data(), out.size());
  return {};
}

}  // namespace qor
