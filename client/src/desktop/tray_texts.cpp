/*
 * Maps VPN and update states to the tray's tooltip, menu item looks and the settings note, keeping
 * no state of its own.
 */
#include "desktop/tray_texts.h"

namespace qor::desktop {
namespace {
// Merges the lambdas into one callable for std::visit; each VpnState alternative needs a matching
// overload or the visit does not compile.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
}  // namespace

QString cutWithEllipsis(const QString& text, int limit) {
  // Length is in UTF-16 code units; with limit 40, a 45-unit message keeps 40 and gains "…", while
  // one of exactly 40 stays as is.
  if (text.size() <= limit) return text;
  return text.left(limit) + QStringLiteral("…");
}

QString trayTooltip(const vpn::VpnState& state) {
  return std::visit(
      Overload{
          [](const vpn::VpnIdle&) { return QStringLiteral("QOR VPN — отключено"); },
          [](const vpn::VpnConnecting&) { return QStringLiteral("QOR VPN — подключаемся…"); },
          [](const vpn::VpnConnected&) { return QStringLiteral("QOR VPN — подключено"); },
          [](const vpn::VpnDisconnecting&) { return QStringLiteral("QOR VPN — отключаемся…"); },
          [](const vpn::VpnError& e) {
            return QStringLiteral("QOR VPN — ошибка: ") + cutWithEllipsis(e.message, kTrayErrorMessageLimit);
          },
      },
      state);
}

TrayItemLook trayToggleItem(const vpn::VpnState& state) {
  if (std::holds_alternative<vpn::VpnConnected>(state)) return {QStringLiteral("Отключить"), true};
  // A transition disables the item; the controller's own guards would ignore the click anyway.
  const bool busy = std::holds_alternative<vpn::VpnConnecting>(state) ||
                    std::holds_alternative<vpn::VpnDisconnecting>(state);
  // Idle and error both give an enabled "Подключить".
  return {QStringLiteral("Подключить"), !busy};
}

QString closeBehaviourNote(bool trayShown) {
  if (trayShown) return QStringLiteral("Закрытое окно QOR продолжает работать в области уведомлений; выйти можно через «Выход» в меню значка.");
  return QStringLiteral("Область уведомлений на этом рабочем столе недоступна, поэтому закрытие окна отключает VPN и завершает QOR.");
}

QString platformNote(bool trayShown, bool closeToTray, const std::optional<QString>& trayHost) {
  // Without a tray, the host name and closeToTray are ignored.
  if (!trayShown) return closeBehaviourNote(false);
  QString note;
  // The prefix ends with a space so the closing sentence follows directly.
  if (trayHost) note = QStringLiteral("Значок QOR в области уведомлений показывает %1. ").arg(*trayHost);
  if (closeToTray) return note + closeBehaviourNote(true);
  return note + QStringLiteral("Закрытие окна отключает VPN и завершает QOR.");
}

TrayItemLook trayUpdateItem(const std::optional<QString>& availableVersion,
                            const updates::UpdateApplyState& apply) {
  // No version means nothing to apply, whatever the apply state.
  if (!availableVersion) return {QStringLiteral("Обновлений нет"), false};
  const bool running = std::holds_alternative<updates::UpdateApplyStarting>(apply) ||
                       std::holds_alternative<updates::UpdateApplyDownloading>(apply) ||
                       std::holds_alternative<updates::UpdateApplyRestarting>(apply);
  if (running) return {QStringLiteral("Загрузка обновления…"), false};
  // Any apply state other than the three above offers the version again, enabled.
  return {QStringLiteral("Обновить до ") + *availableVersion, true};
}

}  // namespace qor::desktop
