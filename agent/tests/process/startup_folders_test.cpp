// The agent does not start on a data folder or socket folder that someone else could
// change: it would write the engine's configuration and run programs from there, and
// hand out the socket its clients trust.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "agent_fixture.h"

namespace qor::agent::testing {
namespace {

class StartupFoldersTest : public AgentFixture {
 protected:
  fs::path socket_dir() const { return tmp_.path() / "sock"; }
};

TEST_F(StartupFoldersTest, RefusesToStartOnAFolderOthersCouldChange) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the folders must be root's";
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string expected;  // in the agent's console output
  };
  const std::string data_text = data().string();
  const std::string parent_text = data().parent_path().string();
  const std::string sock_text = socket_dir().string();
  const Case cases[] = {
      {"data folder writable by all", [&] { fs::create_directories(data()); ::chmod(data().c_str(), 0777); },
       "refusing data folder " + data_text + ": " + data_text + " is writable by group or others (mode 0777)"},
      {"data folder writable by its group", [&] { fs::create_directories(data()); ::chmod(data().c_str(), 0775); },
       data_text + " is writable by group or others (mode 0775)"},
      {"data folder of another user",
       [&] {
         fs::create_directories(data());
         ASSERT_EQ(::chown(data().c_str(), kNobody, kNogroup), 0);
       },
       "refusing data folder " + data_text + ": " + data_text + " belongs to uid 65534, not root"},
      // Whoever can write the folder above can swap the data folder for their own.
      {"folder above writable by all and not sticky",
       [&] {
         fs::create_directories(data());
         ::chmod(data().parent_path().c_str(), 0777);
       },
       "refusing data folder " + data_text + ": " + parent_text + " is writable by group or others (mode 0777)"},
      {"data folder a link into a folder writable by all",
       [&] {
         const fs::path open_dir = tmp_.path() / "open";
         fs::create_directories(open_dir / "real");
         ::chmod(open_dir.c_str(), 0777);
         fs::create_directories(data().parent_path());
         fs::create_directory_symlink(open_dir / "real", data());
       },
       (tmp_.path() / "open").string() + " is writable by group or others (mode 0777)"},
      {"runtime folder of another user",
       [&] {
         fs::create_directories(data() / "runtime");
         ASSERT_EQ(::chown((data() / "runtime").c_str(), kNobody, kNogroup), 0);
       },
       (data() / "runtime").string() + " belongs to uid 65534, not root"},
      {"socket folder writable by all", [&] { fs::create_directories(socket_dir()); ::chmod(sock_text.c_str(), 0777); },
       "refusing socket folder " + sock_text + ": " + sock_text + " is writable by group or others (mode 0777)"},
      {"socket folder of another user",
       [&] {
         fs::create_directories(socket_dir());
         ASSERT_EQ(::chown(sock_text.c_str(), kNobody, kNogroup), 0);
       },
       "refusing socket folder " + sock_text + ": " + sock_text + " belongs to uid 65534, not root"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data().parent_path());
    fs::remove_all(tmp_.path() / "open");
    fs::remove_all(socket_dir());
    fs::create_directories(socket_dir());
    ::chmod(sock_text.c_str(), 0755);
    c.prepare();
    auto o = options({"--foreground", "--console-user", "root"});
    o.env["QOR_AGENT_PIPE"] = (socket_dir() / "agent.sock").string();
    const RunResult r = run_agent(o, tmp_.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(socket_dir() / "agent.sock"));
    EXPECT_FALSE(fs::exists(home() / ".local/share/com.qor/agent.tok"));
  }

  // The same folders, made safe, are accepted; so is a folder in a sticky one like /tmp.
  fs::remove_all(data().parent_path());
  fs::remove_all(socket_dir());
  const fs::path sticky = tmp_.path() / "shared";
  fs::create_directories(sticky);
  ::chmod(sticky.c_str(), 01777);
  auto o = options({"--foreground", "--console-user", "root"});
  o.env["PROGRAMDATA"] = (sticky / "data").string();
  start(o);
  struct stat st{};
  ASSERT_EQ(::stat((sticky / "data" / "QOR" / "runtime").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat((sticky / "data" / "QOR" / "update").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

}  // namespace
}  // namespace qor::agent::testing
