/*
 * Holds an Ed25519 key as its seed plus the key pair libsodium derives from it, and moves the seed
 * between memory, hexadecimal text and a key file. generate and from_hex both build through the
 * private constructor, so the public and secret keys follow from the seed.
 */
#include "signing_key.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "hex.h"
#include "unique_fd.h"
#include "utf8_path.h"

namespace qor::release {

SigningKey::SigningKey(const Seed& seed) : seed_(seed) {
  crypto_sign_seed_keypair(public_key_.data(), secret_key_.data(), seed_.data());
}

Result<SigningKey> SigningKey::generate() {
  // sodium_init must succeed before randombytes_buf; calling it again is harmless.
  if (sodium_init() < 0) return Error("libsodium initialisation failed");
  Seed seed{};
  randombytes_buf(seed.data(), seed.size());
  return SigningKey(seed);
}

Result<SigningKey> SigningKey::from_hex(std::string_view text) {
  if (sodium_init() < 0) return Error("libsodium initialisation failed");
  const auto first = text.find_first_not_of(" \t\r\n");
  const auto last = text.find_last_not_of(" \t\r\n");
  // Blank or empty text gives an empty view, and so the "found 0 characters" error.
  const std::string_view hex = first == std::string_view::npos ? std::string_view() : text.substr(first, last - first + 1);
  if (hex.size() != kSeedBytes * 2) {
    return Error("expected 64 hexadecimal characters (a 32-byte Ed25519 seed), found " + std::to_string(hex.size()) +
                 " characters");
  }
  Seed seed{};
  std::size_t decoded = 0;
  const char* end = nullptr;
  // With no ignore set, decoding stops at the first non-hex character, and end shows where it
  // stopped. Example: 32 zeros, a space and 31 zeros pass the length check but stop after 16
  // bytes.
  if (sodium_hex2bin(seed.data(), seed.size(), hex.data(), hex.size(), nullptr, &decoded, &end) != 0 ||
      decoded != kSeedBytes || end != hex.data() + hex.size()) {
    return Error("not hexadecimal");
  }
  return SigningKey(seed);
}

Result<SigningKey> SigningKey::read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error(errno_text(errno)).context("read key file " + path_text(path));
  std::ostringstream text;
  text << in.rdbuf();
  return from_hex(text.str()).context("key file " + path_text(path));
}

Status SigningKey::write_file(const std::filesystem::path& path) const {
  // O_EXCL fails on any existing file and O_NOFOLLOW fails on a link, so an existing key is never
  // replaced; mode 0600 keeps the seed to its owner.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return Error(errno_text(errno)).context("create key file " + path_text(path));
  const std::string text = seed_hex() + "\n";
  std::size_t done = 0;
  // write may write less than asked or be interrupted; the loop carries on from done.
  while (done < text.size()) {
    const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error(errno_text(errno)).context("write key file " + path_text(path));
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return Error(errno_text(errno)).context("write key file " + path_text(path));
  return {};
}

std::string SigningKey::seed_hex() const { return to_hex(seed_); }
std::string SigningKey::public_key_hex() const { return to_hex(public_key_); }

std::array<std::uint8_t, 64> SigningKey::sign(std::string_view bytes) const {
  std::array<std::uint8_t, 64> signature{};
  crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size(), secret_key_.data());
  return signature;
}

}  // namespace qor::release
