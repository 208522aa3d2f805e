// The Linux token writer against the real file system, writing as another user (nobody).
// These tests run as root, as CI does; the identity switch needs it.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "auth/refresh.h"
#include "auth/user_account_posix.h"
#include "file_text.h"

namespace qor::agent::auth {
namespace {

namespace fs = std::filesystem;

using test_support::read_file;

class TokenWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to take another user's identity";
    auto nobody = find_user("nobody");
    ASSERT_TRUE(nobody.ok());
    user_ = *nobody;
    root_ = fs::temp_directory_path() /
            ("qor-tok-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
    ::chmod(root_.c_str(), 0755);
    ASSERT_EQ(::chown((root_ / "home").c_str(), user_.uid, user_.gid), 0);
    user_.home = (root_ / "home").string();
    writer_ = make_posix_token_writer([this](SessionId) { return Result(user_); });
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path dir() const { return fs::path(user_.home) / ".local/share/com.qor"; }

  UserAccount user_;
  fs::path root_;
  std::shared_ptr<TokenWriter> writer_;
};

TEST_F(TokenWriterTest, TheFileHoldsExactlyTheTokenOwnedByTheUserWithMode0600) {
  const std::string token = *generate_token();
  ASSERT_TRUE(writer_->write(1, token).ok());
  const fs::path file = dir() / "agent.tok";
  EXPECT_EQ(read_file(file), token);
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, user_.uid);
  EXPECT_EQ(st.st_gid, user_.gid);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, user_.uid);
  EXPECT_FALSE(fs::exists(dir() / "agent.tok.tmp"));
}

TEST_F(TokenWriterTest, WritesWithTheUsersRightsNotRoots) {
  // A home the user cannot write: root could, the user cannot, so the write must fail.
  ASSERT_EQ(::chown(user_.home.c_str(), 0, 0), 0);
  ::chmod(user_.home.c_str(), 0755);
  const Status st = writer_->write(1, *generate_token());
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(st.error().to_string().starts_with("mkdir ~/.local/share/com.qor")) << st.error().to_string();
  EXPECT_FALSE(fs::exists(dir()));
}

TEST_F(TokenWriterTest, AFailedWriteLeavesThePreviousFileWhole) {
  const std::string first = *generate_token();
  ASSERT_TRUE(writer_->write(1, first).ok());
  // A directory where the temporary file goes makes the next write fail before rename.
  fs::create_directory(dir() / "agent.tok.tmp");
  const Status st = writer_->write(1, *generate_token());
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.error().to_string().find("create temp token file"), std::string::npos);
  EXPECT_EQ(read_file(dir() / "agent.tok"), first);
}

TEST_F(TokenWriterTest, ReadersNeverSeeAPartialOrMissingToken) {
  ASSERT_TRUE(writer_->write(1, *generate_token()).ok());
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!done) {
      const std::string content = read_file(dir() / "agent.tok");
      if (content.size() != 64) ++bad;
    }
  });
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(writer_->write(1, *generate_token()).ok());
  done = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
}

// What a user can leave in their own folder to trip the agent: whatever it is, the write
// neither blocks nor lands anywhere but agent.tok, which ends up a plain file of theirs.
TEST_F(TokenWriterTest, NothingPlantedAtTheTemporaryOrFinalNameBlocksOrRedirectsTheWrite) {
  struct Case {
    const char* name;
    const char* at;  // "agent.tok.tmp" or "agent.tok"
    std::function<void(const fs::path&)> plant;
  };
  const fs::path victim = root_ / "victim";  // root's, outside the user's home
  const fs::path own = fs::path(user_.home) / "notes";  // the user's own, elsewhere
  const Case cases[] = {
      {"leftover temporary file of another mode", "agent.tok.tmp",
       [](const fs::path& p) {
         std::ofstream(p) << "stale";
         ::chmod(p.c_str(), 0644);
       }},
      // Opening it for writing would wait for a reader for ever.
      {"FIFO", "agent.tok.tmp", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"link to root's file", "agent.tok.tmp", [&](const fs::path& p) { fs::create_symlink(victim, p); }},
      {"link to the user's other file", "agent.tok.tmp", [&](const fs::path& p) { fs::create_symlink(own, p); }},
      {"final name linked to root's file", "agent.tok", [&](const fs::path& p) { fs::create_symlink(victim, p); }},
      {"final name linked to the user's other file", "agent.tok",
       [&](const fs::path& p) { fs::create_symlink(own, p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    { std::ofstream(victim) << "root's"; }
    { std::ofstream(own) << "mine"; }
    ::chown(own.c_str(), user_.uid, user_.gid);
    fs::remove_all(dir());
    fs::create_directories(dir());
    for (fs::path p = dir(); p != fs::path(user_.home); p = p.parent_path()) {
      ASSERT_EQ(::chown(p.c_str(), user_.uid, user_.gid), 0);
    }
    c.plant(dir() / c.at);
    ::lchown((dir() / c.at).c_str(), user_.uid, user_.gid);

    const std::string token = *generate_token();
    const Status st = writer_->write(1, token);
    ASSERT_TRUE(st.ok()) << st.error().to_string();
    struct stat info{};
    ASSERT_EQ(::lstat((dir() / "agent.tok").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_uid, user_.uid);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(read_file(dir() / "agent.tok"), token);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir() / "agent.tok.tmp")));
    EXPECT_EQ(read_file(victim), "root's");
    EXPECT_EQ(read_file(own), "mine");
  }
}

}  // namespace
}  // namespace qor::agent::auth
