// The child process layer on Linux, with real children: /bin/sh scripts and system tools.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "proc_view.h"
#include "scoped_env.h"
#include "unique_fd.h"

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

// Runs `body` in a forked stand-in parent and returns the text it reported. Used where
// the parent itself must differ from this test process: killed, restricted, or without
// standard streams.
std::string in_forked_parent(const std::function<std::string()>& body) {
  int report[2];
  if (::pipe(report) != 0) return "pipe failed";
  pid_t helper = ::fork();
  if (helper < 0) return "fork failed";
  if (helper == 0) {
    ::close(report[0]);
    std::string got = body();
    (void)!::write(report[1], got.data(), got.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string got;
  char buffer[256];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
  ::close(report[0]);
  ::waitpid(helper, nullptr, 0);
  return got;
}

// Makes close_range fail as on a kernel without it (before 5.9), for this process and
// what it starts.
bool refuse_close_range() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_close_range, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// What the engine of the agent gets: a user of its own with three capabilities.
SpawnOptions confined_as_nobody() {
  SpawnOptions options;
  options.run_as = RunAs{65534, 65534};
  options.capabilities = {Capability::net_admin, Capability::net_bind_service, Capability::net_raw};
  options.no_new_privileges = true;
  return options;
}

class ChildProcessTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
  static void TearDownTestSuite() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
};

class ConfinedChildTest : public ChildProcessTest {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "changing a child's user needs root";
  }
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

// Another thread may end a child while one waits for it (a stop request ends a download
// helper the job thread is waiting for).
TEST_F(ChildProcessTest, AKillFromAnotherThreadEndsAWait) {
  ChildProcess sleeper = sh("sleep 1000");
  std::thread killer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(sleeper.kill().ok());
  });
  EXPECT_EQ(sleeper.wait().value(), (ExitStatus{Kind::signalled, SIGKILL}));
  killer.join();
  EXPECT_TRUE(sleeper.kill().ok()) << "a reaped child is never signalled, and that is no error";
}

