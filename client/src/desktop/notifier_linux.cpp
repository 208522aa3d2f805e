// Notifications through the desktop's notification service on the session bus
// (org.freedesktop.Notifications). The service numbers notifications itself, so our
// fixed id per kind is mapped to the number it gave the last one of that kind, which
// the next one replaces. Calls are asynchronous: the event loop never waits on the bus.
#include <QtCore/QPointer>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>

#include <map>

#include "core/netlog/network_log.h"
#include "desktop/desktop_notifier.h"

namespace qor::desktop {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kChannel = QStringLiteral("notifications");

class DbusNotifier : public DesktopNotifier {
 public:
  std::optional<QString> init(const NotificationIdentity& identity) override {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return QStringLiteral("no session bus: %1").arg(bus.lastError().message());
    QDBusConnectionInterface* daemon = bus.interface();
    const bool present = daemon->isServiceRegistered(kService).value() ||
                         daemon->activatableServiceNames().value().contains(kService);
    if (!present) return QStringLiteral("no notification service on the session bus");
    identity_ = identity;
    return std::nullopt;
  }

  void show(int id, const QString& title, const QString& body) override {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    const auto known = serverIds_.find(id);
    const uint replaces = known == serverIds_.end() ? 0u : known->second;
    QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("qor-vpn")}};
    call << identity_.appName << replaces << identity_.icon << title << body << QStringList{} << hints
         << int{-1};
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [this, id, alive = std::weak_ptr<int>(alive_)](QDBusPendingCallWatcher* done) {
                       done->deleteLater();
                       if (alive.expired()) return;
                       const QDBusPendingReply<uint> reply = *done;
                       if (reply.isError()) {
                         client::NetworkLog::instance().warn(
                             kChannel, QStringLiteral("notification not shown: %1").arg(reply.error().message()));
                         return;
                       }
                       serverIds_[id] = reply.value();
                     });
  }

 private:
  NotificationIdentity identity_;
  std::map<int, uint> serverIds_;
  // Answers arriving after the notifier is gone find this expired.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace

std::unique_ptr<DesktopNotifier> makePlatformNotifier() { return std::make_unique<DbusNotifier>(); }

}  // namespace qor::desktop
