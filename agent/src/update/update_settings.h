// What one agent build trusts for updates: the one host packages come from, the key they
// must be signed with, and how the download behaves. The service takes the values that
// were compiled in (`built_in()`); only test programs build other settings, through this
// API, never from the environment or a file.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qor::agent::update {

// 512 MiB: the whole package is held in memory. A package of exactly this size is allowed.
inline constexpr std::uint64_t kPackageSizeCap = 0x20000000;

struct DownloadOptions {
  std::chrono::seconds connect_timeout{15};
  // A read that delivers nothing for this long ends the download.
  std::chrono::seconds stall_timeout{15};
  std::chrono::seconds total_timeout{600};
  std::uint64_t size_cap = kPackageSizeCap;
  // Test programs only: a CA bundle used instead of the system's trust store, and
  // "host:port:address" entries that pin a host name to an address for this transfer.
  // Both are ignored on Windows, where the system's TLS provider decides alone.
  std::optional<std::filesystem::path> ca_file;
  std::vector<std::string> resolve;
};

using PublicKey = std::array<std::uint8_t, 32>;

struct UpdateSettings {
  std::string host;
  // Kept as text so that a key that does not decode surfaces as the job's "embedded
  // pubkey invalid" rather than stopping the agent from starting.
  std::string pubkey_hex;
  DownloadOptions download;
  // The installed release a package must be newer than, and the platform it must be for.
  std::string installed_version;
  std::string platform;

  // The build's QOR_UPDATE_HOST, QOR_UPDATE_PUBKEY, project version and platform with the
  // default download options.
  static UpdateSettings built_in();
};

// The 32 bytes of a 64-character hexadecimal key; nullopt for anything else.
std::optional<PublicKey> decode_public_key(const std::string& hex);

}  // namespace qor::agent::update
