// The package checks before anything is unpacked: its SHA-256 digest against the
// requested one, then its Ed25519 signature (over the raw bytes of the whole package)
// against the key built into the agent.
#pragma once

#include <string>
#include <string_view>

#include "error.h"

namespace qor::agent::update {

// Both checks; the first failure in this order: "sha256 mismatch: expected {requested},
// got {computed}", "embedded pubkey invalid", "signature not hex", "signature wrong
// length", "signature verification failed". The two digests of the package run on two
// threads at once; the outcome is reported in the order above whatever finishes first.
Status verify_package(std::string_view package, const std::string& sha256_hex_requested,
                      const std::string& sig_hex, const std::string& pubkey_hex);

}  // namespace qor::agent::update
