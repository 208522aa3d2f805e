// Detached starts on Linux: the program outlives the call, runs in its own session with
// the null device for its streams, in the folder and as the user asked for.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "file_text.h"

namespace qor::process {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() / ("qor-detached-" + std::to_string(::getpid()));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Waits until the program's report file is complete (it writes a last "end" line).
std::string wait_for_report(const fs::path& file) {
  for (int i = 0; i < 500; ++i) {
    std::string text = test_support::read_file(file);
    if (text.find("end\n") != std::string::npos) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return test_support::read_file(file);
}

TEST(SpawnDetached, RunsInItsOwnSessionInTheFolderAskedFor) {
  TempDir dir;
  const fs::path report = dir.path() / "report";
  DetachedOptions options;
  options.working_dir = dir.path();
  options.environment = std::vector<std::string>{"MARK=detached", "PATH=/usr/bin:/bin"};
  // Session id, parent, folder, environment and what standard output is.
  auto pid = spawn_detached("/bin/sh",
                            {"-c",
                             "{ ps -o sid= -p $$; ps -o ppid= -p $$; pwd; echo $MARK;"
                             " readlink /proc/$$/fd/2; echo end; } > report.tmp && mv report.tmp report"},
                            options);
  ASSERT_TRUE(pid.ok()) << pid.error().to_string();
  const std::string text = wait_for_report(report);
  std::istringstream lines(text);
  std::string sid, ppid, cwd, mark, out;
  lines >> sid >> ppid >> cwd >> mark >> out;
  EXPECT_EQ(sid, std::to_string(*pid)) << "leads a session of its own";
  EXPECT_NE(ppid, std::to_string(::getpid())) << "re-parented away from us";
  EXPECT_EQ(cwd, dir.path().string());
  EXPECT_EQ(mark, "detached");
  EXPECT_EQ(out, "/dev/null");
}

TEST(SpawnDetached, ReportsAProgramThatCannotBeExecuted) {
  TempDir dir;
  auto missing = spawn_detached(dir.path() / "no-such-program", {});
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().to_string().find("exec " + (dir.path() / "no-such-program").string()),
            std::string::npos)
      << missing.error().to_string();

  DetachedOptions options;
  options.working_dir = dir.path() / "no-such-folder";
  auto bad_dir = spawn_detached("/bin/true", {}, options);
  ASSERT_FALSE(bad_dir.ok());
  EXPECT_NE(bad_dir.error().to_string().find("change to the working folder"), std::string::npos)
      << bad_dir.error().to_string();
}

}  // namespace
}  // namespace qor::process
