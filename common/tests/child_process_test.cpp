// The child process layer on Linux, with real children: /bin/sh scripts.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "child_process.h"

namespace qor::process {
namespace {

using Kind = ExitStatus::Kind;

std::string read_all(PipeReader reader) {
  std::string out;
  char buffer[256];
  for (;;) {
    auto n = reader.read(buffer, sizeof buffer);
    if (!n || *n == 0) return out;
    out.append(buffer, *n);
  }
}

std::string read_line(PipeReader& reader) {
  std::string line;
  char c;
  while (reader.read(&c, 1).value() == 1 && c != '\n') line.push_back(c);
  return line;
}

ChildProcess sh(const std::string& script) {
  auto child = ChildProcess::spawn("/bin/sh", {"-c", script});
  EXPECT_TRUE(child.ok()) << child.error().to_string();
  return std::move(child).value();
}

// Waits for a process that is not our child; orphans are re-parented to this process
// (the subreaper), so it is reaped afterwards. False when it is still alive.
bool ends_within(int pid, int ms) {
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd p{fd, POLLIN, 0};
  int r = ::poll(&p, 1, ms);
  ::close(fd);
  ::waitpid(pid, nullptr, WNOHANG);
  return r == 1;
}

class ChildProcessTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
};

TEST_F(ChildProcessTest, KeepsStandardOutputAndErrorApart) {
  ChildProcess child = sh("echo to-out; echo to-err >&2");
  EXPECT_EQ(read_all(*child.take_stdout()), "to-out\n");
  EXPECT_EQ(read_all(*child.take_stderr()), "to-err\n");
  EXPECT_FALSE(child.take_stdout().has_value());
  EXPECT_EQ(child.wait().value(), (ExitStatus{Kind::exited, 0}));
}

TEST_F(ChildProcessTest, ReportsExitCodesAndKillingSignals) {
  struct Case {
    const char* script;
    ExitStatus expected;
  };
  for (const Case& c : {Case{"exit 0", {Kind::exited, 0}}, Case{"exit 42", {Kind::exited, 42}},
                        Case{"kill -9 $$", {Kind::signalled, SIGKILL}}}) {
    ChildProcess child = sh(c.script);
    EXPECT_EQ(child.wait().value(), c.expected) << c.script;
    EXPECT_FALSE(child.pid().has_value()) << "a reaped child has no pid";
  }
}

TEST_F(ChildProcessTest, TerminateReachesTheChildsWholeGroup) {
  ChildProcess child = sh("sleep 1000 & echo $!; wait");
  auto out = *child.take_stdout();
  int helper = std::stoi(read_line(out));
  ASSERT_TRUE(child.terminate().ok());
  EXPECT_EQ(child.wait().value(), (ExitStatus{Kind::signalled, SIGTERM}));
  EXPECT_TRUE(ends_within(helper, 10000));
}

TEST_F(ChildProcessTest, WaitForGivesUpWhileTheChildRuns) {
  ChildProcess sleeper = sh("sleep 1000");
  EXPECT_FALSE(sleeper.wait_for(std::chrono::milliseconds(20)).value().has_value());
  EXPECT_FALSE(sleeper.try_wait().value().has_value());
  ASSERT_TRUE(sleeper.kill().ok());
  EXPECT_EQ(sleeper.wait().value(), (ExitStatus{Kind::signalled, SIGKILL}));
}

TEST_F(ChildProcessTest, DroppingTheRecordKillsAndReapsTheChild) {
  int pid;
  {
    ChildProcess child = sh("sleep 1000");
    pid = child.pid().value();
  }
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST_F(ChildProcessTest, TheParentsDeathEndsTheChild) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  pid_t parent = ::fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    // The stand-in parent: starts a long child, reports its pid, then waits to be killed.
    ::close(pipe_fds[0]);
    auto child = ChildProcess::spawn("/bin/sleep", {"1000"});
    int pid = child ? child->pid().value() : -1;
    (void)!::write(pipe_fds[1], &pid, sizeof pid);
    ::pause();
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  int grandchild = -1;
  ASSERT_EQ(::read(pipe_fds[0], &grandchild, sizeof grandchild), static_cast<ssize_t>(sizeof grandchild));
  ::close(pipe_fds[0]);
  ASSERT_GT(grandchild, 0);
  ::kill(parent, SIGKILL);
  ::waitpid(parent, nullptr, 0);
  EXPECT_TRUE(ends_within(grandchild, 10000));
}

TEST_F(ChildProcessTest, CapturesOutputEvenWhenTheParentHasNoStandardStreams) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  pid_t helper = ::fork();
  ASSERT_GE(helper, 0);
  if (helper == 0) {
    // Like a daemon started without stdio: the pipes get the lowest free numbers, 0 to 2.
    ::close(0);
    ::close(1);
    ::close(2);
    auto child = ChildProcess::spawn("/bin/sh", {"-c", "echo out; echo err >&2"});
    std::string got = child ? read_all(*child->take_stdout()) + read_all(*child->take_stderr())
                            : "spawn failed";
    (void)!::write(report[1], got.data(), got.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string got;
  char buffer[64];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
  ::close(report[0]);
  ::waitpid(helper, nullptr, 0);
  EXPECT_EQ(got, "out\nerr\n");
}

TEST_F(ChildProcessTest, SpawningAMissingProgramFailsWithTheReason) {
  auto child = ChildProcess::spawn("/nonexistent/engine", {"run"});
  ASSERT_FALSE(child.ok());
  EXPECT_EQ(child.error().to_string(), "exec /nonexistent/engine: No such file or directory");
}

}  // namespace
}  // namespace qor::process
