// Whole updater runs against a test install folder, with the service manager, the
// killer, the relaunch and the clock played by fakes and real file copies.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "install_fixture.h"

namespace qor::updater::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// All setup, the fakes and the helpers come from InstallFixture.
class UpdaterRun : public InstallFixture {};

// An empty argument list gives just the fatal line. Nothing is stopped, killed or relaunched.
TEST_F(UpdaterRun, WithoutAnArgumentWritesOnlyTheFatalLine) {
  run({});
  EXPECT_THAT(log_lines(), ElementsAre("FATAL: no breadcrumb path argument"));
  EXPECT_THAT(calls, IsEmpty());
}

// Every failure to read or parse the breadcrumb gives one fatal line and no start line. The fakes
// are never called, and the install tree stays byte for byte the same.
TEST_F(UpdaterRun, AnUnreadableOrInvalidBreadcrumbStopsNothing) {
  struct Case {
    const char* name;
    std::string breadcrumb;  // written as the breadcrumb; empty: the file is missing
    std::string fatal;
  };
  // It has all five other fields, so only the missing ui_exe can be blamed.
  const std::string five_but_ui =
      R"({"staging_dir": "/s", "install_dir": "/i", "service_name": "qor-agent", "version": "2"})";
  const std::vector<Case> cases = {
      {"without ui_exe", five_but_ui, "FATAL: parse breadcrumb: missing field `ui_exe`"},
      {"a key twice",
       R"({"staging_dir": "/s", "install_dir": "/i", "ui_exe": "/u", "service_name": "a",
           "version": "2", "version": "3"})",
       "FATAL: parse breadcrumb: duplicate field `version`"},
      {"not JSON", "staging_dir=/s", "FATAL: parse breadcrumb: "},
      {"missing", "", "FATAL: read breadcrumb: No such file or directory"},
  };
  const TreeSnapshot before = snapshot(install);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(log_file);
    fs::remove(breadcrumb);
    if (!c.breadcrumb.empty()) write_file(breadcrumb, c.breadcrumb);
    run();
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_THAT(lines[0], StartsWith(c.fatal));
    EXPECT_THAT(calls, IsEmpty());
    EXPECT_EQ(snapshot(install), before);
  }
}

// The happy path. The service is stopped and the first query answers stopped. The client is killed
// with its tree, then the agent and the engine. The service is started and the client relaunched
// from the install folder. "swapped 4 files" counts the agent, the client, the updater and the
// plugin.
TEST_F(UpdaterRun, SwapsTheStagedReleaseInRestartsAndCleansUp) {
  run();
  EXPECT_THAT(log_lines(),
              ElementsAre("updater start: version=2.0.0 install=" + install.string() + " staging=" + staging.string(),
                          "stopping service…", "killing UI + agent + sing-box…", "swapping files…",
                          "swapped 4 files", "starting service…", "UI relaunched in user session",
                          "update applied successfully"));
  EXPECT_THAT(calls, ElementsAre("stop qor-agent", "query qor-agent", "kill tree " + layout.client_image,
                                 "kill " + layout.agent_image, "kill " + layout.engine_image, "start qor-agent",
                                 "relaunch " + (install / layout.client).string() + " in " + install.string()));
  const TreeSnapshot tree = snapshot(install);
  EXPECT_EQ(tree.at(layout.agent.string()), std::make_pair(std::string("agent 2.0"), kExecutable));
  EXPECT_EQ(tree.at(layout.client.string()).first, "client 2.0");
  EXPECT_EQ(tree.at("agent/qor-updater").first, "updater 2.0");
  EXPECT_EQ(tree.at("agent/plugins/engine.so").first, "plugin 2.0");
  EXPECT_EQ(tree.at("notes.txt").first, "kept by the user") << "files no release carries stay";
  // The staging folder, the backup and the breadcrumb go; the update folder and the
  // staged updater stay.
  EXPECT_FALSE(fs::exists(staging));
  // The rollback backup is removed once the swap has held.
  EXPECT_FALSE(fs::exists(update / "rollback"));
  EXPECT_FALSE(fs::exists(breadcrumb));
  EXPECT_TRUE(fs::is_directory(update));
  // The staged updater stays in the update folder.
  EXPECT_EQ(test_support::read_file(update / "qor-updater"), "updater 2.0");
  // 500 ms of polling never happened; only the pause after the kills.
  EXPECT_EQ(clock.elapsed(), std::chrono::milliseconds(800));
}

