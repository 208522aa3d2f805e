// The agent's data folders on Windows: who may own them without a takeover, and a
// restart that finds the folders it made itself (the owner a folder gets is the creating
// token's default owner, which is not SYSTEM when the agent runs under another account).
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "service/folder_owner_win.h"
#include "service/log.h"
#include "service/logging_setup.h"
#include "service/paths.h"
#include "win_handle.h"
#include "wine.h"

namespace qor::agent {
namespace {

namespace fs = std::filesystem;

// Builds a well-known SID into a buffer of SECURITY_MAX_SID_SIZE bytes; a failed call is recorded
// as a test failure without stopping the test, and the buffer is still returned.
std::vector<BYTE> well_known(WELL_KNOWN_SID_TYPE type) {
  std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  EXPECT_TRUE(CreateWellKnownSid(type, nullptr, sid.data(), &size)) << type;
  return sid;
}

// Parses an SDDL SID string and copies exactly GetLengthSid bytes out of the system-allocated SID
// before freeing it, so the result owns its bytes.
std::vector<BYTE> from_text(const wchar_t* text) {
  PSID sid = nullptr;
  EXPECT_TRUE(ConvertStringSidToSidW(text, &sid));
  std::vector<BYTE> out(static_cast<const BYTE*>(sid), static_cast<const BYTE*>(sid) + GetLengthSid(sid));
  LocalFree(sid);
  return out;
}

// Reads this process's TokenUser or TokenOwner into a 512-byte buffer; the SID pointer in either
// structure points into that buffer, so its bytes are copied out before the array goes away. Any
// class other than TokenUser is read as TOKEN_OWNER.
std::vector<BYTE> own_token(TOKEN_INFORMATION_CLASS what) {
  win::UniqueHandle token;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()));
  std::array<BYTE, 512> info{};
  DWORD size = 0;
  EXPECT_TRUE(GetTokenInformation(token.get(), what, info.data(), info.size(), &size));
  PSID sid = what == TokenUser ? reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid
                               : reinterpret_cast<TOKEN_OWNER*>(info.data())->Owner;
  return {static_cast<const BYTE*>(sid), static_cast<const BYTE*>(sid) + GetLengthSid(sid)};
}

// Renders a SID in its "S-1-..." text form for failure messages, or "?" when the conversion fails.
std::string sid_text(std::vector<BYTE>& sid) {
  LPSTR text = nullptr;
  if (!ConvertSidToStringSidA(sid.data(), &text)) return "?";
  std::string out(text);
  LocalFree(text);
  return out;
}

// Asks only for the owner; `owner` points inside `sd`, so its bytes are copied before `sd` is
// freed. On failure it returns an empty vector, which callers assert against.
std::vector<BYTE> owner_of(const fs::path& dir) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  const DWORD rc = GetNamedSecurityInfoW(dir.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                         nullptr, nullptr, nullptr, &sd);
  EXPECT_EQ(rc, static_cast<DWORD>(ERROR_SUCCESS)) << dir;
  if (rc != ERROR_SUCCESS) return {};
  std::vector<BYTE> out(static_cast<const BYTE*>(owner), static_cast<const BYTE*>(owner) + GetLengthSid(owner));
  LocalFree(sd);
  return out;
}

// Trusted are LocalSystem, Administrators, and the test process's own user and default owner;
// broad groups, LocalService and an arbitrary domain user are not, and a null SID is refused as
// well.
TEST(WinDataDir, TrustsSystemAdministratorsAndItsOwnAccountOnly) {
  struct Row {
    const char* name;
    std::vector<BYTE> sid;
    bool trusted;
  };
  const Row rows[] = {
      {"LocalSystem", well_known(WinLocalSystemSid), true},
      {"Administrators", well_known(WinBuiltinAdministratorsSid), true},
      {"own user", own_token(TokenUser), true},
      {"own default owner", own_token(TokenOwner), true},
      {"Users", well_known(WinBuiltinUsersSid), false},
      {"Authenticated Users", well_known(WinAuthenticatedUserSid), false},
      {"Everyone", well_known(WinWorldSid), false},
      {"LocalService", well_known(WinLocalServiceSid), false},
      {"another user", from_text(L"S-1-5-21-1111-2222-3333-1001"), false},
  };
  for (const Row& row : rows) {
    // The row's name is printed so a failure shows which account got the wrong answer.
    EXPECT_EQ(is_trusted_folder_owner(const_cast<BYTE*>(row.sid.data())), row.trusted) << row.name;
  }
  EXPECT_FALSE(is_trusted_folder_owner(nullptr));
}

