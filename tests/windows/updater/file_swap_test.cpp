// The updater's file swap on Windows with the real copier and clock: a file another
// program still holds open (as a program just ended may for a moment) is retried until
// it is free, and one that stays held undoes the whole swap.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "clock.h"
#include "file_swap.h"
#include "update_log.h"
#include "win_handle.h"
#include "file_text.h"
#include "folders.h"

namespace qor::updater {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using namespace std::chrono_literals;

void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// The file opened the way a running program holds its image: nobody may write it.
win::UniqueHandle hold(const fs::path& p) {
  return win::UniqueHandle(
      CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

class WinFileSwap : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = win_test::case_folder(L"PROGRAMDATA", "swap");
    // The release installed now, and the staged one that replaces two files and adds one.
    put(install() / "QOR.Agent.exe", "agent 1");
    put(install() / "qor_client.exe", "client 1");
    put(install() / "keep.txt", "untouched");
    put(staging() / "QOR.Agent.exe", "agent 2");
    put(staging() / "qor_client.exe", "client 2");
    put(staging() / "data" / "new.dll", "added");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path install() const { return root_ / "install"; }
  fs::path staging() const { return root_ / "staging"; }
  fs::path rollback() const { return root_ / "rollback"; }

  fs::path root_;
  SystemFileCopier copier_;
  SystemClock clock_;
  UpdateLog log_{fs::path(_wgetenv(L"PROGRAMDATA")) / "updater-swap.log"};
};

TEST_F(WinFileSwap, RetriesAFileHeldOpenUntilItIsReleased) {
  auto held = hold(install() / "qor_client.exe");
  ASSERT_TRUE(held.valid());
  std::thread release([&held] {
    std::this_thread::sleep_for(300ms);
    held.reset();
  });
  FileSwap swap(copier_, clock_, log_, RetryPolicy{50, 50ms});
  auto copied = swap.apply(staging(), install(), rollback());
  release.join();
  ASSERT_TRUE(copied) << copied.error().to_string();
  EXPECT_EQ(*copied, 3);
  EXPECT_EQ(read_file(install() / "QOR.Agent.exe"), "agent 2");
  EXPECT_EQ(read_file(install() / "qor_client.exe"), "client 2");
  EXPECT_EQ(read_file(install() / "data" / "new.dll"), "added");
  EXPECT_EQ(read_file(install() / "keep.txt"), "untouched");
  swap.discard_backup();
  EXPECT_FALSE(fs::exists(rollback()));
}

TEST_F(WinFileSwap, FileThatStaysHeldRollsTheWholeSwapBack) {
  // Files are copied in the staging folder's order; whichever comes after the held one
  // is never reached, whichever came before is put back.
  auto held = hold(install() / "qor_client.exe");
  ASSERT_TRUE(held.valid());
  FileSwap swap(copier_, clock_, log_, RetryPolicy{5, 20ms});
  auto copied = swap.apply(staging(), install(), rollback());
  ASSERT_FALSE(copied);
  swap.roll_back();
  held.reset();
  EXPECT_EQ(read_file(install() / "QOR.Agent.exe"), "agent 1");
  EXPECT_EQ(read_file(install() / "qor_client.exe"), "client 1");
  EXPECT_EQ(read_file(install() / "keep.txt"), "untouched");
  EXPECT_FALSE(fs::exists(install() / "data" / "new.dll"));
  EXPECT_FALSE(fs::exists(install() / "data"));
}

}  // namespace
}  // namespace qor::updater
