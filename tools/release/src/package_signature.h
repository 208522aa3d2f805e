// What a release engineer hands to the release service with a package: its SHA-256 and
// its Ed25519 signature, in the hexadecimal forms the agent's update.apply takes. Both
// cover the raw bytes of the whole package file.
#pragma once

#include <filesystem>
#include <string>

#include "error.h"
#include "signing_key.h"

namespace qor::release {

struct PackageSignature {
  std::string sha256;  // 64 lowercase hexadecimal characters
  std::string sig;     // 128 lowercase hexadecimal characters
};

Result<PackageSignature> sign_bytes(std::string_view package, const SigningKey& key);
Result<PackageSignature> sign_package(const std::filesystem::path& package, const SigningKey& key);

// {"sha256": …, "sig": …} on one line.
std::string signature_json(const PackageSignature& signature);

}  // namespace qor::release
