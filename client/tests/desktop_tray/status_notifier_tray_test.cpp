/*
 * Drives a TrayController built on the Qt tray surface against the TrayHost, which plays the
 * desktop's watcher and menu reader on the test's session bus. It checks the menu's labels and
 * enabled states, the window's trip into the tray and back, and the order of the fake VPN's
 * events. Every wait goes through QTest::qWaitFor, so the event loop that answers the host's D-Bus
 * calls keeps running.
 */
#include <gtest/gtest.h>

#include <QtGui/QWindow>
#include <QtTest/QTest>

#include "desktop/qt_app_window.h"
#include "desktop/qt_tray_surface.h"
#include "desktop/tray_controller.h"
#include "desktop_fakes.h"
#include "tray_host.h"

namespace qor::desktop {
namespace {
using testing::EventLog;
using testing::FakeUpdates;
using testing::FakeVpn;

struct StatusNotifierTray : ::testing::Test {
  // One host serves every test of the suite: it is made before the first test and deleted after
  // the last.
  static inline TrayHost* host = nullptr;
  static void SetUpTestSuite() { host = new TrayHost; }
  static void TearDownTestSuite() {
    delete host;
    host = nullptr;
  }

  QStringList labels() { return host->labels(); }
  void clickMenu(const QString& label) { host->clickMenu(label); }

  EventLog events;
  // The fakes write into events, which is declared first and so exists before they are built.
  FakeVpn vpn{events};
  FakeUpdates updates{events};
  QWindow window;
  client::NetworkLog log;
};

TEST_F(StatusNotifierTray, RegistersItsItemAndItsMenuRunsTheItems) {
  ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable()) << "Qt did not see the watcher";
  window.resize(200, 100);
  window.show();
  QtAppWindow appWindow(&window);
  QtTraySurface tray;
  TrayController controller({&tray, &appWindow, &vpn, &updates, QStringLiteral(QOR_TRAY_ICON),
                             std::chrono::milliseconds(50), &log});
  controller.init();
  ASSERT_TRUE(controller.trayShown());
  ASSERT_TRUE(host->waitForItem()) << "the item never registered with the watcher";

  // TrayHost reads a separator as "-" and marks a disabled entry, so the updates entry is expected
  // to start disabled.
  const QStringList expected{"Подключить", "Открыть QOR", "Обновлений нет (disabled)", "-",
                             "Выход"};
  ASSERT_TRUE(QTest::qWaitFor([&] { return labels() == expected; }, 5000))
      << labels().join(", ").toStdString();

  vpn.state().set(vpn::VpnConnected{});
  updates.set(QStringLiteral("2.1.0"), updates::UpdateApplyDownloading{});
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        // Only the first three entries are compared, the ones that these two state changes touch.
        return labels().mid(0, 3) ==
               QStringList{"Отключить", "Открыть QOR", "Загрузка обновления… (disabled)"};
      },
      5000))
      << labels().join(", ").toStdString();

  // The person closes the window: it goes to the tray; clicking the icon brings it back.
  window.close();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 3000));
  // Activate is the call a desktop's tray makes when the icon is clicked.
  host->activateItem();
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.isVisible(); }, 3000));

  clickMenu(QStringLiteral("Отключить"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return events.events.contains("vpn.disconnected"); }, 3000));
  // clickMenu adds a failure when no entry has the label, so this click also checks that the first
  // entry read "Подключить" again after the disconnect.
  clickMenu(QStringLiteral("Подключить"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return events.events.contains("vpn.connect"); }, 3000));

  vpn.state().set(vpn::VpnConnected{});
  // Cleared so that only what the exit does is compared, and in its order.
  events.events.clear();
  clickMenu(QStringLiteral("Выход"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 3000));
  EXPECT_EQ(events.events, (QStringList{"vpn.disconnect", "vpn.disconnected"}));
  EXPECT_FALSE(controller.trayShown());
}

}  // namespace
}  // namespace qor::desktop