// A file of ours as the child's standard output, and a limit on what it may write there:
// the kernel stops the write at the limit and ends the child.
TEST_F(ChildProcessTest, AFileLentAsStandardOutputTakesTheOutputUpToTheSizeLimit) {
  UniqueFd file(::open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  ASSERT_TRUE(file.valid());
  SpawnOptions options;
  options.standard_output = file.get();
  options.file_size_limit = 4;
  auto child = ChildProcess::spawn("/bin/sh", {"-c", "printf abc; printf defg"}, options);
  ASSERT_TRUE(child.ok()) << child.error().to_string();
  EXPECT_FALSE(child->take_stdout().has_value()) << "no pipe when a file takes its place";
  EXPECT_EQ(child->wait().value(), (ExitStatus{Kind::signalled, SIGXFSZ}));
  char bytes[16] = {};
  ASSERT_EQ(::pread(file.get(), bytes, sizeof bytes, 0), 4);
  EXPECT_EQ(std::string(bytes, 4), "abcd");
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

// Starts a long child from a stand-in parent, kills the parent and expects the child to
// follow it. With `options` confining the child, this shows the parent-death signal
// survives the change of user (the kernel clears it on every change of credentials).
void expect_child_ends_with_its_parent(const SpawnOptions& options) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  pid_t parent = ::fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    // The stand-in parent: starts a long child, reports its pid, then waits to be killed.
    ::close(pipe_fds[0]);
    auto child = ChildProcess::spawn("/bin/sleep", {"1000"}, options);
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

TEST_F(ChildProcessTest, TheParentsDeathEndsTheChild) { expect_child_ends_with_its_parent({}); }

TEST_F(ConfinedChildTest, TheParentsDeathEndsAChildThatChangedItsUser) {
  expect_child_ends_with_its_parent(confined_as_nobody());
}

TEST_F(ChildProcessTest, CapturesOutputEvenWhenTheParentHasNoStandardStreams) {
  std::string got = in_forked_parent([] {
    // Like a daemon started without stdio: the pipes get the lowest free numbers, 0 to 2.
    ::close(0);
    ::close(1);
    ::close(2);
    auto child = ChildProcess::spawn("/bin/sh", {"-c", "echo out; echo err >&2; ls /proc/$$/fd"});
    return child ? read_all(*child->take_stdout()) + read_all(*child->take_stderr())
                 : "spawn failed";
  });
  // The child still has a standard input (/dev/null), and nothing else of ours.
  EXPECT_EQ(got, "out\n0\n1\n2\nerr\n");
}

TEST_F(ChildProcessTest, AParentWithoutStandardInputGivesTheChildDevNull) {
  std::string got = in_forked_parent([] {
    ::close(0);
    auto child = ChildProcess::spawn("/bin/sh", {"-c", "ls /proc/$$/fd; readlink /proc/$$/fd/0"});
    return child ? read_all(*child->take_stdout()) : "spawn failed";
  });
  EXPECT_EQ(got, "0\n1\n2\n/dev/null\n");
}

TEST_F(ChildProcessTest, TheChildInheritsOnlyItsStandardStreams) {
  struct Case {
    const char* name;
    bool (*restrict_parent)();
  };
  const Case cases[] = {
      {"close_range", [] { return true; }},
      {"the loop for kernels without close_range", refuse_close_range},
  };
  for (const auto& c : cases) {
    std::string got = in_forked_parent([&c]() -> std::string {
      if (!c.restrict_parent()) return "could not restrict the parent";
      // Descriptors a careless parent leaves without close-on-exec, one far up.
      const int low = ::open("/dev/null", O_RDONLY);
      if (low < 0 || ::dup2(low, 700) < 0) return "open failed";
      // The child lists its own descriptors: a program watched from outside may open
      // files of its own (locale data) while it starts, which says nothing about us.
      auto child = ChildProcess::spawn("/bin/sh", {"-c", "ls /proc/$$/fd"});
      if (!child) return child.error().to_string();
      return read_all(*child->take_stdout());
    });
    EXPECT_EQ(got, "0\n1\n2\n") << c.name;
  }
}

TEST_F(ChildProcessTest, TheChildSeesExactlyTheEnvironmentItWasGiven) {
  test_support::ScopedEnv ours("QOR_CHILD_TEST_MARK", std::string("ours"));
  struct Case {
    const char* name;
    std::optional<std::vector<std::string>> environment;
    std::string expected;
  };
  const Case cases[] = {
      {"given", std::vector<std::string>{"A=1", "PATH=/usr/bin:/bin"}, "A=1\nPATH=/usr/bin:/bin\n"},
      {"empty", std::vector<std::string>{}, ""},
  };
  for (const auto& c : cases) {
    SpawnOptions options;
    options.environment = c.environment;
    auto child = ChildProcess::spawn("/usr/bin/env", {}, options);
    ASSERT_TRUE(child.ok()) << child.error().to_string();
    EXPECT_EQ(read_all(*child->take_stdout()), c.expected) << c.name;
    (void)child->wait();
  }
  auto inherited = ChildProcess::spawn("/usr/bin/env", {});
  ASSERT_TRUE(inherited.ok());
  EXPECT_NE(read_all(*inherited->take_stdout()).find("QOR_CHILD_TEST_MARK=ours\n"), std::string::npos);
}

TEST_F(ChildProcessTest, ABareNameIsLookedUpInAbsolutePathFoldersOnly) {
  SpawnOptions options;
  options.search_path = true;
  auto found = ChildProcess::spawn("sh", {"-c", "echo found"}, options);
  ASSERT_TRUE(found.ok()) << found.error().to_string();
  EXPECT_EQ(read_all(*found->take_stdout()), "found\n");

  auto missing = ChildProcess::spawn("qor-no-such-tool", {}, options);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().to_string(), "exec qor-no-such-tool: No such file or directory");

  // The current folder is never searched, even when PATH names it.
  test_support::ScopedEnv path("PATH", std::string(".:relative"));
  auto relative = ChildProcess::spawn("sh", {"-c", "true"}, options);
  EXPECT_FALSE(relative.ok());
}

TEST_F(ChildProcessTest, WithoutAGroupOfItsOwnTheChildStaysInOurs) {
  SpawnOptions options;
  options.own_process_group = false;
  ChildProcess child = ChildProcess::spawn("/bin/sleep", {"1000"}, options).value();
  EXPECT_EQ(::getpgid(child.pid().value()), ::getpgid(0));
  // Signals reach the child alone, never our own group.
  ASSERT_TRUE(child.terminate().ok());
  EXPECT_EQ(child.wait().value(), (ExitStatus{Kind::signalled, SIGTERM}));
}

TEST_F(ConfinedChildTest, AConfinedChildRunsAsItsUserWithOnlyItsCapabilities) {
  // The agent's service unit sets no_new_privs on the agent itself; the child must be
  // confined the same way under it.
  struct Case {
    const char* name;
    bool parent_has_no_new_privs;
  };
  for (const Case& c : {Case{"plain parent", false}, Case{"parent with no_new_privs", true}}) {
    std::string got = in_forked_parent([&c]() -> std::string {
      if (c.parent_has_no_new_privs && ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return "prctl failed";
      auto child = ChildProcess::spawn("/bin/sleep", {"1000"}, confined_as_nobody());
      if (!child) return child.error().to_string();
      auto status = test_support::proc_status(child->pid().value());
      std::ostringstream out;
      for (const char* field : {"Uid", "Gid", "Groups", "CapInh", "CapPrm", "CapEff", "CapBnd", "CapAmb", "NoNewPrivs"}) {
        out << field << "=" << status[field] << "\n";
      }
      return out.str();
    });
    // CAP_NET_BIND_SERVICE (10), CAP_NET_ADMIN (12) and CAP_NET_RAW (13): 0x3400.
    EXPECT_EQ(got,
              "Uid=65534\t65534\t65534\t65534\n"
              "Gid=65534\t65534\t65534\t65534\n"
              "Groups=\n"
              "CapInh=0000000000003400\n"
              "CapPrm=0000000000003400\n"
              "CapEff=0000000000003400\n"
              "CapBnd=0000000000003400\n"
              "CapAmb=0000000000003400\n"
              "NoNewPrivs=1\n")
        << c.name;
  }
}

TEST_F(ConfinedChildTest, AConfinementTheParentCannotGrantFailsTheSpawnWithTheStep) {
  std::string got = in_forked_parent([]() -> std::string {
    // A parent that is no longer root cannot hand its child another user.
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) return "drop failed";
    SpawnOptions options;
    options.run_as = RunAs{0, 0};
    auto child = ChildProcess::spawn("/bin/sleep", {"1000"}, options);
    return child ? "started" : child.error().to_string();
  });
  EXPECT_EQ(got, "start /bin/sleep: drop capabilities from the bounding set: Operation not permitted");
}

TEST_F(ChildProcessTest, SpawningAMissingProgramFailsWithTheReason) {
  auto child = ChildProcess::spawn("/nonexistent/engine", {"run"});
  ASSERT_FALSE(child.ok());
  EXPECT_EQ(child.error().to_string(), "exec /nonexistent/engine: No such file or directory");
}

// What the updater gets: it must outlive the agent that started it, so nothing of ours
// may hold it (session, descriptors) and its streams lead nowhere.
DetachedOptions in_folder(const std::filesystem::path& dir) {
  DetachedOptions options;
  options.working_dir = dir;
  return options;
}

TEST_F(ChildProcessTest, ADetachedProgramRunsInASessionOfItsOwnWithNothingInherited) {
  const std::string dir = "/tmp/qor-detached-" + std::to_string(::getpid());
  ::mkdir(dir.c_str(), 0755);
  const std::string out = dir + "/out";
  const int held = ::open("/dev/zero", O_RDONLY);  // inheritable on purpose
  ASSERT_GE(held, 3);
  const std::string fd = "/proc/$$/fd/" + std::to_string(held);
  const std::string script = "s=$(cut -d' ' -f6 /proc/$$/stat); w=$(pwd); i=$(readlink /proc/$$/fd/0); "
                             "o=$(readlink /proc/$$/fd/1); e=$(readlink /proc/$$/fd/2); "
                             "if [ -e " + fd + " ]; then h=leaked; else h=closed; fi; "
                             "printf '%s\\n' \"$s\" \"$w\" \"$i\" \"$o\" \"$e\" \"$h\" > " + out +
                             ".tmp && mv " + out + ".tmp " + out;
  auto started = spawn_detached("/bin/sh", {"-c", script}, in_folder(dir));
  ::close(held);
  ASSERT_TRUE(started) << started.error().to_string();
  // The program is not waited for by anyone; its record appears when it is done.
  for (int i = 0; i < 1500 && ::access(out.c_str(), F_OK) != 0; ++i) ::usleep(10000);
  std::ifstream in(out);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_NE(lines[0], std::to_string(::getsid(0)));
  EXPECT_EQ(lines[1], dir);
  EXPECT_EQ(lines[2], "/dev/null");
  EXPECT_EQ(lines[3], "/dev/null");
  EXPECT_EQ(lines[4], "/dev/null");
  EXPECT_EQ(lines[5], "closed");
  ::unlink(out.c_str());
  ::rmdir(dir.c_str());
}

TEST_F(ChildProcessTest, ADetachedStartReportsWhyTheProgramCouldNotRun) {
  auto missing = spawn_detached("/nonexistent/updater", {"x"}, in_folder("/tmp"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "exec /nonexistent/updater: No such file or directory");
  auto no_dir = spawn_detached("/bin/true", {}, in_folder("/nonexistent/dir"));
  ASSERT_FALSE(no_dir);
  EXPECT_EQ(no_dir.error().to_string(), "start /bin/true: change to the working folder: No such file or directory");
}

}  // namespace
}  // namespace qor::process
