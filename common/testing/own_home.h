// A home of its own for one test process: HOME and the XDG data, state, config and cache
// folders point into a fresh temporary folder, and LOCALAPPDATA is cleared, so nothing a
// test runs (the client's log, its settings, a token file, a child it starts) can reach
// the invoking user's real home. Removed with everything in it when the process ends.
// Every test main makes one first; a test that needs other folders sets them itself.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace qor::test_support {

class OwnHome {
 public:
  OwnHome() {
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "qor-test-home-XXXXXX").string();
    if (ec || ::mkdtemp(pattern.data()) == nullptr) {
      // Running on in the real home would defeat the point: stop before any test does.
      std::fprintf(stderr, "cannot make a temporary home for the tests\n");
      std::exit(2);
    }
    root_ = pattern;
    // Readable like a real home: a test may run a child as another user in it.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                            std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                            std::filesystem::perms::others_exec,
                                 ec);
    point("HOME", root_ / "home");
    point("XDG_DATA_HOME", root_ / "home" / ".local" / "share");
    point("XDG_STATE_HOME", root_ / "home" / ".local" / "state");
    point("XDG_CONFIG_HOME", root_ / "home" / ".config");
    point("XDG_CACHE_HOME", root_ / "home" / ".cache");
    ::unsetenv("LOCALAPPDATA");
  }
  ~OwnHome() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  OwnHome(const OwnHome&) = delete;
  OwnHome& operator=(const OwnHome&) = delete;

  const std::filesystem::path& root() const { return root_; }

 private:
  static void point(const char* variable, const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    ::setenv(variable, folder.c_str(), 1);
  }

  std::filesystem::path root_;
};

}  // namespace qor::test_support
