// The home screen end to end: a signed-in account with an active key sees the active
// layout; a press on the dial (through the accessibility bridge, as a screen reader or
// UI automation would press it) connects through the real agent and the engine
// stand-in, the figures show the session clock, a ping and the engine's traffic, and a
// second press disconnects.
#include <QtCore/QFile>
#include <QtGui/QAccessible>

#include "app_fixture.h"
#include "real_agent.h"
#include "scoped_env.h"

namespace qor::app::test {
namespace {

class HomeConnectE2E : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    if (HasFatalFailure()) return;
    // The engine runs under an account of its own, which must reach the run profile the
    // agent writes below this folder.
    QFile::setPermissions(agent_.root(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                             QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                             QFileDevice::ExeOther);
    ASSERT_TRUE(agent_.start()) << agent_.output().toStdString();
  }
  void TearDown() override {
    if (app_) {
      async::waitFor(app_->wiring().vpn().disconnect());
      app_.reset();
    }
  }

  // The control the accessibility bridge announces under that name, if shown.
  QAccessibleInterface* control(const QString& name) {
    QAccessibleInterface* found = nullptr;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
      if (!node || found || node->state().invisible) return;
      if (node->text(QAccessible::Name) == name && node->actionInterface()) {
        found = node;
        return;
      }
      for (int i = 0; i < node->childCount(); ++i) walk(node->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(window()));
    return found;
  }
  bool press(const QString& name) {
    QAccessibleInterface* node = control(name);
    if (!node) return false;
    node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    return true;
  }
  QObject* home() { return window()->property("home").value<QObject*>(); }
  QString homeText(const char* property) {
    return home() ? home()->property(property).toString() : QString();
  }
  // A figure of the metrics card on screen, read from the model it binds.
  QString figure(const char* property) {
    QQuickItem* card = find(QStringLiteral("connectionMetrics"));
    auto* metrics = card ? card->property("metrics").value<QObject*>() : nullptr;
    return metrics ? metrics->property(property).toString() : QString();
  }

  client::testing::RealAgent agent_;
  test_support::ScopedEnv engine_{"QOR_SINGBOX_EXE", std::string(QOR_ENGINE_STUB_EXE)};
  test_support::ScopedEnv pipe_{"QOR_AGENT_PIPE", agent_.socketPath().toStdString()};
  // The agent writes the session token into the console user's home.
  test_support::ScopedEnv home_{"HOME", agent_.home().toStdString()};
  test_support::ScopedEnv localAppData_{"LOCALAPPDATA", std::nullopt};
  test_support::ScopedEnv programData_{"PROGRAMDATA", (agent_.root() + "/data").toStdString()};
  // Nothing public is reachable here: the ping times the stand-in service.
  test_support::ScopedEnv pingTargets_{"QOR_PING_TARGETS", service_.url("/generate_204")};
  test_support::ScopedEnv dnsSites_{"QOR_DNS_TIMING_SITES", service_.url("/generate_204")};
};

TEST_F(HomeConnectE2E, ADialPressConnectsShowsTheFiguresAndASecondPressDisconnects) {
  signIn();
  haveStoredState();
  startApp();
  resize(1100);
  ASSERT_TRUE(waitUntil([&] { return homeText("layout") == "active"; }))
      << "layout " << homeText("layout").toStdString();
  EXPECT_EQ(homeText("dialTitle"), "Не подключено");

  ASSERT_TRUE(press("Подключить VPN"));
  ASSERT_TRUE(waitUntil([&] { return homeText("dialTitle") == "Подключаемся…"; }, 5000));
  ASSERT_TRUE(waitUntil([&] { return homeText("dialTitle") == "Под защитой"; }, 60000))
      << "dial " << homeText("dialTitle").toStdString() << ", error "
      << homeText("errorMessage").toStdString() << "\n"
      << agent_.output().toStdString();
  EXPECT_NE(control("Отключить VPN"), nullptr);

  // The session clock runs, a ping shows, and the engine's traffic arrives as rates.
  ASSERT_TRUE(waitUntil([&] { return figure("session") >= "00:02"; }, 10000))
      << figure("session").toStdString();
  ASSERT_TRUE(waitUntil([&] { return figure("ping").endsWith("мс"); }, 15000))
      << figure("ping").toStdString();
  ASSERT_TRUE(waitUntil([&] { return figure("downloadRate").endsWith("/с"); }, 10000))
      << figure("downloadRate").toStdString() << " " << figure("totals").toStdString();

  ASSERT_TRUE(press("Отключить VPN"));
  ASSERT_TRUE(waitUntil([&] { return homeText("dialTitle") == "Не подключено"; }, 30000))
      << homeText("dialTitle").toStdString();
  EXPECT_NE(control("Подключить VPN"), nullptr);
}

}  // namespace
}  // namespace qor::app::test