// The newline and the escape byte in the version are written out escaped, so the start line stays
// a single line. The run's own closing line is the only "update applied successfully".
TEST_F(UpdaterRun, AVersionWithControlCharactersCannotForgeALogLine) {
  write_breadcrumb("9.9.9\n[1700000000] update applied successfully\x1b[2J");
  run();
  const auto lines = log_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "updater start: version=9.9.9\\n[1700000000] update applied successfully\\u{1b}[2J install=" +
                               install.string() + " staging=" + staging.string());
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "update applied successfully"), 1);
}

// Each case takes this platform's agent or client out of the staging folder, or replaces it. The
// run must stop at the check right after the start line: no service call, no copy, the install
// unchanged and the breadcrumb still there.
TEST_F(UpdaterRun, RefusesAStagingFolderWithoutThisPlatformsProgramsBeforeStoppingAnything) {
  struct Case {
    const char* name;
    std::vector<fs::path> remove;  // taken out of the staging folder
    bool folder_in_its_place;      // a folder of the first name instead
    std::vector<fs::path> add;     // files put into the staging folder
  };
  const std::vector<Case> cases = {
      {"no agent", {layout.agent}, false, {}},
      {"no client", {layout.client}, false, {}},
      {"agent is a folder", {layout.agent}, true, {}},
      {"another platform's names only", {layout.agent, layout.client, "agent/qor-updater"}, false,
       {"agent/QOR.Agent.exe", "agent/qor-updater.exe", "qor_client.exe"}},
  };
  const TreeSnapshot before = snapshot(install);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case rebuilds the fixture from scratch. The snapshot taken before the loop is still the
    // right baseline, because SetUp builds the same install every time.
    TearDown();  // a fresh install and staging folder for each case
    SetUp();
    calls.clear();
    fs::remove(log_file);
    for (const auto& gone : c.remove) fs::remove(staging / gone);
    if (c.folder_in_its_place) fs::create_directories(staging / c.remove.front());
    for (const auto& extra : c.add) write_file(staging / extra, "windows", kExecutable);
    // Cleared so that only copies made by the run itself are counted.
    copier.writes.clear();
    run();
    EXPECT_THAT(log_lines(), ElementsAre(StartsWith("updater start: "), "FATAL: staging missing " + staging.string() +
                                                                            " — refusing to swap"));
    EXPECT_THAT(calls, IsEmpty()) << "the service is neither stopped nor anything killed";
    EXPECT_THAT(copier.writes, IsEmpty());
    EXPECT_EQ(snapshot(install), before);
    EXPECT_TRUE(fs::exists(breadcrumb));
  }
}

// Locks the agent from 0 to 2800 ms on the fake clock. The kills end at 800 ms, and copies are
// retried every 100 ms, so attempts at 800, 900 … 2700 ms fail (20 of them) and the one at 2800 ms
// succeeds, 21 in all. The retry line is logged only for the first failure.
TEST_F(UpdaterRun, AFileLockedForTwoSecondsIsCopiedOnARetryAndLoggedOnce) {
  const fs::path agent = install / layout.agent;
  copier.locks[agent] = {std::chrono::milliseconds(0), std::chrono::milliseconds(800 + 2000)};  // 2 s after the kills
  run();
  const auto lines = log_lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.starts_with("locked, retrying: "); }),
            1);
  EXPECT_THAT(lines, Contains("locked, retrying: " + agent.string() +
                              " (The process cannot access the file because it is being used by another process)"));
  EXPECT_EQ(lines.back(), "update applied successfully");
  EXPECT_EQ(test_support::read_file(agent), "agent 2.0");
  // 20 failed attempts, 100 ms apart, then the one that worked.
  EXPECT_EQ(std::count(copier.writes.begin(), copier.writes.end(), agent), 21);
}

// The client stays locked for the whole run. After 50 attempts the swap fails, and the 4 files
// already replaced are restored. The old service is started and the old client relaunched, with
// the fatal copy error as the last line.
TEST_F(UpdaterRun, AFileLockedPastTheRetriesRollsEverythingBackAndRestartsTheOldRelease) {
  // The client sorts after the agent folder, so by then the agent, the updater and the
  // new plugin (in a folder of its own) are in place and must all be undone.
  const fs::path client = install / layout.client;
  copier.locks[client] = {};
  const TreeSnapshot before = snapshot(install);
  run();
  EXPECT_EQ(snapshot(install), before) << "byte for byte, permission bits included";
  const std::string copy_error = "copy " + (staging / layout.client).string() + " → " + client.string() +
                                 " failed after retries: The process cannot access the file because it is "
                                 "being used by another process";
  const auto lines = log_lines();
  ASSERT_GE(lines.size(), 4U);
  EXPECT_THAT(std::vector<std::string>(lines.end() - 4, lines.end()),
              ElementsAre("swap failed, rolled back 4 files: " + copy_error, "starting service…",
                          "UI relaunched in user session", "FATAL: " + copy_error));
  EXPECT_EQ(calls.back(), "relaunch " + client.string() + " in " + install.string());
  EXPECT_THAT(calls, Contains("start qor-agent"));
  // 50 attempts is every attempt the retries allow before giving up.
  EXPECT_EQ(std::count(copier.writes.begin(), copier.writes.end(), client), 50);
  // The staged release stays for a look afterwards; the backup is no longer needed.
  EXPECT_TRUE(fs::exists(staging / layout.agent));
  EXPECT_TRUE(fs::exists(breadcrumb));
  // The backup goes once every file has been restored.
  EXPECT_FALSE(fs::exists(update / "rollback"));
}

