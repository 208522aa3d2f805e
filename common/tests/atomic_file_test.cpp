// Whole-file writes on Linux against the real file system: what a planted entry at the
// temporary or final name can and cannot do.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "atomic_file.h"
#include "file_text.h"

namespace qor::files {
namespace {

namespace fs = std::filesystem;

using test_support::read_file;

void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

mode_t mode_of(const fs::path& p) {
  struct stat st{};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode;
}

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("qor-atomic-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "dir");
    fs::create_directories(root_ / "elsewhere");
    put(outside(), "outside");
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path target() const { return root_ / "dir" / "config.json"; }
  fs::path temp() const { return root_ / "dir" / "config.json.tmp"; }
  // A file the write must never reach.
  fs::path outside() const { return root_ / "elsewhere" / "victim"; }

  fs::path root_;
};

TEST_F(AtomicFileTest, WritesExactlyTheBytesWithExactlyTheModeAndLeavesNoTemporaryFile) {
  struct Case {
    fs::perms mode;
    mode_t expected;
  };
  const mode_t old_umask = ::umask(077);
  for (const Case c : {Case{fs::perms::owner_read | fs::perms::owner_write, 0600},
                       Case{fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read,
                            0644}}) {
    ASSERT_TRUE(write_file_atomically(target(), "{\"a\":1}\n", {.mode = c.mode}).ok());
    EXPECT_EQ(read_file(target()), "{\"a\":1}\n");
    EXPECT_EQ(mode_of(target()) & 07777, c.expected);
    EXPECT_FALSE(fs::exists(temp()));
  }
  ::umask(old_umask);
}

TEST_F(AtomicFileTest, WhateverSitsAtTheTemporaryNameIsRemovedWithoutBeingFollowedOrOpened) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> plant;
  };
  const fs::path victim = outside();
  const Case cases[] = {
      {"leftover file of another mode",
       [](const fs::path& p) {
         put(p, "stale");
         ::chmod(p.c_str(), 0666);
       }},
      // Opening a FIFO for writing would wait for a reader that never comes.
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"link to a file elsewhere", [victim](const fs::path& p) { fs::create_symlink(victim, p); }},
      {"dangling link", [this](const fs::path& p) { fs::create_symlink(root_ / "elsewhere" / "new", p); }},
      {"hard link to a file elsewhere", [victim](const fs::path& p) { fs::create_hard_link(victim, p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(temp());
    c.plant(temp());
    const Status st = write_file_atomically(target(), "fresh");
    ASSERT_TRUE(st.ok()) << st.error().to_string();
    EXPECT_EQ(read_file(target()), "fresh");
    EXPECT_TRUE(S_ISREG(mode_of(target())));
    EXPECT_EQ(mode_of(target()) & 07777, 0600u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp())));
    EXPECT_EQ(read_file(outside()), "outside");
    EXPECT_FALSE(fs::exists(root_ / "elsewhere" / "new"));
  }
}

TEST_F(AtomicFileTest, ALinkAtTheTargetIsReplacedNotWrittenThrough) {
  fs::create_symlink(outside(), target());
  ASSERT_TRUE(write_file_atomically(target(), "fresh").ok());
  EXPECT_FALSE(fs::is_symlink(target()));
  EXPECT_EQ(read_file(target()), "fresh");
  EXPECT_EQ(read_file(outside()), "outside");
}

TEST_F(AtomicFileTest, FailuresLeaveTheOldFileWholeAndNameTheStep) {
  struct Case {
    const char* name;
    std::function<void()> plant;
    AtomicWriteOptions options;
    std::string expected_prefix;
  };
  const std::string tmp = temp().string();
  const std::string dst = target().string();
  const Case cases[] = {
      // A folder at the temporary name is not removed, so the exclusive create fails.
      {"folder at the temporary name", [&] { fs::create_directory(temp()); }, {}, "create " + tmp + ": "},
      {"worded by the caller", [&] { fs::create_directory(temp()); },
       {.create_context = "open tmp file " + tmp}, "open tmp file " + tmp + ": File exists"},
      {"the cause alone", [&] { fs::create_directory(temp()); }, {.create_context = ""}, "File exists"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(temp());
    put(target(), "old");
    c.plant();
    const Status st = write_file_atomically(target(), "new", c.options);
    ASSERT_FALSE(st.ok());
    EXPECT_TRUE(st.error().to_string().starts_with(c.expected_prefix)) << st.error().to_string();
    EXPECT_EQ(read_file(target()), "old");
  }

  // The rename fails onto a folder that holds something; the temporary file goes away.
  fs::remove_all(temp());
  fs::remove(target());
  fs::create_directories(target() / "inside");
  const Status st = write_file_atomically(target(), "new");
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(st.error().to_string().starts_with("rename " + tmp + " -> " + dst + ": "))
      << st.error().to_string();
  EXPECT_FALSE(fs::exists(temp()));
  EXPECT_TRUE(fs::is_directory(target() / "inside"));

  // A missing folder fails the create step.
  const Status missing = write_file_atomically(root_ / "nowhere" / "x.json", "new");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().to_string().starts_with("create ")) << missing.error().to_string();
}

TEST_F(AtomicFileTest, ReadersSeeTheOldContentOrTheNewNeverAMix) {
  const std::string a(64 * 1024, 'a');
  const std::string b(64 * 1024, 'b');
  ASSERT_TRUE(write_file_atomically(target(), a).ok());
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done) {
      const std::string seen = read_file(target());
      if (seen != a && seen != b) ++torn;
    }
  });
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(write_file_atomically(target(), i % 2 ? a : b).ok());
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace qor::files
