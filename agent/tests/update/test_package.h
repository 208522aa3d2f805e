// Release packages made in test code: a ZIP built with libzip in memory, its SHA-256
// and an Ed25519 signature with a key of the test's own.
#pragma once

#include <cstdint>
#include <filesystem>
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

// The release record entry ("release.json" at the root) of a qor package.
PackageEntry release_record_entry(const std::string& version, const std::string& platform = "linux");

struct SigningKey {
  std::string public_hex;
  std::vector<std::uint8_t> secret;  // libsodium's 64-byte form

  static SigningKey generate();
  static SigningKey from_seed_hex(const std::string& seed_hex);
  [[nodiscard]] std::string sign_hex(const std::string& bytes) const;
};

std::string sha256_of(const std::string& bytes);

// A short tool run to its end: its exit code (-1 when it did not exit) and both outputs.
struct ToolRun {
  int code = -1;
  std::string out;
  std::string err;
};
ToolRun run_tool(const std::filesystem::path& exe, const std::vector<std::string>& args);

// A package as the release engineer makes one: `qor-release pack --version --platform`
// over `folder` into `zip`, then `qor-release sign --key`. `error` says which step failed.
struct SignedPackage {
  std::string bytes;
  std::string sha256;
  std::string sig;
  std::string error;
};
SignedPackage release_tool_package(const std::filesystem::path& release_exe, const std::filesystem::path& folder,
                                   const std::filesystem::path& zip, const std::string& version,
                                   const std::string& platform, const std::filesystem::path& key_file);

}  // namespace qor::agent::update_testing
