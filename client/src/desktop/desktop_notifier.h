// Desktop notifications: the desktop's notification service on Linux, a toast on
// Windows. A notification shown with the id of an earlier one replaces it.
#pragma once

#include <QtCore/QString>

#include <memory>
#include <optional>

namespace qor::desktop {

struct NotificationIdentity {
  QString appName = QStringLiteral("QOR VPN");
  // Windows: the application user model id and the notification activator.
  QString appUserModelId = QStringLiteral("QOR.QOR_Client");
  QString activatorGuid = QStringLiteral("5f37c9b1-7c3a-4a1d-9c4f-2a55f0b1c2e0");
  // Our icon: an absolute image path or an icon-theme name.
  QString icon = QStringLiteral("qor-vpn");
};

class DesktopNotifier {
 public:
  virtual ~DesktopNotifier() = default;
  // The reason as text when notifications cannot be shown on this desktop.
  virtual std::optional<QString> init(const NotificationIdentity& identity) = 0;
  // Fire and forget: a failure is logged by the notifier and goes no further.
  virtual void show(int id, const QString& title, const QString& body) = 0;
};

// This system's notifier (notifier_linux.cpp, notifier_win.cpp).
std::unique_ptr<DesktopNotifier> makePlatformNotifier();

}  // namespace qor::desktop
