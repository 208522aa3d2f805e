// The file the download helper writes the package into. The agent creates it in its
// private update folder, without a name anyone could open (Linux: O_TMPFILE; Windows:
// deleted with its last handle), lends it to the helper as its standard output, and
// reads it back once the helper has ended.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "child_process.h"
#include "error.h"

namespace qor::agent::update {

class PackageFile {
 public:
  static Result<PackageFile> create(const std::filesystem::path& dir);
  PackageFile(PackageFile&&) noexcept;
  PackageFile& operator=(PackageFile&&) noexcept;
  ~PackageFile();

  // What the helper is given as its standard output.
  [[nodiscard]] process::NativeFile native() const;

  // The whole file from its start, as a copy of the agent's own: whatever might still
  // hold the file cannot change the bytes that are checked and unpacked. More than
  // `cap` bytes: "package exceeded size cap mid-stream", without reading them.
  Result<std::string> read_all(std::uint64_t cap) const;

  struct Impl;

 private:
  explicit PackageFile(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The text of a file larger than the cap, shared by both systems.
inline constexpr const char* kOverCapText = "package exceeded size cap mid-stream";

}  // namespace qor::agent::update