class WinAgentFolders : public ::testing::Test {
 protected:
  // Every test starts without the data folder and with an empty log folder, so nothing from an
  // earlier run is found as an existing folder or an old log line.
  void SetUp() override {
    data_ = data_dir();
    logs_ = fs::path(_wgetenv(L"LOCALAPPDATA")) / "agent-folder-logs";
    std::error_code ec;
    fs::remove_all(data_, ec);
    fs::remove_all(logs_, ec);
    fs::create_directories(logs_);
  }
  // Logging is shut down before the folders are removed, so no log file is still being written
  // while `logs_` is deleted.
  void TearDown() override {
    log::shutdown();
    std::error_code ec;
    fs::remove_all(data_, ec);
    fs::remove_all(logs_, ec);
  }

  // Every line the agent logged while `body` ran.
  template <typename Body>
  std::string logged_while(Body body) {
    // Logging starts fresh for each call at info, with qor_agent at debug, and is shut down before
    // any file is read; the result is every file in `logs_` joined in directory order.
    log::init_file_logging(logs_, *log::Filter::parse("info,qor_agent=debug"));
    body();
    log::shutdown();
    std::string all;
    for (const auto& entry : fs::directory_iterator(logs_)) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      all += text.str();
    }
    return all;
  }

  fs::path data_;
  fs::path logs_;
};

TEST_F(WinAgentFolders, DataFolderComesFromProgramData) {
  // The data folder is %PROGRAMDATA%\QOR itself, so these tests work on the machine's real data
  // folder.
  EXPECT_EQ(data_, fs::path(_wgetenv(L"PROGRAMDATA")) / "QOR");
}

TEST_F(WinAgentFolders, MakesItsFoldersOwnedByAnAccountItTrusts) {
  ASSERT_TRUE(ensure_data_dir(data_));
  // The data folder and the runtime and update folders below it are each checked.
  for (const fs::path& dir : {data_, runtime_dir(data_), update_dir(data_)}) {
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    auto owner = owner_of(dir);
    ASSERT_FALSE(owner.empty());
    EXPECT_TRUE(is_trusted_folder_owner(owner.data()))
        << dir << " is owned by " << sid_text(owner) << ", an account the agent distrusts";
  }
}

// Each start of the agent meets the folders of the start before; none is foreign.
TEST_F(WinAgentFolders, RestartDoesNotTakeOverItsOwnFolders) {
  const std::string log = logged_while([&] {
    ASSERT_TRUE(ensure_data_dir(data_));
    // The second call meets the folders the first call made; their owner is whatever this
    // process's token gave them, and that must not be reported as foreign.
    ASSERT_TRUE(ensure_data_dir(data_));
  });
  EXPECT_EQ(log.find("belongs to another owner"), std::string::npos) << log;
}

// A folder a user created before the agent did: its owner becomes Administrators, so the
// user can no longer change its ACL back.
TEST_F(WinAgentFolders, FolderOfAnotherOwnerIsTakenOver_NeedsWindowsOwnership) {
  QOR_SKIP_UNDER_WINE("file owners that persist (Wine reports the Unix owner of every file)");
  ASSERT_TRUE(fs::create_directories(data_));
  auto users = well_known(WinBuiltinUsersSid);
  // Setting Users as owner needs the privilege to assign an arbitrary owner; without it the test
  // is skipped rather than failed.
  if (SetNamedSecurityInfoW(const_cast<wchar_t*>(data_.c_str()), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                            users.data(), nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
    GTEST_SKIP() << "needs SeRestorePrivilege to give the folder another owner";
  }
  const std::string log = logged_while([&] { ASSERT_TRUE(ensure_data_dir(data_)); });
  EXPECT_NE(log.find("belongs to another owner; taking it over"), std::string::npos) << log;
  // After the takeover the owner must be exactly the Administrators SID.
  EXPECT_EQ(owner_of(data_), well_known(WinBuiltinAdministratorsSid));
}

}  // namespace
}  // namespace qor::agent
