// SHA-256 over bytes, as lowercase hex. One small interface over the platform's own
// implementation (libsodium on Linux, CNG on Windows) so callers never see either.
#pragma once

#include <string>
#include <string_view>

#include "error.h"

namespace qor {

// 64 lowercase hexadecimal characters. Fails only when the platform provider does.
Result<std::string> sha256_hex(std::string_view bytes);

}  // namespace qor
