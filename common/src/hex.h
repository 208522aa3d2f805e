// Lowercase hexadecimal text of bytes, high nibble first, and back.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qor {

std::string to_hex(std::span<const std::uint8_t> bytes);

// Whether every character is a hexadecimal digit (either case); true for "".
bool is_hex(std::string_view text);

// The bytes of hexadecimal text (either case); nullopt for an odd length or a character
// that is not a hexadecimal digit.
std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text);

}  // namespace qor
