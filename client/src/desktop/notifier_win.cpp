// Windows: toasts need the WinRT notification API with the app's user model id and a
// registered COM activator, which this build does not carry yet. Until it does, the
// notifier reports itself unavailable, so the notification service stays off quietly
// and says so once in the log.
#include "desktop/desktop_notifier.h"

namespace qor::desktop {
namespace {

class UnavailableToastNotifier : public DesktopNotifier {
 public:
  std::optional<QString> init(const NotificationIdentity&) override {
    return QStringLiteral("toast notifications are not part of this build");
  }
  void show(int, const QString&, const QString&) override {}
};

}  // namespace

std::unique_ptr<DesktopNotifier> makePlatformNotifier() { return std::make_unique<UnavailableToastNotifier>(); }

}  // namespace qor::desktop
