// How one package download behaves: the limits the helper applies to the transfer and
// the size cap both sides hold the package to. The agent decides them; the helper takes
// them from its command line (fetch_arguments.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qor::agent::fetch {

// 512 MiB: the agent holds the whole package in memory to check it. A package of exactly
// this size is allowed.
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

  friend bool operator==(const DownloadOptions&, const DownloadOptions&) = default;
};

}  // namespace qor::agent::fetch
