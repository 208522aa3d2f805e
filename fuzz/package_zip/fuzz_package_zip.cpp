// An update package after its signature checked out: the ZIP is opened in memory, its
// release record read, and every entry unpacked into a scratch staging folder, as the
// update job does (here even when the record refuses the package, so the extraction sees
// every input).
//
// Promises checked: no input crashes, leaks or hangs the extraction; an entry name that
// is taken stands for a path inside the staging folder (the input's bytes are tried as a
// name too); nothing is written beside the staging folder; nothing in it is a symbolic
// link, writable by others, or set-id.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "update/release_check.h"
#include "update/zip_extract.h"

namespace {

namespace fs = std::filesystem;
using qor::fuzz::expect;

// One folder per process, holding only "staging" while an input is unpacked.
const fs::path& scratch() {
  static const fs::path folder = [] {
    fs::path base = fs::temp_directory_path() / ("qor-fuzz-package-" + std::to_string(::getpid()));
    fs::create_directories(base);
    return base;
  }();
  return folder;
}

void expect_contained(const fs::path& root, const fs::path& staging) {
  for (const auto& entry : fs::directory_iterator(root)) {
    expect(entry.path() == staging, "nothing is written beside the staging folder");
  }
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(staging, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    expect(!it->is_symlink(), "an unpacked entry is never a link");
    const auto perms = it->symlink_status(ec).permissions();
    expect((perms & (fs::perms::others_write | fs::perms::set_uid | fs::perms::set_gid)) == fs::perms::none,
           "an unpacked entry is neither writable by others nor set-id");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qor::agent::update;
  const std::string_view package(reinterpret_cast<const char*>(data), size);
  if (auto target = contained_entry_path("/staging", package)) {
    const fs::path inside = target->lexically_relative("/staging");
    expect(!inside.empty() && *inside.begin() != "..", "a taken entry name stays inside the staging folder");
  }
  auto archive = PackageArchive::open(package);
  if (!archive) return 0;
  (void)check_release(*archive, "0.2.0", {"linux", "0.1.0"});

  const fs::path staging = scratch() / "staging";
  fs::create_directories(staging);
  (void)archive->extract_to(staging);
  expect_contained(scratch(), staging);
  fs::remove_all(staging);
  return 0;
}
