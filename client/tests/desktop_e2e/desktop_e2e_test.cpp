// The built app on a desktop of the test's own: it registers its tray item, the menu's
// "Подключить" connects through the real agent and the engine stand-in while the window
// sits in the tray and the notification service hears "Подключено" once, with the same
// id for the next one of its kind; `qor_client --command disconnect` reaches the running
// app and disconnects it, or says that no app runs; "Выход" disconnects (the tunnel and
// the kill-switch released) and ends the app.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtDBus/QDBusConnection>
#include <QtTest/QTest>

#include <nlohmann/json.hpp>

#include "core/async/task.h"
#include "core/netlog/network_log.h"
#include "core/vpn/agent_client.h"
#include "devservice_process.h"
#include "notification_service_stand_in.h"
#include "real_agent.h"
#include "scoped_env.h"
#include "support/fake_service_control.h"
#include "tray_host.h"
#include "x11_close.h"

namespace qor::desktop {
namespace {

using nlohmann::json;

const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");

class DesktopE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok());
    ASSERT_TRUE(run_.isValid());
    // The engine runs under an account of its own, which must reach the run profile the
    // agent writes below this folder.
    QFile::setPermissions(agent_.root(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                             QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                             QFileDevice::ExeOther);
    ASSERT_TRUE(agent_.start()) << agent_.output().toStdString();

    notificationsBus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
        qgetenv("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("notifications")));
    ASSERT_TRUE(notificationsBus_->registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                                  &notifications_,
                                                  QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(notificationsBus_->registerService(kNotifications));

    env_ = QProcessEnvironment::systemEnvironment();
    env_.insert("HOME", agent_.home());
    for (const char* name :
         {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "LOCALAPPDATA"})
      env_.remove(name);
    env_.insert("XDG_RUNTIME_DIR", run_.path());
    env_.insert("PROGRAMDATA", agent_.root() + "/data");
    env_.insert("QOR_AGENT_PIPE", agent_.socketPath());
    env_.insert("QOR_API_BASE_URL", QString::fromStdString(service_.url("")));
    // Nothing public is reachable here: the health checks time the stand-in service.
    env_.insert("QOR_PING_TARGETS", QString::fromStdString(service_.url("/generate_204")));
    env_.insert("QOR_DNS_TIMING_SITES", QString::fromStdString(service_.url("/generate_204")));
    env_.insert("QT_QPA_PLATFORM", "xcb");
    env_.insert("QT_QUICK_BACKEND", "software");
    env_.insert("QML_DISABLE_DISK_CACHE", "1");
  }
  void TearDown() override {
    if (HasFailure()) {
      // The app's own account of what it did.
      QDirIterator logs(agent_.home(), {QStringLiteral("client.log")}, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
      while (logs.hasNext()) {
        QFile log(logs.next());
        if (log.open(QIODevice::ReadOnly))
          std::fprintf(stderr, "%s:\n%s\n", qPrintable(log.fileName()), log.readAll().constData());
      }
    }
    if (app_.state() != QProcess::NotRunning) {
      app_.kill();
      app_.waitForFinished(5000);
    }
    if (notificationsBus_) {
      notificationsBus_->unregisterService(kNotifications);
      QDBusConnection::disconnectFromBus(QStringLiteral("notifications"));
    }
  }

  // Signs a test account in on a fresh key of the stand-in service, as a person would with qorctl.
  void signIn() {
    const auto answer =
        devservice::test::httpCall("POST", service_.url("/_control/redeem/keys"), "{}");
    const std::string code = json::parse(answer.body).value("code", "");
    ASSERT_FALSE(code.empty()) << answer.body;
    QProcess qorctl;
    qorctl.setProcessEnvironment(env_);
    qorctl.start(QStringLiteral(QORCTL_EXE), {"signin", "key", QString::fromStdString(code)});
    ASSERT_TRUE(qorctl.waitForFinished(30000));
    ASSERT_EQ(qorctl.exitCode(), 0) << qorctl.readAllStandardError().toStdString();
  }
  // Runs `qor_client` with these arguments to its end.
  std::pair<int, QString> client(const QStringList& arguments) {
    QProcess process;
    process.setProcessEnvironment(env_);
    process.start(QStringLiteral(QOR_CLIENT_EXE), arguments);
    if (!process.waitForStarted(10000)) return {-1, {}};
    // The running app answers on the event loop this test spins.
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 20000))
      return {-1, {}};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
  }

  json agentState() {
    // Read with the same token file the app uses.
    test_support::ScopedEnv home("HOME", agent_.home().toStdString());
    client::AgentClient::Options options;
    options.pipePath = agent_.socketPath().toStdString();
    options.service = std::make_shared<client::testing::FakeServiceControl>();
    options.log = &log_;
    client::AgentClient agent(options);
    auto r = async::waitFor(agent.state());
    auto* ok = std::get_if<client::AgentOk<json>>(&r);
    return ok ? ok->value : json{{"state", "unreachable"}};
  }
  bool waitForAgent(const std::string& state, int ms = 60000) {
    return QTest::qWaitFor([&] { return agentState().value("state", "") == state; }, ms);
  }
  QStringList notified() {
    QStringList out;
    for (const auto& call : notifications_.calls) out << call.body;
    return out;
  }

  devservice::test::DevServiceProcess service_;
  client::testing::RealAgent agent_;
  test_support::ScopedEnv engine_{"QOR_SINGBOX_EXE", std::string(QOR_ENGINE_STUB_EXE)};
  QTemporaryDir run_;
  QProcessEnvironment env_;
  TrayHost tray_;
  NotificationServiceStandIn notifications_;
  std::unique_ptr<QDBusConnection> notificationsBus_;
  QProcess app_;
  client::NetworkLog log_;
};

TEST_F(DesktopE2E, TheTrayConnectsNotifiesTheJumpCommandDisconnectsAndQuitDisconnectsAndEnds) {
  // With no app running, the command says so and fails.
  const auto [noAppCode, noAppText] = client({"--command", "disconnect"});
  EXPECT_NE(noAppCode, 0);
  EXPECT_TRUE(noAppText.contains("no running QOR app")) << noAppText.toStdString();

  signIn();
  app_.setProcessEnvironment(env_);
  app_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  app_.start(QStringLiteral(QOR_CLIENT_EXE), {});
  ASSERT_TRUE(app_.waitForStarted(10000));
  ASSERT_TRUE(tray_.waitForItem(30000)) << "the app never registered its tray item";
  ASSERT_TRUE(QTest::qWaitFor([&] { return tray_.labels().value(0) == "Подключить"; }, 10000))
      << tray_.labels().join(", ").toStdString();

  // Closing the window puts it in the tray; the app keeps running.
  const QString title = QStringLiteral("QOR VPN");
  ASSERT_TRUE(QTest::qWaitFor([&] { return windowOnScreen(title) == true; }, 10000))
      << "no window titled QOR VPN";
  // Asked again while it stays: a close that comes while the app is still settling after
  // its first frame is sometimes not acted on (seen on a loaded machine, not understood).
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        if (windowOnScreen(title) == false) return true;
        requestWindowClose(title);
        return QTest::qWaitFor([&] { return windowOnScreen(title) == false; }, 1000);
      },
      15000))
      << "the window stayed";
  ASSERT_EQ(app_.state(), QProcess::Running);

  ASSERT_TRUE(tray_.clickMenu("Подключить"));
  ASSERT_TRUE(waitForAgent("connected")) << agentState().dump();
  ASSERT_TRUE(QTest::qWaitFor([&] { return tray_.labels().value(0) == "Отключить"; }, 10000))
      << tray_.labels().join(", ").toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !notifications_.calls.empty(); }, 10000));
  EXPECT_EQ(notified(), QStringList{"Подключено"});
  EXPECT_EQ(notifications_.calls[0].appName, "QOR VPN");
  EXPECT_EQ(notifications_.calls[0].replacesId, 0u);

  // The jump list's and the desktop entry's command reaches the running app.
  const auto [code, text] = client({"--command", "disconnect"});
  EXPECT_EQ(code, 0) << text.toStdString();
  ASSERT_TRUE(waitForAgent("idle")) << agentState().dump();
  ASSERT_TRUE(QTest::qWaitFor([&] { return tray_.labels().value(0) == "Подключить"; }, 10000));

  // Connected again while hidden: a second "Подключено" takes the first one's place.
  ASSERT_TRUE(tray_.clickMenu("Подключить"));
  ASSERT_TRUE(waitForAgent("connected")) << agentState().dump();
  ASSERT_TRUE(QTest::qWaitFor([&] { return notifications_.calls.size() >= 2; }, 10000))
      << notified().join(", ").toStdString();
  EXPECT_EQ(notified(), (QStringList{"Подключено", "Подключено"}));
  EXPECT_EQ(notifications_.calls[1].replacesId, notifications_.calls[0].assignedId);

  // "Выход" releases the tunnel and the kill-switch, then ends the app.
  ASSERT_TRUE(tray_.clickMenu("Выход"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return app_.state() == QProcess::NotRunning; }, 30000))
      << "the app did not end";
  EXPECT_EQ(app_.exitStatus(), QProcess::NormalExit);
  const json state = agentState();
  EXPECT_EQ(state.value("state", ""), "idle") << state.dump();
  EXPECT_FALSE(state.value("kill_switch_engaged", true)) << state.dump();
  EXPECT_EQ(notified().size(), 2) << notified().join(", ").toStdString();
}

}  // namespace
}  // namespace qor::desktop
