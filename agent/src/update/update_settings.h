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

#include "fetch/download_options.h"

namespace qor::agent::update {

using fetch::DownloadOptions;
using fetch::kPackageSizeCap;

using PublicKey = std::array<std::uint8_t, 32>;

struct UpdateSettings {
  std::string host;
  // Kept as text so that a key that does not decode surfaces as the job's "embedded
  // pubkey invalid" rather than stopping the agent from starting.
  std::string pubkey_hex;
  DownloadOptions download;
  // The download helper; unset: the one beside the running agent (fetch::kFetchName).
  // Only tests that run the job inside another program name it.
  std::optional<std::filesystem::path> fetch_program;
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
