#include <gtest/gtest.h>

#include <QtCore/QThread>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusPendingCall>
#include <QtDBus/QDBusPendingReply>
#include <QtDBus/QDBusVariant>
#include <QtGui/QWindow>
#include <QtTest/QTest>

#include "desktop/qt_app_window.h"
#include "desktop/qt_tray_surface.h"
#include "desktop/tray_controller.h"
#include "desktop_fakes.h"
#include "status_notifier_watcher_stand_in.h"

namespace qor::desktop {
namespace {
using testing::EventLog;
using testing::FakeUpdates;
using testing::FakeVpn;

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

// One entry of the menu as a tray host reads it over com.canonical.dbusmenu.
struct MenuEntry {
  int id = 0;
  QString label;  // "-" for a separator
  bool enabled = true;
};

std::vector<MenuEntry> readChildren(const QDBusArgument& node) {
  std::vector<MenuEntry> out;
  node.beginStructure();
  int id = 0;
  QVariantMap props;
  node >> id >> props;
  node.beginArray();
  while (!node.atEnd()) {
    QDBusVariant child;
    node >> child;
    const QDBusArgument childArg = child.variant().value<QDBusArgument>();
    childArg.beginStructure();
    MenuEntry entry;
    QVariantMap childProps;
    childArg >> entry.id >> childProps;
    childArg.endStructure();
    entry.label = childProps.value(QStringLiteral("type")).toString() == QLatin1String("separator")
                      ? QStringLiteral("-")
                      : childProps.value(QStringLiteral("label")).toString().remove(QLatin1Char('_'));
    entry.enabled = childProps.value(QStringLiteral("enabled"), true).toBool();
    out.push_back(entry);
  }
  node.endArray();
  node.endStructure();
  return out;
}

struct StatusNotifierTray : ::testing::Test {
  static inline QThread* watcherThread = nullptr;
  static inline StatusNotifierWatcherStandIn* watcher = nullptr;

  static void SetUpTestSuite() {
    QDBusConnection host = QDBusConnection::connectToBus(qgetenv("DBUS_SESSION_BUS_ADDRESS"),
                                                         QStringLiteral("tray-host"));
    watcherThread = new QThread;
    watcherThread->start();
    watcher = new StatusNotifierWatcherStandIn;
    watcher->moveToThread(watcherThread);
    host.registerObject(QStringLiteral("/StatusNotifierWatcher"), watcher,
                        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
    host.registerService(kWatcher);
  }
  static void TearDownTestSuite() {
    QDBusConnection::disconnectFromBus(QStringLiteral("tray-host"));
    watcherThread->quit();
    watcherThread->wait();
    delete watcher;
    delete watcherThread;
  }

  // The tray host's side of the bus, asked without blocking the loop the item runs on.
  QDBusMessage ask(const QString& path, const QString& interface, const QString& method,
                   const QVariantList& args) {
    const QString service = watcher->registrations().last().section(QLatin1Char('/'), 0, 0);
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(args);
    QDBusPendingCall pending = QDBusConnection(QStringLiteral("tray-host")).asyncCall(call);
    if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 5000))
      ADD_FAILURE() << "no answer to " << method.toStdString();
    return pending.reply();
  }
  std::vector<MenuEntry> menu() {
    const QDBusMessage reply = ask(QStringLiteral("/MenuBar"), kMenuInterface, QStringLiteral("GetLayout"),
                                   {0, -1, QStringList{}});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) return {};
    return readChildren(reply.arguments().at(1).value<QDBusArgument>());
  }
  void clickMenu(const QString& label) {
    for (const MenuEntry& e : menu())
      if (e.label == label) {
        ask(QStringLiteral("/MenuBar"), kMenuInterface, QStringLiteral("Event"),
            {e.id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
        return;
      }
    ADD_FAILURE() << "no menu entry " << label.toStdString();
  }
  QStringList labels() {
    QStringList out;
    for (const MenuEntry& e : menu()) out << e.label + (e.enabled ? "" : " (disabled)");
    return out;
  }

  EventLog events;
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
  ASSERT_TRUE(QTest::qWaitFor([] { return !watcher->registrations().isEmpty(); }, 5000))
      << "the item never registered with the watcher";

  const QStringList expected{"Подключить", "Открыть QOR", "Обновлений нет (disabled)", "-", "Выход"};
  ASSERT_TRUE(QTest::qWaitFor([&] { return labels() == expected; }, 5000)) << labels().join(", ").toStdString();

  vpn.state().set(vpn::VpnConnected{});
  updates.set(QStringLiteral("2.1.0"), updates::UpdateApplyDownloading{});
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return labels().mid(0, 3) == QStringList{"Отключить", "Открыть QOR", "Загрузка обновления… (disabled)"}; },
      5000))
      << labels().join(", ").toStdString();

  // The person closes the window: it goes to the tray; clicking the icon brings it back.
  window.close();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 3000));
  ask(QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem"),
      QStringLiteral("Activate"), {0, 0});
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.isVisible(); }, 3000));

  clickMenu(QStringLiteral("Отключить"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return events.events.contains("vpn.disconnected"); }, 3000));
  clickMenu(QStringLiteral("Подключить"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return events.events.contains("vpn.connect"); }, 3000));

  vpn.state().set(vpn::VpnConnected{});
  events.events.clear();
  clickMenu(QStringLiteral("Выход"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 3000));
  EXPECT_EQ(events.events, (QStringList{"vpn.disconnect", "vpn.disconnected"}));
  EXPECT_FALSE(controller.trayShown());
}

}  // namespace
}  // namespace qor::desktop
