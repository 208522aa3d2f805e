// The client's protected credential file on Windows: sealed with DPAPI for this user, so
// the bytes on disk are not the secret, and anything but our own sealed data is refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/platform/protected_file.h"
#include "file_text.h"
#include "folders.h"

namespace qor::client::platform {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;

class WinProtectedFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file sits below a folder from `case_folder` for APPDATA and "com.qor", and TearDown
    // removes it after each test.
    file_ = win_test::case_folder(L"APPDATA", "com.qor") / "secure-storage";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove(file_, ec);
  }
  fs::path file_;
};

TEST_F(WinProtectedFile, ReadsBackWhatItSealedAndStoresNoPlaintext) {
  const std::string secret = R"({"qor.session.refresh":"rt-0123456789abcdef"})";
  ASSERT_TRUE(writeProtectedFile(file_, secret));
  // The plaintext marker must not appear anywhere in the bytes on disk.
  EXPECT_EQ(read_file(file_).find("rt-0123456789abcdef"), std::string::npos);
  // The result holds two layers: the outer one reports whether the read succeeded, and the inner
  // one whether a file was there.
  auto back = readProtectedFile(file_);
  ASSERT_TRUE(back) << back.error().to_string();
  ASSERT_TRUE(*back);
  EXPECT_EQ(**back, secret);

  // A second write replaces the whole content; reading it back gives only the new text.
  ASSERT_TRUE(writeProtectedFile(file_, "replaced"));
  back = readProtectedFile(file_);
  ASSERT_TRUE(back && *back);
  EXPECT_EQ(**back, "replaced");
}

TEST_F(WinProtectedFile, MissingFileIsNothingAndForeignBytesAreRefused) {
  auto missing = readProtectedFile(file_);
  // A missing file counts as a success with nothing in it, not as an error.
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);

  fs::create_directories(file_.parent_path());
  // Bytes that were never sealed fail the unseal step, and the error names CryptUnprotectData.
  std::ofstream(file_, std::ios::binary) << "plain text someone put here";
  auto foreign = readProtectedFile(file_);
  ASSERT_FALSE(foreign);
  EXPECT_NE(foreign.error().to_string().find("CryptUnprotectData"), std::string::npos)
      << foreign.error().to_string();
}

TEST_F(WinProtectedFile, AlteredSealedDataIsRefused) {
  ASSERT_TRUE(writeProtectedFile(file_, "a secret of some length to seal"));
  std::string sealed = read_file(file_);
  ASSERT_GT(sealed.size(), 8u);
  // XOR with 0x5a always changes the byte; for a 200-byte file it hits index 192, and the read
  // must fail.
  sealed[sealed.size() - 8] = static_cast<char>(sealed[sealed.size() - 8] ^ 0x5a);
  std::ofstream(file_, std::ios::binary | std::ios::trunc) << sealed;
  EXPECT_FALSE(readProtectedFile(file_));
}

}  // namespace
}  // namespace qor::client::platform
