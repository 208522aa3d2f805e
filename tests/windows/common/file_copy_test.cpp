// Copying a file onto another on Windows: replacing one that exists is the case the C++
// library of the mingw build gets wrong ("File exists"), which failed every update's swap.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "file_copy.h"
#include "win_handle.h"
#include "file_text.h"
#include "folders.h"

namespace qor::files {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;

TEST(WinFileCopy, CreatesOrReplacesTheTargetAndFailsOnAHeldOne) {
  const fs::path dir = win_test::case_folder(L"LOCALAPPDATA", "copy");
  std::ofstream(dir / "new", std::ios::binary) << "new release";
  std::ofstream(dir / "old", std::ios::binary) << "old release, longer than the new";

  ASSERT_TRUE(copy_file_replacing(dir / "new", dir / "created"));
  EXPECT_EQ(read_file(dir / "created"), "new release");
  const Status replaced = copy_file_replacing(dir / "new", dir / "old");
  ASSERT_TRUE(replaced) << replaced.error().to_string();
  EXPECT_EQ(read_file(dir / "old"), "new release");

  // Held the way a running program holds its image: the copy fails and says why.
  win::UniqueHandle held(CreateFileW((dir / "old").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(held.valid());
  const Status blocked = copy_file_replacing(dir / "created", dir / "old");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().to_string().rfind("error 0x00000020", 0), 0u) << blocked.error().to_string();
  EXPECT_FALSE(copy_file_replacing(dir / "missing", dir / "other"));
  held.reset();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qor::files
