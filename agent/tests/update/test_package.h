// Release packages made in test code: a ZIP built with libzip in memory, its SHA-256
// and an Ed25519 signature with a key of the test's own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qor::agent::update_testing {

struct PackageEntry {
  std::string name;
  std::string data;
  // Unix mode recorded in the archive (type and permission bits); nullopt records none.
  std::optional<std::uint32_t> unix_mode;
  bool store_only = false;  // no compression
};

std::string make_zip(const std::vector<PackageEntry>& entries);

struct SigningKey {
  std::string public_hex;
  std::vector<std::uint8_t> secret;  // libsodium's 64-byte form

  static SigningKey generate();
  static SigningKey from_seed_hex(const std::string& seed_hex);
  [[nodiscard]] std::string sign_hex(const std::string& bytes) const;
};

std::string sha256_of(const std::string& bytes);

}  // namespace qor::agent::update_testing
