/*
 * Drives the tray through the TraySurface, app window, VPN control and update watch given in
 * Parts. init registers as the window's close listener, keeps the window from closing, creates the
 * icon and builds the menu. Only when the icon exists does it subscribe to VPN and update changes,
 * which relabel the items through setItem. Every path out of the app goes through quit, which
 * disconnects, drops the subscriptions, removes the icon and only then lets the window close.
 */
#include "desktop/tray_controller.h"

#include <QtCore/QTimer>

#include "desktop/tray_texts.h"

namespace qor::desktop {
namespace {
const QString kChannel = QStringLiteral("tray");
}

TrayController::TrayController(Parts parts, QObject* parent) : QObject(parent), parts_(std::move(parts)) {}

// Subscriptions go first, so no late change reaches a tray that removeTray is about to destroy;
// the close listener is cleared only if it is still registered.
TrayController::~TrayController() {
  closeSubscriptions();
  if (listening_) parts_.window->setCloseListener({});
  removeTray();
}

void TrayController::init() {
  if (started_) return;
  started_ = true;
  parts_.window->setCloseListener([this] { onWindowClose(); });
  listening_ = true;
  parts_.window->setPreventClose(true);

  // On failure started_ is reset, so a later init tries the listener and the icon again.
  if (auto failure = parts_.tray->create(parts_.iconFile)) {
    // Prevent-close stays on: closing then quits through the same disconnect as "Выход".
    started_ = false;
    parts_.log->warn(kChannel, QStringLiteral("no tray icon: %1; closing the window quits").arg(*failure));
    return;
  }
  trayShown_ = true;
  buildMenu();
  // Bound to this, so the timer is dropped with the controller; trayShown_ is checked again
  // because quit may have removed the icon before the delay ends.
  QTimer::singleShot(parts_.menuDelay, this, [this] {
    if (trayShown_ && !parts_.tray->setContextMenu())
      parts_.log->warn(kChannel, QStringLiteral("the tray took no context menu"));
  });
  parts_.tray->setEventHandler([this](TrayEvent event) { onTrayEvent(event); });

  vpnChanged_ = connect(&parts_.vpn->state(), &vpn::VpnStateNotifier::changed, this, [this] { refreshVpn(); });
  parts_.updates->setChangeListener([this] { refreshUpdate(); });
  refreshVpn();
  refreshUpdate();
}

void TrayController::buildMenu() {
  const TrayItemLook toggle = trayToggleItem(parts_.vpn->state().value());
  toggleItem_ = parts_.tray->addItem(toggle.text, toggle.enabled, [this] { onToggleClicked(); });
  openItem_ = parts_.tray->addItem(QStringLiteral("Открыть QOR"), true, [this] { onOpenClicked(); });
  updateItem_ = parts_.tray->addItem(QStringLiteral("Обновлений нет"), false, [this] { onUpdateClicked(); });
  parts_.tray->addSeparator();
  quitItem_ = parts_.tray->addItem(QStringLiteral("Выход"), true, [this] { async::spawn(this, quit()); });
}

void TrayController::onTrayEvent(TrayEvent event) {
  if (event == TrayEvent::rightClick) {
    parts_.tray->popUpContextMenu();
    return;
  }
  // Click and double-click both bring the window back.
  showAndFocus();
}

void TrayController::onToggleClicked() {
  // The state at the moment of the click decides; the menu may have been open a while.
  if (std::holds_alternative<vpn::VpnConnected>(parts_.vpn->state().value()))
    async::spawn(this, parts_.vpn->disconnect());
  else
    async::spawn(this, parts_.vpn->connect());
}

void TrayController::onOpenClicked() {
  // Shown when hidden or when its visibility cannot be told.
  if (parts_.window->isVisible() != true) parts_.window->show();
  parts_.window->focus();
}

void TrayController::onUpdateClicked() {
  showAndFocus();
  parts_.updates->startApply();
}

void TrayController::showAndFocus() {
  parts_.window->show();
  parts_.window->focus();
}

void TrayController::refreshVpn() {
  if (!trayShown_) return;
  const vpn::VpnState& state = parts_.vpn->state().value();
  parts_.tray->setTooltip(trayTooltip(state));
  const TrayItemLook toggle = trayToggleItem(state);
  parts_.tray->setItem(toggleItem_, toggle.text, toggle.enabled);
}

void TrayController::refreshUpdate() {
  if (!trayShown_) return;
  const TrayItemLook look = trayUpdateItem(parts_.updates->availableVersion(), parts_.updates->applyState());
  parts_.tray->setItem(updateItem_, look.text, look.enabled);
  parts_.tray->setContextMenu();  // a failure here changes nothing the person relies on
}

void TrayController::onWindowClose() {
  if (trayShown_ && closeToTray_) {
    parts_.window->hide();
    return;
  }
  async::spawn(this, quit());
}

async::Task<void> TrayController::quit() {
  // Both "Выход" and a window close can start quit; the flag makes the second call return at once.
  if (quitting_) co_return;
  quitting_ = true;
  parts_.log->info(kChannel, QStringLiteral("quit: disconnecting first"));
  try {
    co_await parts_.vpn->disconnect();
  } catch (...) {
    // The VPN controller publishes its failures as a state; the app goes either way.
  }
  // The close listener is cleared before prevent-close is lifted, so the final close() does not
  // come back through onWindowClose.
  closeSubscriptions();
  removeTray();
  parts_.window->setCloseListener({});
  listening_ = false;
  parts_.window->setPreventClose(false);
  parts_.window->close();
}

void TrayController::closeSubscriptions() {
  disconnect(vpnChanged_);
  if (parts_.updates) parts_.updates->setChangeListener({});
}

void TrayController::removeTray() {
  if (!trayShown_) return;
  trayShown_ = false;
  parts_.tray->destroy();
}

}  // namespace qor::desktop
