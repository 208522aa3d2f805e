// Cryptographically secure random bytes from the operating system's generator
// (libsodium's randombytes on Linux, BCryptGenRandom on Windows).
#pragma once

#include <cstdint>
#include <span>

#include "error.h"

namespace qor {

Status random_bytes(std::span<std::uint8_t> out);

}  // namespace qor
