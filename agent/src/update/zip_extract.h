// Unpacks a verified package (a ZIP held in memory) into the staging folder.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "error.h"

struct zip;
using zip_t = struct zip;

namespace qor::agent::update {

// The path an entry name stands for under `staging`, or nullopt when the name must not
// be extracted: absolute, with a drive or root prefix, containing a NUL character or a colon, or
// with ".." parts that would leave the staging folder. Both "/" and "\" separate parts.
std::optional<std::filesystem::path> contained_entry_path(const std::filesystem::path& staging,
                                                          std::string_view name);

// A verified package (a ZIP held in memory, read in place), opened once: its release
// record is read from it before anything is unpacked.
class PackageArchive {
 public:
  // Fails with "open zip" and the reader's message.
  static Result<PackageArchive> open(std::string_view package);

  // The data of the entry named exactly `name` (a file at the package's root), nullopt
  // when there is none. An entry larger than `limit` bytes fails ("larger than {limit}
  // bytes"), as does reading it ("zip entry").
  Result<std::optional<std::string>> read_entry(std::string_view name, std::size_t limit) const;

  // Every entry in archive order (see extract_package). `stop` is looked at before each
  // entry: once requested, nothing more is written ("update cancelled").
  Status extract_to(const std::filesystem::path& staging, const std::stop_token& stop = {}) const;

 private:
  struct Closer {
    void operator()(zip_t* za) const;
  };
  explicit PackageArchive(zip_t* za) : za_(za) {}
  std::unique_ptr<zip_t, Closer> za_;
};

// Every entry in archive order. An unsafe name is skipped with the WARN "skipping unsafe
// zip entry: {name}"; a name ending in "/" or "\" is a folder. An entry the archive marks
// as a symbolic link becomes a plain file holding the link's text, never a link. Where
// the archive records Unix permission bits, the file keeps its read and execute bits
// (Linux). Failures: "open zip", "zip entry", "mkdir for zip entry", "create {path}",
// "write zip entry", with the cause.
Status extract_package(std::string_view package, const std::filesystem::path& staging);

}  // namespace qor::agent::update
