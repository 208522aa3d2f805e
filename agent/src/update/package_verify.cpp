#include "update/package_verify.h"

#include <sodium.h>

#include <algorithm>
#include <future>
#include <optional>

#include "ascii_text.h"
#include "hex.h"
#include "sha256.h"
#include "update/update_settings.h"

namespace qor::agent::update {

namespace {

// The signature check alone, after the key and the signature text were judged.
Status check_signature(std::string_view package, const std::string& sig_hex, const std::string& pubkey_hex) {
  if (sodium_init() < 0) return Error("libsodium initialisation failed");
  const auto key = decode_public_key(pubkey_hex);
  if (!key || crypto_core_ed25519_is_valid_point(key->data()) != 1) return Error("embedded pubkey invalid");
  const auto sig = from_hex(sig_hex);
  if (!sig) return Error("signature not hex");
  if (sig->size() != crypto_sign_BYTES) return Error("signature wrong length");
  if (crypto_sign_verify_detached(sig->data(), reinterpret_cast<const unsigned char*>(package.data()),
                                  package.size(), key->data()) != 0) {
    return Error("signature verification failed");
  }
  return {};
}

}  // namespace

Status verify_package(std::string_view package, const std::string& sha256_hex_requested,
                      const std::string& sig_hex, const std::string& pubkey_hex) {
  // Ed25519 hashes the whole message (SHA-512) just as the digest check does (SHA-256);
  // on a large package both passes dominate, so they run side by side.
  auto signature = std::async(std::launch::async, [&] { return check_signature(package, sig_hex, pubkey_hex); });
  auto computed = sha256_hex(package);
  Status sig_outcome = signature.get();
  if (!computed) return std::move(computed).error().context("sha256");
  if (!equal_ignoring_ascii_case(*computed, sha256_hex_requested)) {
    return Error("sha256 mismatch: expected " + sha256_hex_requested + ", got " + *computed);
  }
  return sig_outcome;
}

}  // namespace qor::agent::update
