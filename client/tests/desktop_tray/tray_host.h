// The tray host's side of a session bus, as a test plays it: a status-notifier watcher
// on a thread of its own (Qt asks it with blocking calls), and the reads and clicks a
// desktop's tray makes on a registered item's menu over com.canonical.dbusmenu. Every
// call waits without blocking the event loop the item may be running on.
#pragma once

#include <gtest/gtest.h>

#include <QtCore/QThread>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusPendingCall>
#include <QtDBus/QDBusVariant>
#include <QtTest/QTest>

#include <vector>

#include "status_notifier_watcher_stand_in.h"

class TrayHost {
 public:
  // One entry of the menu as a tray host reads it.
  struct MenuEntry {
    int id = 0;
    QString label;  // "-" for a separator
    bool enabled = true;
  };

  TrayHost()
      : connection_(
            QDBusConnection::connectToBus(qgetenv("DBUS_SESSION_BUS_ADDRESS"), kConnection)) {
    thread_.start();
    watcher_.moveToThread(&thread_);
    connection_.registerObject(
        QStringLiteral("/StatusNotifierWatcher"), &watcher_,
        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
    connection_.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
  }
  ~TrayHost() {
    QDBusConnection::disconnectFromBus(kConnection);
    thread_.quit();
    thread_.wait();
  }
  TrayHost(const TrayHost&) = delete;
  TrayHost& operator=(const TrayHost&) = delete;

  QStringList registrations() const { return watcher_.registrations(); }
  bool waitForItem(int ms = 5000) {
    return QTest::qWaitFor([&] { return !registrations().isEmpty(); }, ms);
  }

  // A call on the last registered item's bus name.
  QDBusMessage ask(const QString& path, const QString& interface, const QString& method,
                   const QVariantList& args) {
    if (registrations().isEmpty()) return {};
    const QString service = registrations().last().section(QLatin1Char('/'), 0, 0);
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(args);
    QDBusPendingCall pending = connection_.asyncCall(call);
    if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 5000))
      ADD_FAILURE() << "no answer to " << method.toStdString();
    return pending.reply();
  }
  std::vector<MenuEntry> menu() {
    const QDBusMessage reply =
        ask(QStringLiteral("/MenuBar"), kMenu, QStringLiteral("GetLayout"), {0, -1, QStringList{}});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) return {};
    return readChildren(reply.arguments().at(1).value<QDBusArgument>());
  }
  // Labels in order, a disabled one marked " (disabled)".
  QStringList labels() {
    QStringList out;
    for (const MenuEntry& e : menu()) out << e.label + (e.enabled ? "" : " (disabled)");
    return out;
  }
  bool clickMenu(const QString& label) {
    for (const MenuEntry& e : menu()) {
      if (e.label != label) continue;
      ask(QStringLiteral("/MenuBar"), kMenu, QStringLiteral("Event"),
          {e.id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
      return true;
    }
    ADD_FAILURE() << "no menu entry " << label.toStdString();
    return false;
  }
  void activateItem() {
    ask(QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem"),
        QStringLiteral("Activate"), {0, 0});
  }

 private:
  static inline const QString kConnection = QStringLiteral("tray-host");
  static inline const QString kMenu = QStringLiteral("com.canonical.dbusmenu");

  static std::vector<MenuEntry> readChildren(const QDBusArgument& node) {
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
      entry.label =
          childProps.value(QStringLiteral("type")).toString() == QLatin1String("separator")
              ? QStringLiteral("-")
              : childProps.value(QStringLiteral("label")).toString().remove(QLatin1Char('_'));
      entry.enabled = childProps.value(QStringLiteral("enabled"), true).toBool();
      out.push_back(entry);
    }
    node.endArray();
    node.endStructure();
    return out;
  }

  QDBusConnection connection_;
  QThread thread_;
  StatusNotifierWatcherStandIn watcher_;
};
