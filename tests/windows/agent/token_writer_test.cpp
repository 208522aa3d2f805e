// The token file on Windows, written while impersonating the console session's user:
// where it lands (that user's local application data, below "com.qor"), and a second
// token replacing the first whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "agent_pipe_facts.h"
#include "auth/session_provider.h"
#include "file_text.h"
#include "folders.h"

namespace qor::agent::auth {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;

TEST(WinTokenWriter, WritesTheConsoleUsersTokenFileAndReplacesItWhole) {
  auto platform = make_session_platform(std::nullopt);
  ASSERT_TRUE(platform) << platform.error().to_string();
  const auto console = platform->sessions->console_session();
  ASSERT_TRUE(console) << "no console session";
  const fs::path file = agent_pipe::token_folder(win_test::known_local_app_data()) / agent_pipe::kTokenFileName;
  // On a real machine the file may be a running agent's; it is put back afterwards.
  const bool had_file = fs::exists(file);
  const std::string previous = had_file ? read_file(file) : std::string();

  const std::string first(64, 'a');
  ASSERT_TRUE(platform->writer->write(*console, first));
  EXPECT_EQ(read_file(file), first);
  const std::string second = "short";
  ASSERT_TRUE(platform->writer->write(*console, second));
  EXPECT_EQ(read_file(file), second);
  EXPECT_FALSE(fs::exists(file.parent_path() / agent_pipe::kTokenTempFileName));
  if (had_file) {
    EXPECT_TRUE(platform->writer->write(*console, previous));
  } else {
    std::error_code ec;
    fs::remove(file, ec);
  }
}

}  // namespace
}  // namespace qor::agent::auth
