// The real qor-updater program, for the runs that end before it would stop or change
// anything: it must write its log under PROGRAMDATA and exit with 0.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "child_process.h"
#include "file_text.h"
#include "scoped_env.h"

namespace qor::updater {
namespace {

namespace fs = std::filesystem;
using ::testing::MatchesRegex;

// Runs the built updater binary once per case: no argument, a breadcrumb lacking ui_exe, and an
// argument the program rejects as not Unicode text. Each run must exit normally with 0 and leave
// exactly one newline-ended log line.
TEST(UpdaterProgram, LogsTheFatalLineUnderProgramDataAndExitsWithZero) {
  std::string pattern = (fs::temp_directory_path() / "qor-updater-program-XXXXXX").string();
  const fs::path dir = mkdtemp(pattern.data());
  // The test expects the log at PROGRAMDATA/QOR/logs/updater.log, inside the temporary folder.
  test_support::ScopedEnv env("PROGRAMDATA", dir.string());
  const fs::path crumb = dir / "breadcrumb.json";
  // The breadcrumb has every field but ui_exe, so parsing it fails.
  std::ofstream(crumb) << R"({"staging_dir": "/s", "install_dir": "/i", "service_name": "x", "version": "1"})";

  struct Case {
    std::vector<std::string> args;
    std::string line;  // a regular expression
  };
  const std::vector<Case> cases = {
      {{}, R"(\[[0-9]+\] FATAL: no breadcrumb path argument)"},
      {{crumb.string()}, R"(\[[0-9]+\] FATAL: parse breadcrumb: missing field `ui_exe`)"},
      {{"\xff\xfe"}, R"(\[[0-9]+\] FATAL: argument 1 is not valid Unicode text)"},
  };
  const fs::path log = dir / "QOR" / "logs" / "updater.log";
  for (const auto& c : cases) {
    // Removed before each run, so the file holds only that run's line.
    fs::remove(log);
    auto child = process::ChildProcess::spawn(QOR_UPDATER_EXE, c.args);
    ASSERT_TRUE(child.ok()) << child.error().to_string();
    auto run = process::run_to_end(*child);
    ASSERT_TRUE(run.ok()) << run.error().to_string();
    // Even a fatal run exits with 0.
    EXPECT_EQ(run->status, (process::ExitStatus{process::ExitStatus::Kind::exited, 0}));
    std::string text = test_support::read_file(log);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    // The trailing newline is dropped so the whole-string regex, with its bracketed number before
    // FATAL, matches the one line.
    text.pop_back();
    EXPECT_THAT(text, MatchesRegex(c.line));
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qor::updater
