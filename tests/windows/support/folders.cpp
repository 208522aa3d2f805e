/*
 * Builds per-test folders below a folder named by an environment variable, and asks the shell for
 * the local application data known folder.
 */
#include "folders.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <system_error>

namespace qor::win_test {

namespace fs = std::filesystem;

fs::path case_folder(const wchar_t* variable, const std::string& prefix) {
  const wchar_t* base = _wgetenv(variable);
  EXPECT_NE(base, nullptr) << "the test main sets every folder variable";
  const fs::path dir = fs::path(base != nullptr ? base : L".") /
                       (prefix + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::error_code ec;
  // Cleared first so a case starts empty even after an earlier run left files there; failures of
  // both calls are ignored.
  fs::remove_all(dir, ec);
  fs::create_directories(dir, ec);
  return dir;
}

fs::path known_local_app_data() {
  PWSTR folder = nullptr;
  EXPECT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder)));
  fs::path path(folder != nullptr ? folder : L"");
  // The path is copied out before the buffer is freed, and freeing a null pointer does nothing.
  CoTaskMemFree(folder);
  return path;
}

}  // namespace qor::win_test
