/*
 * Maps each change of the apply controller's state to one snack bar on the shared host. Any state
 * without a branch here leaves the current snack bar as it is.
 */
#include "app/update_reactions.h"

#include <QtCore/QTimer>

namespace qor::app {

UpdateReactions::UpdateReactions(Parts parts, QObject* parent) : QObject(parent), parts_(std::move(parts)) {
  connect(&parts_.apply, &updates::UpdateApplyController::stateChanged, this, &UpdateReactions::react);
}

void UpdateReactions::react() {
  const updates::UpdateApplyState& state = parts_.apply.state();
  if (std::holds_alternative<updates::UpdateApplyDownloading>(state)) {
    QString text = kDownloadingNotice;
    // vpnConnected may be empty; then the VPN sentence is never added.
    if (parts_.vpnConnected && parts_.vpnConnected()) text += kDownloadingVpnNotice;
    parts_.snackBars.show({text, true, kLongNotice, {}, {}});
  } else if (std::holds_alternative<updates::UpdateApplyRestarting>(state)) {
    parts_.snackBars.show({kRestartingNotice, false, kLongNotice, {}, {}});
  } else if (const auto* fallback = std::get_if<updates::UpdateApplyFallback>(&state)) {
    parts_.snackBars.show({fallback->message, false, std::chrono::milliseconds(4000), {}, {}});
    if (parts_.openUrl) parts_.openUrl(fallback->url);
    // Not from inside the controller's own notification.
    QTimer::singleShot(0, this, [apply = QPointer<updates::UpdateApplyController>(&parts_.apply)] {
      if (apply) apply->reset();
    });
  } else if (const auto* error = std::get_if<updates::UpdateApplyError>(&state)) {
    SnackBar bar{updates::kUpdateFailedMessage, false, std::chrono::milliseconds(4000), {}, {}};
    // With a download link, the failure stays until dismissed and offers the link as its action.
    // Without one, it goes after four seconds.
    if (error->url) {
      bar.duration.reset();
      bar.actionLabel = kDownloadAction;
      // The opener and the URL are captured by value, so pressing the action later does not read
      // this object's parts.
      bar.action = [open = parts_.openUrl, url = *error->url] {
        if (open) open(url);
      };
    }
    parts_.snackBars.show(std::move(bar));
  }
}

}  // namespace qor::app
