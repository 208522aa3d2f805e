// Whole-file writes on Windows against the real file system: the temporary file, the
// move into place by handle, and what a planted entry or an open reader does to them.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "atomic_file.h"
#include "win_handle.h"
#include "wine.h"
#include "file_text.h"
#include "folders.h"

namespace qor::files {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;

class WinAtomicFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = win_test::case_folder(L"LOCALAPPDATA", "atomic");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

TEST_F(WinAtomicFile, CreatesThenReplacesWholeAndLeavesNoTemporaryFile) {
  const fs::path target = dir_ / "agent.tok";
  ASSERT_TRUE(write_file_atomically(target, "first"));
  EXPECT_EQ(read_file(target), "first");
  ASSERT_TRUE(write_file_atomically(target, std::string(100000, 'x')));
  EXPECT_EQ(read_file(target), std::string(100000, 'x'));
  EXPECT_FALSE(fs::exists(temp_path_for(target)));
}

TEST_F(WinAtomicFile, LeftoverTemporaryFileIsReplacedNotReused) {
  const fs::path target = dir_ / "config.json";
  std::ofstream(temp_path_for(target), std::ios::binary) << "stale bytes of a crashed write, longer";
  ASSERT_TRUE(write_file_atomically(target, "{}"));
  EXPECT_EQ(read_file(target), "{}");
  EXPECT_FALSE(fs::exists(temp_path_for(target)));
}

TEST_F(WinAtomicFile, FolderAtTemporaryNameFailsTheCreateStepAndKeepsTarget) {
  const fs::path target = dir_ / "agent.tok";
  ASSERT_TRUE(write_file_atomically(target, "old"));
  fs::create_directory(temp_path_for(target));
  const Status st = write_file_atomically(target, "new", {.create_context = "create temp token file"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().to_string().rfind("create temp token file: ", 0), 0u) << st.error().to_string();
  EXPECT_EQ(read_file(target), "old");
}

// A reader that shares delete access (as every reader of ours does) does not block the
// swap: the file moves by its handle with POSIX semantics, and the reader keeps the old
// bytes it opened.
TEST_F(WinAtomicFile, ReplacesTargetWhileAReaderHoldsIt_NeedsPosixRenameSemantics) {
  QOR_SKIP_UNDER_WINE("POSIX rename semantics (FileRenameInfoEx on NTFS)");
  const fs::path target = dir_ / "agent.tok";
  ASSERT_TRUE(write_file_atomically(target, "old"));
  win::UniqueHandle reader(CreateFileW(target.c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(reader.valid());
  const Status st = write_file_atomically(target, "new");
  ASSERT_TRUE(st) << st.error().to_string();
  char buffer[8] = {};
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(reader.get(), buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(std::string(buffer, got), "old");
  reader.reset();
  EXPECT_EQ(read_file(target), "new");
}

// A reader that does not share delete access keeps the target: the write fails at the
// rename, with its context, and discards its temporary file instead of leaving it.
TEST_F(WinAtomicFile, TargetLockedWithoutDeleteSharingFailsTheRenameAndCleansUp) {
  const fs::path target = dir_ / "agent.tok";
  ASSERT_TRUE(write_file_atomically(target, "old"));
  win::UniqueHandle reader(CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(reader.valid());
  const Status st = write_file_atomically(target, "new", {.replace_context = "rename token file into place"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().to_string().rfind("rename token file into place: ", 0), 0u) << st.error().to_string();
  reader.reset();
  EXPECT_EQ(read_file(target), "old");
  EXPECT_FALSE(fs::exists(temp_path_for(target)));
}

}  // namespace
}  // namespace qor::files
