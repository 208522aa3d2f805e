#include "desktop/desktop_integration.h"

#include <QtCore/QFileInfo>

#include "core/async/worker.h"
#include "desktop/tray_host.h"

namespace qor::desktop {
namespace {
// The notification's icon: our PNG when the client has one beside it (a build that is
// not installed), else the themed icon the install step put in place.
NotificationIdentity identityFor(const QString& trayIconFile) {
  NotificationIdentity identity;
  if (trayIconFile.endsWith(QLatin1String(".png")) && QFileInfo::exists(trayIconFile))
    identity.icon = QFileInfo(trayIconFile).absoluteFilePath();
  return identity;
}
}  // namespace

DesktopIntegration::DesktopIntegration(DesktopIntegrationParts parts, QObject* parent)
    : QObject(parent),
      window_(parts.window),
      notifier_(makePlatformNotifier()),
      updates_(parts.updateCheck, parts.updateApply),
      tray_({&traySurface_, &window_, &parts.vpn, &updates_, parts.trayIconFile}),
      notifications_({notifier_.get(), &window_, &parts.vpn, identityFor(parts.trayIconFile)}),
      bridge_(parts.vpn) {}

DesktopIntegration::~DesktopIntegration() = default;

void DesktopIntegration::start() {
  tray_.init();
  notifications_.init();
  bridge_.init();
  Q_EMIT trayChanged();
  if (!tray_.trayShown()) return;
  // The bus is asked off the event loop; the note names the host once it answers.
  async::spawn(this, [](DesktopIntegration* self) -> async::Task<void> {
    auto ask = [] { return trayHostName(); };
    self->trayHost_ = co_await async::onWorker(std::move(ask));
    if (self->trayHost_) Q_EMIT self->trayChanged();
  }(this));
}

void DesktopIntegration::quit() { async::spawn(&tray_, tray_.quit()); }

}  // namespace qor::desktop