// Restoring the agent fails, so only 3 files are rolled back, yet the rest of the rollback still
// runs. The updater returns to 1.0, the plugins folder, which only the new release brought, is
// removed, and the agent's backup is kept.
TEST_F(UpdaterRun, AFileThatCannotBePutBackKeepsItsBackup) {
  // The agent is replaced at 0.8 s; from 1 s on it cannot be written again (someone
  // opened it), so the rollback cannot restore it.
  const fs::path client = install / layout.client;
  const fs::path agent = install / layout.agent;
  copier.locks[client] = {};
  // A missing end means the lock never lifts.
  copier.locks[agent] = {std::chrono::milliseconds(1000), std::nullopt};
  run();
  const auto lines = log_lines();
  EXPECT_THAT(lines, Contains(StartsWith("rollback: could not restore " + agent.string() + ": copy ")));
  EXPECT_THAT(lines, Contains(StartsWith("swap failed, rolled back 3 files: ")));
  EXPECT_THAT(lines.back(), StartsWith("FATAL: copy "));
  EXPECT_EQ(test_support::read_file(update / "rollback" / layout.agent), "agent 1.0")
      << "the backup stays for whoever repairs the install";
  EXPECT_EQ(test_support::read_file(install / "agent" / "qor-updater"), "updater 1.0");
  EXPECT_FALSE(fs::exists(install / "agent" / "plugins"));
}

// The service is queried every 500 ms for up to 20 s after the stop. "stops after a second"
// answers at 0, 0.5 and 1 s, so 3 queries. A query that cannot run is logged and retried. With a
// single answer of other, 42 queries happen: 41 up to 20 s and one more at 20.5 s.
TEST_F(UpdaterRun, WaitsForTheServiceToStopAtMostTwentySeconds) {
  struct Case {
    const char* name;
    std::vector<Result<ServiceState>> answers;
    int queries;
    std::vector<std::string> wait_lines;  // logged between "stopping service…" and the kills
  };
  const std::vector<Case> cases = {
      {"service not installed", {ServiceState::missing}, 1, {}},
      {"stops after a second", {ServiceState::other, ServiceState::other, ServiceState::stopped}, 3, {}},
      {"query cannot run",
       {Error("exec /usr/bin/systemctl: No such file or directory"), ServiceState::stopped},
       2,
       {"sc query failed (retrying): exec /usr/bin/systemctl: No such file or directory"}},
      // Queries at 0 s, 0.5 s … 20 s (not yet more than 20 s) and 20.5 s.
      {"never stops", {ServiceState::other}, 42, {"service did not reach STOPPED within timeout — proceeding"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    calls.clear();
    fs::remove(log_file);
    // A new fake clock, so each case's timeline starts from zero.
    clock = FakeClock();
    services.answers = c.answers;
    services.queries = 0;
    run();
    EXPECT_EQ(services.queries, c.queries);
    auto lines = log_lines();
    const auto from = std::find(lines.begin(), lines.end(), "stopping service…");
    const auto to = std::find(lines.begin(), lines.end(), "killing UI + agent + sing-box…");
    ASSERT_TRUE(from != lines.end() && to != lines.end());
    // Only the lines logged during the wait, between the stop and the kills, are compared.
    EXPECT_EQ(std::vector<std::string>(from + 1, to), c.wait_lines);
    EXPECT_EQ(lines.back(), "update applied successfully");
  }
}

// A failed relaunch is logged as non-fatal. The update still ends in success, and the staging
// folder and breadcrumb are still removed.
TEST_F(UpdaterRun, ARelaunchFailureDoesNotFailTheUpdate) {
  relauncher.failure = "no active console session";
  run();
  const auto lines = log_lines();
  EXPECT_THAT(lines, Contains("UI relaunch failed (non-fatal): no active console session"));
  EXPECT_EQ(lines.back(), "update applied successfully");
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_FALSE(fs::exists(breadcrumb));
}

}  // namespace
}  // namespace qor::updater::testing
