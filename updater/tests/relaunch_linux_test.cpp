// The Linux relaunch: the client starts as the console session's user, detached, in the
// install folder, with that user's session environment; nobody at the console (or no
// logind) is the non-fatal "no active console session". logind is played by a fake.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "file_text.h"
#include "relaunch_linux.h"
#include "user_account.h"

namespace qor::updater {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;

// Plays logind for the relauncher from three public fields the test sets by hand. Only the console
// seat can have an active session, and that is whatever seat0 holds. No process is ever found in a
// session. facts is handed back for every session id asked about.
class FakeLogind final : public login::LoginSessionSource {
 public:
  // Empty means nobody is at the console.
  std::optional<std::string> seat0;
  // Maps a session id to its user. A session missing from the map makes user_of_session fail with
  // "no such session".
  std::map<std::string, uid_t> users;
  login::SessionFacts facts;

  Result<std::optional<std::string>> active_session_of_seat(const std::string& seat) override {
    if (seat != login::kConsoleSeat) return std::optional<std::string>();
    return seat0;
  }
  Result<std::optional<std::string>> session_of_process(pid_t) override { return std::optional<std::string>(); }
  Result<uid_t> user_of_session(const std::string& session) override {
    auto it = users.find(session);
    if (it == users.end()) return Error("no such session");
    return it->second;
  }
  login::SessionFacts facts_of_session(const std::string&) override { return facts; }
};

// Runs the relaunch twice and expects the same error text both times. The first run uses a fake
// whose seat0 was never set. The second uses a null source, which stands for no logind at all.
// "/bin/true" is never started in either run.
TEST(RelaunchLinux, NobodyAtTheConsoleIsNoActiveConsoleSession) {
  auto logind = std::make_shared<FakeLogind>();  // seat0 empty
  for (auto source : {std::shared_ptr<login::LoginSessionSource>(logind), std::shared_ptr<login::LoginSessionSource>()}) {
    auto launched = make_console_user_relauncher(source)->relaunch("/bin/true", "/");
    ASSERT_FALSE(launched.ok());
    EXPECT_EQ(launched.error().to_string(), "no active console session");
  }
}

TEST(RelaunchLinux, StartsTheClientAsTheConsoleUserInTheInstallFolder) {
  // Skipped unless the test runs with an effective uid of 0.
  if (::geteuid() != 0) GTEST_SKIP() << "starting a program as another user needs root";
  auto nobody = users::find_user("nobody");
  ASSERT_TRUE(nobody.ok()) << nobody.error().to_string();

  // mkdtemp fills in the XXXXXX of pattern in place and returns the folder it created. That folder
  // is the root of all the test's files.
  std::string pattern = (fs::temp_directory_path() / "qor-relaunch-XXXXXX").string();
  const fs::path dir = mkdtemp(pattern.data());
  const fs::path install = dir / "install";
  const fs::path reports = dir / "reports";
  fs::create_directories(install);
  fs::create_directories(reports);
  // The root gets mode 755 so that the user nobody can pass through it. install and reports get
  // every bit, so the client, running as nobody, can create its report there.
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(install, fs::perms::all);
  fs::permissions(reports, fs::perms::all);
  // The "client": reports who it runs as, where, with what, and its session.
  const fs::path client = install / "qor_client";
  {
    // The report is written to report.tmp and then renamed to report. The poll below therefore
    // sees either no report or the whole of it, never half. Its lines are, in order: uid, gid,
    // working folder, session id, own pid, the sorted environment, and the process's control-group
    // lines.
    std::ofstream script(client);
    script << "#!/bin/sh\n{ id -u; id -g; pwd; ps -o sid= -p $$ | tr -d ' '; echo $$; env | sort; cat /proc/self/cgroup; } > "
           << (reports / "report.tmp").string() << " && mv " << (reports / "report.tmp").string() << " "
           << (reports / "report").string() << "\n";
  }
  // Mode 755, so that nobody can read and run the script.
  fs::permissions(client, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);

  // The session's scope: a control group of the test's own on this machine's unified
  // hierarchy stands in for logind's "session-7.scope".
  fs::path hierarchy;
  // Both roots are checked, and the later one that exists wins. A cgroup.controllers file sits at
  // the root of a unified hierarchy.
  for (const char* root : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}) {
    if (fs::exists(fs::path(root) / "cgroup.controllers")) hierarchy = root;
  }
  if (hierarchy.empty()) GTEST_SKIP() << "no unified control-group hierarchy to play the session's scope in";
  // The leading slash matches how a v2 group path appears in /proc/self/cgroup, for example
  // "0::/qor-relaunch-4242". The pid keeps the name apart from other runs.
  const std::string scope = "/qor-relaunch-" + std::to_string(::getpid());
  std::error_code made;
  // substr(1) drops the leading slash. Joining an absolute path with / would otherwise replace
  // hierarchy instead of extending it.
  fs::create_directory(hierarchy / scope.substr(1), made);
  // The error_code overload turns a refused mkdir into a skip rather than an exception.
  if (made) GTEST_SKIP() << "cannot create a control group here: " << made.message();

  auto logind = std::make_shared<FakeLogind>();
  logind->seat0 = "7";
  logind->users["7"] = nobody->uid;
  // The third fact, the session's control group, is empty here. The relauncher must refuse to
  // start anything and name the session, 7.
  logind->facts = {"x11", ":7", ""};
  auto unknown = make_console_user_relauncher(logind)->relaunch(client, install);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().to_string(), "no control group found for session 7");

  logind->facts = {"x11", ":7", scope};
  auto launched = make_console_user_relauncher(logind)->relaunch(client, install);
  ASSERT_TRUE(launched.ok()) << launched.error().to_string();

  std::string text;
  // Polls every 10 ms, at most 500 times, about 5 s. The report only appears once the detached
  // client has finished and renamed it.
  for (int i = 0; i < 500 && text.empty(); ++i) {
    text = test_support::read_file(reports / "report");
    if (text.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // These are the five fixed lines that come before the environment.
  ASSERT_GE(lines.size(), 5U) << text;
  EXPECT_EQ(lines[0], std::to_string(nobody->uid));
  EXPECT_EQ(lines[1], std::to_string(nobody->gid));
  EXPECT_EQ(lines[2], install.string());
  // The session id from ps equals the client's own pid only when the client leads a new session.
  EXPECT_EQ(lines[3], lines[4]) << "leads a session of its own";
  EXPECT_THAT(lines, Contains("USER=" + nobody->name));
  EXPECT_THAT(lines, Contains("HOME=" + nobody->home));
  EXPECT_THAT(lines, Contains("XDG_SESSION_ID=7"));
  EXPECT_THAT(lines, Contains("DISPLAY=:7"));
  // The environment is built for the console user, not passed down from the test process.
  EXPECT_THAT(lines, ::testing::Not(Contains(::testing::StartsWith("PROGRAMDATA=")))) << "not the updater's own";
  EXPECT_THAT(lines, Contains("0::" + scope)) << "runs in the session's control group, where logind counts it";
  fs::remove_all(dir);
  // The group goes once the client has left it.
  for (int i = 0; i < 500 && ::rmdir((hierarchy / scope.substr(1)).c_str()) != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace
}  // namespace qor::updater
