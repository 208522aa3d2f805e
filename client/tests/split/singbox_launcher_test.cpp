#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

#include "core/async/signal.h"
#include "core/async/task.h"
#include "core/vpn/profile_prep.h"
#include "core/vpn/singbox_launcher.h"
#include "fixtures.h"
#include "scoped_env.h"

namespace qor::vpn {
namespace {

using test_support::ScopedEnv;
using testing_fixtures::fixtureJson;
using namespace std::chrono_literals;

std::string describe(const LaunchResult& result) {
  if (std::holds_alternative<LaunchOk>(result)) return "ok";
  if (std::holds_alternative<LaunchExecutableMissing>(result)) return "executable missing";
  if (std::holds_alternative<LaunchNeedsAdmin>(result)) return "needs admin";
  return "spawn failed: " + std::get<LaunchSpawnFailed>(result).message;
}

class SingboxLauncherTest : public testing::Test {
 protected:
  void SetUp() override {
    options_.appDir = app_.path();
    options_.tempDir = temp_.path();
    options_.stopGrace = 2000ms;
  }

  // Puts the engine stand-in where the launcher looks for the engine. With root rights
  // the stand-in creates the TUN interface it is given, so it then runs in a network
  // namespace of its own; exec keeps its pid, so the launcher's signals reach it.
  void installStub(const QString& relativeDir = QString()) {
    installScript("if [ \"$(id -u)\" = 0 ]; then exec unshare --net \"" QOR_ENGINE_STUB_EXE "\" \"$@\"; fi\n"
                  "exec \"" QOR_ENGINE_STUB_EXE "\" \"$@\"",
                  relativeDir);
  }
  // Puts a shell script in the engine's place.
  void installScript(const QByteArray& body, const QString& relativeDir = QString(),
                     QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner |
                                                      QFile::ExeOwner) {
    const QString dir = QDir(app_.path()).filePath(relativeDir);
    QDir().mkpath(dir);
    QFile script(QDir(dir).filePath("sing-box"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n" + body + "\n");
    script.close();
    script.setPermissions(permissions);
  }

  SingboxLauncher& launcher() {
    if (!launcher_) {
      launcher_ = std::make_unique<SingboxLauncher>(options_);
      QObject::connect(launcher_.get(), &SingboxLauncher::exited,
                       [this](int code) { exits_.push_back(code); });
    }
    return *launcher_;
  }
  LaunchResult start(SingboxMode mode = SingboxMode::tun) {
    return async::waitFor(launcher().start(fixtureJson("server_profile.json"), mode, SplitTunnelConfig{}));
  }
  // The code of the engine's exit, waiting for it when it has not happened yet.
  int awaitExit() {
    if (exits_.empty()) {
      auto wait = [](SingboxLauncher* l) -> async::Task<void> {
        co_await async::nextSignal(l, &SingboxLauncher::exited);
      };
      async::waitFor(wait(launcher_.get()));
    }
    return exits_.back();
  }
  QString configPath() const { return QDir(temp_.path()).filePath("qor-singbox/config.json"); }
  std::string configText() const {
    QFile file(configPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
  }

  QTemporaryDir app_, temp_;
  SingboxLauncherOptions options_;
  std::unique_ptr<SingboxLauncher> launcher_;
  std::vector<int> exits_;
};

TEST_F(SingboxLauncherTest, LooksInDataSingboxThenSingboxThenTheAppFolder) {
  EXPECT_EQ(launcher().locateExecutable(), std::nullopt);
  installStub();
  EXPECT_EQ(launcher().locateExecutable(), QDir(app_.path()).filePath("sing-box"));
  installStub("singbox");
  EXPECT_EQ(launcher().locateExecutable(), QDir(app_.path()).filePath("singbox/sing-box"));
  installStub("data/singbox");
  EXPECT_EQ(launcher().locateExecutable(), QDir(app_.path()).filePath("data/singbox/sing-box"));
}

TEST_F(SingboxLauncherTest, WithoutAnEngineReportsItMissing) {
  EXPECT_EQ(describe(start()), "executable missing");
  EXPECT_FALSE(QFile::exists(configPath()));
}

TEST_F(SingboxLauncherTest, TunStartWritesTheRunProfileKeepsTheEngineAndStopsIt) {
  installStub();
  ASSERT_EQ(describe(start()), "ok");
  EXPECT_TRUE(launcher().running());
  EXPECT_EQ(configText(),
            json::dump_pretty(patchProfileForTun(fixtureJson("server_profile.json"), SplitTunnelConfig{}), 2));

  EXPECT_EQ(describe(start()), "spawn failed: already running");
  const QFile::Permissions folder = QFile::permissions(QFileInfo(configPath()).absolutePath());
  EXPECT_TRUE(folder.testFlags(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  EXPECT_FALSE(folder & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                         QFile::WriteOther | QFile::ExeOther));

  async::waitFor(launcher().stop());
  EXPECT_EQ(awaitExit(), 0);
  EXPECT_FALSE(launcher().running());
  const auto logs = launcher().recentLogs();
  // Standard output and error, each line tagged with its stream.
  const std::string config = "config=" + configPath().toStdString();
  EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [&](const std::string& line) {
    return line.rfind("[out] INFO[0000] engine stand-in started", 0) == 0 &&
           line.size() >= config.size() && line.compare(line.size() - config.size(), config.size(), config) == 0;
  })) << testing::PrintToString(logs);
  EXPECT_NE(std::find(logs.begin(), logs.end(), "[err] WARN[0000] engine stand-in carries no traffic"),
            logs.end());
}

TEST_F(SingboxLauncherTest, AnEngineThatExitsEarlyIsAStartFailureWithItsStandardError) {
  installStub();
  ScopedEnv code("QOR_ENGINE_STUB_EXIT_CODE", "3");
  EXPECT_EQ(describe(start()),
            "spawn failed: sing-box exited (code 3): WARN[0000] engine stand-in carries no traffic\n"
            "FATAL[0000] exiting with code 3 as asked");
  EXPECT_FALSE(launcher().running());
  EXPECT_TRUE(exits_.empty());
}

TEST_F(SingboxLauncherTest, LongStandardErrorIsCutTo200Characters) {
  installStub();
  ScopedEnv code("QOR_ENGINE_STUB_EXIT_CODE", "3");
  ScopedEnv lines("QOR_ENGINE_STUB_LINES", "60");
  const std::string message = describe(start());
  const std::string prefix = "spawn failed: sing-box exited (code 3): ";
  ASSERT_EQ(message.rfind(prefix, 0), 0u) << message;
  const QString shown = QString::fromStdString(message.substr(prefix.size()));
  EXPECT_EQ(shown.size(), 201);
  EXPECT_TRUE(shown.endsWith(QStringLiteral("…")));
  EXPECT_TRUE(shown.startsWith("WARN[0000] engine stand-in carries no traffic\nstub line 2\nstub line 4"));
}

TEST_F(SingboxLauncherTest, AnEarlyExitThatReadsLikeMissingRightsAsksForAdministrator) {
  installScript("echo 'FATAL[0000] start service: configure tun interface: Operation not permitted' >&2\nexit 1");
  EXPECT_EQ(describe(start()), "needs admin");
}

TEST(LooksLikeRightsProblem, MatchesTheKnownPhrasesInAnyCase) {
  for (const char* text : {"Run as Administrator", "open: Access is denied.", "CreateFile failed",
                           "configure WINTUN adapter", "operation not permitted", "Permission Denied"}) {
    EXPECT_TRUE(looksLikeRightsProblem(text)) << text;
  }
  for (const char* text : {"", "decode config: unknown field", "address already in use"}) {
    EXPECT_FALSE(looksLikeRightsProblem(text)) << text;
  }
}

TEST_F(SingboxLauncherTest, AnEngineThatCannotBeExecutedIsASpawnFailure) {
  installScript("exit 0", QString(), QFile::ReadOwner | QFile::WriteOwner);
  const std::string message = describe(start());
  EXPECT_EQ(message.rfind("spawn failed: ", 0), 0u);
  EXPECT_GT(message.size(), std::string("spawn failed: ").size());
  EXPECT_FALSE(launcher().running());
}

TEST_F(SingboxLauncherTest, AConfigurationThatCannotBeWrittenIsASpawnFailure) {
  installStub();
  QFile blocker(QDir(temp_.path()).filePath("qor-singbox"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folder should be
  blocker.close();
  const std::string message = describe(start());
  EXPECT_EQ(message.rfind("spawn failed: cannot spawn sing-box: ", 0), 0u) << message;
}

TEST_F(SingboxLauncherTest, RefusesAConfigFolderThatAnotherUserControls) {
  installStub();
  const QString folder = QDir(temp_.path()).filePath("qor-singbox");
  QTemporaryDir elsewhere;
  ASSERT_TRUE(QFile::link(elsewhere.path(), folder));
  EXPECT_EQ(describe(start()), "spawn failed: cannot spawn sing-box: " + folder.toStdString() +
                                   " belongs to another user");
  QFile::remove(folder);

  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the folder to another user";
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_EQ(::chown(folder.toLocal8Bit().constData(), 65534, 65534), 0);
  EXPECT_EQ(describe(start()), "spawn failed: cannot spawn sing-box: " + folder.toStdString() +
                                   " belongs to another user");
  EXPECT_FALSE(QFile::exists(configPath()));
}

TEST_F(SingboxLauncherTest, SystemProxyModeDoesNotWatchTheStartAndReportsTheLaterExit) {
  installStub();
  ASSERT_EQ(describe(start(SingboxMode::systemProxy)), "ok");
  // The stand-in refuses a profile without a TUN inbound, so it ends on its own.
  EXPECT_EQ(awaitExit(), 1);
  EXPECT_FALSE(launcher().running());
  const Json written = Json::parse(configText());
  EXPECT_EQ(written["inbounds"][0]["set_system_proxy"], true);
  EXPECT_FALSE(written.contains("experimental"));
}

TEST_F(SingboxLauncherTest, StopKillsAnEngineThatIgnoresTermination) {
  installStub();
  ScopedEnv ignore("QOR_ENGINE_STUB_IGNORE_SIGTERM", "1");
  options_.stopGrace = 300ms;
  ASSERT_EQ(describe(start()), "ok");
  async::waitFor(launcher().stop());
  EXPECT_FALSE(launcher().running());
  EXPECT_EQ(awaitExit(), -1);
}

TEST(LauncherOutput, JoinsLinesAndCharactersSplitAcrossChunks) {
  OutputLines splitter;
  EXPECT_EQ(feedOutput(splitter, "one\r\ntw"), std::vector<std::string>{"one"});
  EXPECT_EQ(feedOutput(splitter, "o\n\xd0"), std::vector<std::string>{"two"});
  EXPECT_EQ(feedOutput(splitter, "\xaf\n\nrest"), (std::vector<std::string>{"Я", ""}));
  EXPECT_EQ(splitter.finish(), std::vector<std::string>{"rest"});
  EXPECT_TRUE(splitter.finish().empty());

  std::vector<std::string> forwarded;
  StderrCollector collector([&](const std::string& line) { forwarded.push_back(line); });
  collector.feed("\na\nb");
  EXPECT_FALSE(collector.complete());
  collector.finish();
  EXPECT_TRUE(collector.complete());
  EXPECT_EQ(collector.text(), "\na\nb");
  EXPECT_EQ(forwarded, (std::vector<std::string>{"", "a", "b"}));
}

}  // namespace
}  // namespace qor::vpn
