// Lowercase hexadecimal text of bytes, high nibble first.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace qor {

std::string to_hex(std::span<const std::uint8_t> bytes);

}  // namespace qor
