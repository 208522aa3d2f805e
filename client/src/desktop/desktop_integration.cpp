#include "desktop/desktop_integration.h"

namespace qor::desktop {

DesktopIntegration::DesktopIntegration(DesktopIntegrationParts parts, QObject* parent)
    : QObject(parent),
      window_(parts.window),
      notifier_(makePlatformNotifier()),
      updates_(parts.updateCheck, parts.updateApply),
      tray_({&traySurface_, &window_, &parts.vpn, &updates_, parts.trayIconFile}),
      notifications_({notifier_.get(), &window_, &parts.vpn, NotificationIdentity{}}),
      bridge_(parts.vpn) {}

DesktopIntegration::~DesktopIntegration() = default;

void DesktopIntegration::start() {
  tray_.init();
  notifications_.init();
  bridge_.init();
}

void DesktopIntegration::quit() { async::spawn(&tray_, tray_.quit()); }

}  // namespace qor::desktop
