/*
 * Maps the access state to one of three home layouts and builds the small state-dependent parts of
 * the key-less layouts: the hero card, access section, footer, account button and backdrop tint.
 * Each function is a plain lookup from its arguments. The screen model calls them on every input
 * change and compares the results.
 */
#include "features/home/logic/home_layout.h"

namespace qor::home {

using access::HomeAccessState;

QString homeLayoutName(HomeLayout layout) {
  switch (layout) {
    case HomeLayout::noKey: return QStringLiteral("noKey");
    case HomeLayout::inactive: return QStringLiteral("inactive");
    case HomeLayout::active: return QStringLiteral("active");
  }
  // Reached only for a value outside the listed enumerators; it falls back to the no-key name.
  return QStringLiteral("noKey");
}

LayoutChoice chooseLayout(const access::HomeViewModel& model) {
  LayoutChoice choice;
  switch (model.state) {
    case HomeAccessState::noKey:
      choice.layout = HomeLayout::noKey;
      choice.hero = {QStringLiteral("disconnected"), QStringLiteral("Отключено"),
                     QStringLiteral("Вы не подключены к VPN"), ColourRole::accent};
      return choice;
    case HomeAccessState::inactive:
    case HomeAccessState::expired:
      choice.layout = HomeLayout::inactive;
      // Only the expired state carries validUntil into expiry, so an inactive key never shows the
      // expired panel.
      if (model.state == HomeAccessState::expired) choice.expiry = model.validUntil;
      // An expired key whose date is unknown reads like an inactive one: warning, not error.
      choice.hero = {QStringLiteral("inactive"), QStringLiteral("Доступ не активен"),
                     QStringLiteral("Подключение недоступно"),
                     choice.expiry ? ColourRole::error : ColourRole::warning};
      return choice;
    case HomeAccessState::active:
      // The active layout reads none of the hero fields, so hero keeps its defaults.
      choice.layout = HomeLayout::active;
      return choice;
  }
  return choice;
}

AccessSection accessSectionFor(bool anyProvider, bool hasTelegram) {
  // The login button shows only when some provider exists and the session lacks a Telegram
  // identity. With Telegram, the caption says the key arrives by itself.
  if (anyProvider && !hasTelegram) return {true, QStringLiteral("Требуется доступ")};
  return {false, QStringLiteral("Купите доступ в боте — ключ подтянется автоматически")};
}

FooterInfo footerFor(bool hasTelegram) {
  if (hasTelegram) {
    return {QStringLiteral("Ждём ключ"),
            QStringLiteral("Если оплатите доступ в боте, ключ привяжется автоматически")};
  }
  return {QStringLiteral("Что дальше?"),
          QStringLiteral("Получите доступ с помощью ключа или входа через Telegram")};
}

AccountButton accountButtonFor(bool hasAccount) {
  if (hasAccount) return {QStringLiteral("Профиль"), QStringLiteral("profile")};
  return {QStringLiteral("Войти"), QStringLiteral("login")};
}

BackdropTint backdropFor(HomeAccessState state, bool vpnConnected) {
  switch (state) {
    case HomeAccessState::noKey: return {QStringLiteral("#0E3D24"), 0.16};
    case HomeAccessState::inactive: return {QStringLiteral("#E0A93F"), 0.14};
    case HomeAccessState::expired: return {QStringLiteral("#E0563F"), 0.14};
    case HomeAccessState::active:
      // Only the active state splits on the VPN: connected gets a stronger tint (0.20) than not
      // connected (0.09).
      if (vpnConnected) return {QStringLiteral("#37E06A"), 0.20};
      return {QStringLiteral("#4A5B53"), 0.09};
  }
  return {QStringLiteral("#0E3D24"), 0.16};
}

}  // namespace qor::home
