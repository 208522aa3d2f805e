// The desktop's status-notifier watcher as a test runs it: it says a tray host is
// present and records the items that register. It answers from a thread of its own,
// because Qt asks it with blocking calls from the main thread.
#pragma once

#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtDBus/QDBusContext>
#include <QtDBus/QDBusMessage>

class StatusNotifierWatcherStandIn : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
  Q_PROPERTY(int ProtocolVersion READ protocolVersion)
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
 public:
  bool hostRegistered() const { return true; }
  int protocolVersion() const { return 0; }
  QStringList items() const {
    QMutexLocker lock(&mutex_);
    return items_;
  }
  // "<bus name><object path>" of each item, as a host would address it.
  QStringList registrations() const { return items(); }

 public Q_SLOTS:
  void RegisterStatusNotifierItem(const QString& serviceOrPath) {
    // An item may register by its bus name (the object then is /StatusNotifierItem) or by path.
    const QString sender = message().service();
    const QString entry = serviceOrPath.startsWith(QLatin1Char('/'))
                              ? sender + serviceOrPath
                              : serviceOrPath + QStringLiteral("/StatusNotifierItem");
    QMutexLocker lock(&mutex_);
    items_ << entry;
  }
  void RegisterStatusNotifierHost(const QString&) {}

 private:
  mutable QMutex mutex_;
  QStringList items_;
};
