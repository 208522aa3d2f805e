/*
 * Fills the update settings from build-time constants and turns the hex public key into its fixed
 * 32-byte array.
 */
#include "update/update_settings.h"

#include <algorithm>

#include "hex.h"
#include "update/build_settings.h"

namespace qor::agent::update {

UpdateSettings UpdateSettings::built_in() {
  UpdateSettings settings;
  settings.host = build::kUpdateHost;
  settings.pubkey_hex = build::kUpdatePubkeyHex;
  settings.installed_version = build::kInstalledVersion;
  settings.platform = build::kReleasePlatform;
  return settings;
}

std::optional<PublicKey> decode_public_key(const std::string& hex) {
  auto bytes = from_hex(hex);
  // Malformed hex and hex of the wrong length, e.g. text decoding to 31 bytes, both give nullopt;
  // only exactly 32 bytes are copied.
  if (!bytes || bytes->size() != PublicKey{}.size()) return std::nullopt;
  PublicKey key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

}  // namespace qor::agent::update
