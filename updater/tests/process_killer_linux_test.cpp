// The Linux killer against real processes: a program found by the name of its
// executable, with and without the processes it started.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "child_process.h"
#include "file_text.h"
#include "process_killer.h"

namespace qor::updater {
namespace {

namespace fs = std::filesystem;

class ProcessKillerLinux : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qor-killer-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    // A shell under a name no other process on the machine has.
    program_ = "qor-kill-probe-" + std::to_string(::getpid());
    fs::copy_file("/bin/sh", dir_ / program_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The probe, running a sleep it started; the sleep's pid lands in a file.
  process::ChildProcess start_probe() {
    auto child = process::ChildProcess::spawn(dir_ / program_, {"-c", "sleep 60 & echo $! > " + (dir_ / "child").string() + "; wait"});
    EXPECT_TRUE(child.ok()) << child.error().to_string();
    return std::move(child).value();
  }

  int child_pid() {
    for (int i = 0; i < 500; ++i) {
      const std::string text = test_support::read_file(dir_ / "child");
      if (!text.empty() && text.back() == '\n') return std::stoi(text);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

  static bool alive(int pid) {
    // A zombie still answers kill(0); look at its state instead.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
  }

  static bool ends_soon(int pid) {
    for (int i = 0; i < 500 && alive(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !alive(pid);
  }

  fs::path dir_;
  std::string program_;
};

TEST_F(ProcessKillerLinux, KillsAProgramAndEverythingItStartedByName) {
  auto probe = start_probe();
  const int sleeper = child_pid();
  ASSERT_GT(sleeper, 0);
  ASSERT_TRUE(make_system_process_killer()->kill_by_name(program_, true).ok());
  auto status = probe.wait_for(std::chrono::seconds(5));
  ASSERT_TRUE(status.ok() && *status);
  EXPECT_EQ(**status, (process::ExitStatus{process::ExitStatus::Kind::signalled, SIGKILL}));
  EXPECT_TRUE(ends_soon(sleeper)) << "the child of the program goes too";
}

TEST_F(ProcessKillerLinux, WithoutChildrenLeavesWhatTheProgramStarted) {
  auto probe = start_probe();
  const int sleeper = child_pid();
  ASSERT_GT(sleeper, 0);
  ASSERT_TRUE(make_system_process_killer()->kill_by_name(program_, false).ok());
  auto status = probe.wait_for(std::chrono::seconds(5));
  ASSERT_TRUE(status.ok() && *status);
  EXPECT_TRUE(alive(sleeper));
  ::kill(sleeper, SIGKILL);
  // Nothing of that name left: still success.
  EXPECT_TRUE(make_system_process_killer()->kill_by_name(program_, true).ok());
}

}  // namespace
}  // namespace qor::updater
