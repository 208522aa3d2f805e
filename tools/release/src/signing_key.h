// A release signing key: the 32-byte Ed25519 seed, kept in a key file as 64 hexadecimal
// characters (a final line break allowed). The public half, which the agent is built
// with, follows from the seed.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "error.h"

namespace qor::release {

class SigningKey {
 public:
  static constexpr std::size_t kSeedBytes = 32;
  using Seed = std::array<std::uint8_t, kSeedBytes>;

  // A new key from the system's secure random source.
  static Result<SigningKey> generate();
  // The seed as 64 hexadecimal characters, surrounding white space ignored.
  static Result<SigningKey> from_hex(std::string_view text);
  static Result<SigningKey> read_file(const std::filesystem::path& path);

  // Writes the seed (64 lowercase hexadecimal characters and a line break) to a new file
  // readable by its owner alone; an existing file is never overwritten.
  Status write_file(const std::filesystem::path& path) const;

  [[nodiscard]] std::string seed_hex() const;
  // 64 lowercase hexadecimal characters: the 32-byte Ed25519 public key.
  [[nodiscard]] std::string public_key_hex() const;
  // The 64-byte Ed25519 signature of `bytes`.
  [[nodiscard]] std::array<std::uint8_t, 64> sign(std::string_view bytes) const;

 private:
  explicit SigningKey(const Seed& seed);
  Seed seed_{};
  std::array<std::uint8_t, 32> public_key_{};
  std::array<std::uint8_t, 64> secret_key_{};
};

}  // namespace qor::release
