// The process starter on Windows, with this test program as the child: the command line
// and environment it builds, the piped standard streams, the exit code, and the
// kill-on-close job that takes the child's own children with it.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "child_modes.h"
#include "child_process.h"
#include "win_handle.h"

namespace qor::process {
namespace {

using win_test::child_args;
using win_test::self_path;

FinishedRun run(const std::vector<std::string>& args, const SpawnOptions& options = {}) {
  auto child = ChildProcess::spawn(self_path(), args, options);
  if (!child) {
    ADD_FAILURE() << child.error().to_string();
    return {};
  }
  auto finished = run_to_end(*child);
  if (!finished) {
    ADD_FAILURE() << finished.error().to_string();
    return {};
  }
  return *finished;
}

TEST(WinChildProcess, ArgumentsArriveUnchangedThroughTheCommandLine) {
  // The quoting rules' hard cases: spaces, quotes, backslashes before a quote and at the
  // end (which the closing quote would otherwise swallow), an empty argument.
  const std::vector<std::string> args{"plain", "two words", "say \"hi\"", R"(C:\Program Files\QOR\)",
                                      R"(back\\"slash)", "", R"(\\server\share)", "tab\there"};
  const FinishedRun finished = run(child_args("print-args", args));
  std::string expected;
  for (const auto& a : args) expected += a + "\n";
  EXPECT_EQ(finished.out, expected);
  EXPECT_EQ(finished.status, (ExitStatus{ExitStatus::Kind::exited, 0}));
}

TEST(WinChildProcess, GivenEnvironmentIsTheChildsWholeEnvironment) {
  SetEnvironmentVariableW(L"QOR_PARENT_ONLY", L"leaks");
  SpawnOptions options;
  options.environment = std::vector<std::string>{"QOR_GIVEN=a value=with equals", "SystemRoot=C:\\windows"};
  EXPECT_EQ(run(child_args("print-env", {"QOR_GIVEN"}), options).out, "a value=with equals");
  EXPECT_EQ(run(child_args("print-env", {"QOR_PARENT_ONLY"}), options).out, "<unset>");
  // Without one, ours is passed on.
  EXPECT_EQ(run(child_args("print-env", {"QOR_PARENT_ONLY"})).out, "leaks");
  SetEnvironmentVariableW(L"QOR_PARENT_ONLY", nullptr);
}

TEST(WinChildProcess, StandardStreamsAreSeparateAndExitCodeIsKept) {
  const FinishedRun err = run(child_args("stderr", {"to standard error"}));
  EXPECT_EQ(err.out, "");
  EXPECT_EQ(err.err, "to standard error");
  EXPECT_EQ(run(child_args("exit", {"7"})).status, (ExitStatus{ExitStatus::Kind::exited, 7}));
}

TEST(WinChildProcess, TerminateEndsARunningChildWithExitCodeOne) {
  auto child = ChildProcess::spawn(self_path(), child_args("sleep"));
  ASSERT_TRUE(child) << child.error().to_string();
  auto early = child->try_wait();
  ASSERT_TRUE(early);
  EXPECT_FALSE(*early);
  ASSERT_TRUE(child->terminate());
  auto status = child->wait();
  ASSERT_TRUE(status) << status.error().to_string();
  EXPECT_EQ(*status, (ExitStatus{ExitStatus::Kind::exited, 1}));
  EXPECT_FALSE(child->pid());
}

// The child starts suspended inside a kill-on-close job, so a process it starts is in
// the job too; dropping the child's record closes the job and ends both.
TEST(WinChildProcess, DroppingAJobChildEndsWhatItStarted) {
  SpawnOptions options;
  options.kill_on_close_job = true;
  DWORD grandchild = 0;
  {
    auto child = ChildProcess::spawn(self_path(), child_args("spawn-sleeper"), options);
    ASSERT_TRUE(child) << child.error().to_string();
    ASSERT_TRUE(child->job_status()) << child->job_status().error().to_string();
    auto out = child->take_stdout();
    ASSERT_TRUE(out);
    std::string line;
    char c = 0;
    for (;;) {
      auto got = out->read(&c, 1);
      ASSERT_TRUE(got) << got.error().to_string();
      if (*got == 0 || c == '\n') break;
      line += c;
    }
    grandchild = static_cast<DWORD>(std::stoul(line));
  }
  win::UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, grandchild));
  if (process.valid()) {
    EXPECT_EQ(WaitForSingleObject(process.get(), 10000), WAIT_OBJECT_0) << "the grandchild outlived the job";
  }
}

}  // namespace
}  // namespace qor::process
