// Linux: the owner of "org.kde.StatusNotifierWatcher" on the session bus, named by its
// process's command name (/proc/PID/comm, what `ps` shows).
#include <QtCore/QFile>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusReply>

#include "desktop/tray_host.h"

namespace qor::desktop {

std::optional<QString> trayHostName() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || bus.interface() == nullptr) return std::nullopt;
  const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
  const QDBusReply<uint> pid = bus.interface()->servicePid(watcher);
  if (!pid.isValid() || pid.value() == 0) return std::nullopt;
  QFile comm(QStringLiteral("/proc/%1/comm").arg(pid.value()));
  if (!comm.open(QIODevice::ReadOnly)) return std::nullopt;
  const QString name = QString::fromUtf8(comm.readAll()).trimmed();
  if (name.isEmpty()) return std::nullopt;
  return name;
}

}  // namespace qor::desktop
