/*
 * Turns VPN state changes into desktop notifications. init sets up the notifier and only then
 * subscribes, and each change is filtered by state kind and window visibility before
 * vpnNotificationFor picks the text.
 */
#include "desktop/vpn_notification_service.h"

namespace qor::desktop {

std::optional<VpnNotification> vpnNotificationFor(const vpn::VpnState& state) {
  if (std::holds_alternative<vpn::VpnConnected>(state))
    return VpnNotification{QStringLiteral("QOR VPN"), QStringLiteral("Подключено")};
  if (const auto* error = std::get_if<vpn::VpnError>(&state))
    return VpnNotification{QStringLiteral("QOR VPN"), QStringLiteral("Сбой: ") + error->message};
  return std::nullopt;
}

// One id per variant alternative, starting at 1 for the first.
int vpnNotificationId(const vpn::VpnState& state) { return static_cast<int>(state.index()) + 1; }

VpnNotificationService::VpnNotificationService(Parts parts, QObject* parent)
    : QObject(parent), parts_(std::move(parts)) {}

VpnNotificationService::~VpnNotificationService() { disconnect(vpnChanged_); }

void VpnNotificationService::init() {
  if (started_) return;
  started_ = true;
  // Resetting started_ lets a later init try the notifier again.
  if (auto failure = parts_.notifier->init(parts_.identity)) {
    started_ = false;
    parts_.log->warn(QStringLiteral("notifications"), QStringLiteral("notifications off: %1").arg(*failure));
    return;
  }
  // Only changes from now on: the state at start-up is not news.
  vpnChanged_ = connect(&parts_.vpn->state(), &vpn::VpnStateNotifier::changed, this,
                        [this] { onStateChanged(); });
}

void VpnNotificationService::onStateChanged() {
  const vpn::VpnState& state = parts_.vpn->state().value();
  if (lastKind_ == state.index()) return;
  // Recorded before the visibility check, so a change seen while the window was up is not
  // announced later; while hidden, error then connecting then error notifies twice.
  lastKind_ = state.index();
  // A window that cannot be asked counts as visible: better silent than doubled.
  if (parts_.window->isVisible().value_or(true)) return;
  const auto note = vpnNotificationFor(state);
  if (!note) return;
  parts_.notifier->show(vpnNotificationId(state), note->title, note->body);
}

}  // namespace qor::desktop
