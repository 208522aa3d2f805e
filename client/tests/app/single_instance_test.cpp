// One app per user: the built qor_client started twice. The second start hands its
// request to the first over the per-user socket and exits 0; the first raises its
// window, or runs the forwarded command. A command with no app to take it fails.
#include <QtCore/QDirIterator>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include "app_fixture.h"
#include "app/single_instance.h"

namespace qor::app::test {
namespace {

// Unlike the other suites, this fixture uses no in-process app: it runs the built client as
// separate processes that share one private home under a temporary directory.
class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The development service must be up before any client starts, since each client's API base
    // points at it.
    ASSERT_TRUE(service_.ok());
    ASSERT_TRUE(home_.isValid());
    env_ = QProcessEnvironment::systemEnvironment();
    const QString home = home_.path();
    QDir().mkpath(home + "/run");
    // XDG_RUNTIME_DIR is expected to be accessible only by its owner, so the directory is
    // restricted to owner read, write and execute before any client uses it.
    QFile::setPermissions(home + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Every per-user location points under the temporary home, so both processes find the same
    // socket and log, and nothing reaches the real user's files.
    env_.insert("HOME", home);
    env_.insert("XDG_RUNTIME_DIR", home + "/run");
    env_.insert("XDG_DATA_HOME", home + "/data");
    env_.insert("LOCALAPPDATA", home + "/data");
    env_.insert("XDG_STATE_HOME", home + "/state");
    env_.insert("XDG_CONFIG_HOME", home + "/config");
    env_.insert("QOR_API_BASE_URL", QString::fromStdString(service_.url("")));
    // The agent pipe names a path under the test home that the test never creates.
    env_.insert("QOR_AGENT_PIPE", home + "/no-agent.sock");
    // The offscreen platform and the software Quick backend let the window run with no display or
    // GPU.
    env_.insert("QT_QPA_PLATFORM", "offscreen");
    env_.insert("QT_QUICK_BACKEND", "software");
  }
  void TearDown() override {
    // Only the first app can outlive a test; the other processes are waited on inside their test.
    if (first_.state() != QProcess::NotRunning) {
      first_.kill();
      first_.waitForFinished(5000);
    }
  }
  void start(QProcess& process, const QStringList& args = {}) {
    process.setProcessEnvironment(env_);
    // Merged channels make readAll return both stdout and stderr, which is where the failure texts
    // below are read from.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(QOR_CLIENT_EXE), args);
    ASSERT_TRUE(process.waitForStarted(5000));
  }
  // The first app's client.log (the network log), wherever under the test home it is.
  QString clientLog() {
    QString all;
    // Every file matching client.log* in any subdirectory is concatenated, so the test does not
    // depend on where the log folder lies or on whether the log was split into several files.
    QDirIterator it(home_.path(), {"client.log*"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      QFile f(it.next());
      if (f.open(QIODevice::ReadOnly)) all += QString::fromUtf8(f.readAll());
    }
    return all;
  }
  // The socket file appearing under the runtime directory is taken as the sign that the first app
  // accepts connections.
  bool firstIsListening() { return QFile::exists(home_.path() + "/run/qor_client.sock"); }

  devservice::test::DevServiceProcess service_;
  QTemporaryDir home_;
  QProcessEnvironment env_;
  QProcess first_;
};

TEST_F(SingleInstanceTest, ASecondStartRaisesTheFirstAndExitsZero) {
  start(first_);
  ASSERT_TRUE(waitUntil([&] { return firstIsListening(); }, 20000)) << first_.readAll().toStdString();
  QProcess second;
  start(second);
  ASSERT_TRUE(second.waitForFinished(15000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
  // The first app must still be running after the second has exited.
  EXPECT_EQ(first_.state(), QProcess::Running);
  EXPECT_TRUE(waitUntil([&] { return clientLog().contains("a second start raised the window"); }, 10000))
      << clientLog().toStdString();
}

TEST_F(SingleInstanceTest, ACommandGoesToTheRunningApp) {
  start(first_);
  ASSERT_TRUE(waitUntil([&] { return firstIsListening(); }, 20000)) << first_.readAll().toStdString();
  QProcess second;
  start(second, {"--command", "disconnect"});
  ASSERT_TRUE(second.waitForFinished(15000));
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(waitUntil([&] { return clientLog().contains("cmd disconnect"); }, 10000)) << clientLog().toStdString();
  // A forwarded command is handled on its own and does not also raise the window.
  EXPECT_FALSE(clientLog().contains("a second start raised the window"));
}

TEST_F(SingleInstanceTest, ACommandWithNoAppRunningSaysSoAndFails) {
  QProcess alone;
  start(alone, {"--command", "disconnect"});
  ASSERT_TRUE(alone.waitForFinished(15000));
  EXPECT_NE(alone.exitCode(), 0);
  EXPECT_TRUE(alone.readAll().contains("no running QOR app"));
  // The failed command leaves no socket behind.
  EXPECT_FALSE(firstIsListening());
}

}  // namespace
}  // namespace qor::app::test
