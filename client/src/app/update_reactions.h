// What the user sees of an update being applied: one snack bar per state, each clearing
// the one before (the download's progress is sent on every poll and must not stack).
// The fallback opens the download page once and puts the controller back to idle on the
// next turn of the event loop, so the update button can be pressed again.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>

#include "app/snack_bars.h"
#include "core/updates/update_apply_controller.h"

namespace qor::app {

inline const QString kDownloadingNotice = QStringLiteral("Загрузка обновления… QOR перезапустится автоматически.");
inline const QString kDownloadingVpnNotice = QStringLiteral(" VPN ненадолго отключится и поднимется заново.");
inline const QString kRestartingNotice = QStringLiteral("Обновление… приложение сейчас перезапустится.");
inline const QString kDownloadAction = QStringLiteral("Скачать");
inline constexpr std::chrono::milliseconds kLongNotice{600 * 1000};

class UpdateReactions : public QObject {
  Q_OBJECT
 public:
  struct Parts {
    updates::UpdateApplyController& apply;
    SnackBars& snackBars;
    std::function<void(const QString& url)> openUrl;  // the external browser
    std::function<bool()> vpnConnected;                // the VPN controller's state now
  };
  explicit UpdateReactions(Parts parts, QObject* parent = nullptr);

 private:
  void react();

  Parts parts_;
};

}  // namespace qor::app
