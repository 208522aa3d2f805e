#include "core/storage/secure_storage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "temp_dir.h"

namespace qor::storage {
namespace {
namespace fs = std::filesystem;

class FileSecureStorageTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
  fs::path file_ = dir_.path() / "com.qor" / "qor_client" / "secure_storage.json";
  FileSecureStorage storage_{file_};
};

TEST_F(FileSecureStorageTest, ValuesRoundTripAndAbsentKeysReadAsNothing) {
  auto empty = storage_.read("qor.session.token");
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->has_value());
  ASSERT_TRUE(storage_.write("qor.session.token", "secret-1"));
  ASSERT_TRUE(storage_.write("qor.session.device_id", "dev-1"));
  EXPECT_EQ(storage_.read("qor.session.token")->value_or(""), "secret-1");
  ASSERT_TRUE(storage_.remove("qor.session.token"));
  EXPECT_TRUE(storage_.remove("qor.session.token"));
  EXPECT_FALSE(storage_.read("qor.session.token")->has_value());
  EXPECT_EQ(storage_.read("qor.session.device_id")->value_or(""), "dev-1");
}

TEST_F(FileSecureStorageTest, TheFileIsReadableByItsOwnerOnly) {
  ::umask(0);  // the widest umask must still give 0600
  ASSERT_TRUE(storage_.write("qor.session.token", "secret"));
  ::umask(022);
  struct stat info {};
  ASSERT_EQ(::stat(file_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(FileSecureStorageTest, AWriteNarrowsAFileThatWasMadeWider) {
  ASSERT_TRUE(storage_.write("a", "1"));
  fs::permissions(file_, fs::perms::all);
  ASSERT_TRUE(storage_.write("b", "2"));
  struct stat info {};
  ASSERT_EQ(::stat(file_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(FileSecureStorageTest, ASecondInstanceSeesTheFirstOnesWrites) {
  ASSERT_TRUE(storage_.write("qor.session.token", "t"));
  FileSecureStorage other(file_);
  EXPECT_EQ(other.read("qor.session.token")->value_or(""), "t");
}

TEST_F(FileSecureStorageTest, AnUnreadableFileFailsReadsAndIsNeverOverwritten) {
  fs::create_directories(file_.parent_path());
  std::ofstream(file_) << "[not an object";
  EXPECT_FALSE(storage_.read("k"));
  EXPECT_FALSE(storage_.write("k", "v"));
  std::ifstream in(file_);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "[not an object");
}

}  // namespace
}  // namespace qor::storage
