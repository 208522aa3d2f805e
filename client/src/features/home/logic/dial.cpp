/*
 * Maps each VPN state to what the connect dial shows and does, along with the two mode chips'
 * texts. dialHeroFor visits each VpnState alternative to fill the title, subtitle, status,
 * accessible name and which blocks follow the dial. dialTapFor chooses what a tap does, and the
 * chip functions choose a label, tooltip, colour and icon names from the transport and the split
 * mode. Every function here depends only on its argument and keeps no state.
 */
#include "features/home/logic/dial.h"

#include <type_traits>
#include <variant>

namespace qor::home {

QString dialStatusName(ConnectDialStatus status) {
  switch (status) {
    case ConnectDialStatus::idle: return QStringLiteral("idle");
    case ConnectDialStatus::connecting: return QStringLiteral("connecting");
    case ConnectDialStatus::connected: return QStringLiteral("connected");
    case ConnectDialStatus::error: return QStringLiteral("error");
  }
  // The switch names every status, so this fallback is reached only for a value outside them.
  return QStringLiteral("idle");
}

namespace {

QString accessibleNameFor(ConnectDialStatus status) {
  // The name says what a press would do: connected offers disconnecting, idle and error offer
  // connecting, and connecting announces that the dial is busy.
  switch (status) {
    case ConnectDialStatus::connected: return QStringLiteral("Отключить VPN");
    case ConnectDialStatus::connecting: return QStringLiteral("Подключение");
    case ConnectDialStatus::idle:
    case ConnectDialStatus::error: return QStringLiteral("Подключить VPN");
  }
  return QStringLiteral("Подключить VPN");
}

DialHero hero(QString title, QString subtitle, ConnectDialStatus status) {
  DialHero result;
  result.title = std::move(title);
  result.subtitle = std::move(subtitle);
  result.status = status;
  // The name is derived from the status here, so every hero's accessible name matches its status.
  result.accessibleName = accessibleNameFor(status);
  return result;
}

}  // namespace

DialHero dialHeroFor(const vpn::VpnState& state) {
  return std::visit(
      [](const auto& s) -> DialHero {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, vpn::VpnIdle>) {
          return hero(QStringLiteral("Не подключено"), QStringLiteral("Нажмите на круг, чтобы включить защиту"),
                      ConnectDialStatus::idle);
        } else if constexpr (std::is_same_v<S, vpn::VpnConnecting>) {
          DialHero h = hero(QStringLiteral("Подключаемся…"), QStringLiteral("Устанавливаем защищённое соединение"),
                            ConnectDialStatus::connecting);
          h.showModeChips = true;
          return h;
        } else if constexpr (std::is_same_v<S, vpn::VpnConnected>) {
          DialHero h = hero(QStringLiteral("Под защитой"), QStringLiteral("Ваш трафик зашифрован и скрыт"),
                            ConnectDialStatus::connected);
          h.showModeChips = true;
          h.showMetrics = true;
          return h;
        } else if constexpr (std::is_same_v<S, vpn::VpnDisconnecting>) {
          // Disconnecting reuses the connecting status, so the dial shows as busy, but its chips
          // and metrics stay hidden.
          return hero(QStringLiteral("Отключаемся…"), QStringLiteral("Отключаем защиту"), ConnectDialStatus::connecting);
        } else {
          // This branch takes any alternative not named above and reads its retryable flag and
          // message. A retryable one invites a tap, and any other points to the banner that
          // errorMessage fills.
          DialHero h = hero(QStringLiteral("Не удалось подключиться"),
                            s.retryable ? QStringLiteral("Нажмите на круг, чтобы повторить")
                                        : QStringLiteral("Подробности ниже"),
                            ConnectDialStatus::error);
          h.errorMessage = s.message;
          return h;
        }
      },
      state);
}

DialTap dialTapFor(const vpn::VpnState& state) {
  // Connecting, disconnecting and a non-retryable error all fall through to nothing.
  if (std::holds_alternative<vpn::VpnIdle>(state)) return DialTap::connect;
  if (std::holds_alternative<vpn::VpnConnected>(state)) return DialTap::disconnect;
  if (const auto* error = std::get_if<vpn::VpnError>(&state); error != nullptr && error->retryable) {
    return DialTap::connect;
  }
  return DialTap::nothing;
}

ModeChip maskingChipFor(vpn::TransportPreference transport) {
  // Only reality gets the masking chip with its three icons; every other transport shows the
  // direct chip.
  if (transport == vpn::TransportPreference::reality) {
    return {QStringLiteral("Режим маскировки"),
            QStringLiteral("Связь идёт через сервер в России, и уже оттуда — за границу. Для сети это выглядит как "
                           "обычный российский сайт, поэтому работает там, где прямое подключение закрыто."),
            ColourRole::accent, QStringLiteral("smartphone enhanced_encryption public")};
  }
  return {QStringLiteral("Прямой режим"),
          QStringLiteral("Подключение к зарубежному серверу напрямую, без промежуточного в России. Немного быстрее, "
                         "но не пройдёт там, где такие подключения закрывают."),
          ColourRole::accent, QStringLiteral("public")};
}

ModeChip splitChipFor(vpn::SplitMode mode) {
  // Only defaultVpn gets the accent colour; any other mode is shown as bypassing the VPN in the
  // warning colour.
  if (mode == vpn::SplitMode::defaultVpn) {
    return {QStringLiteral("Через VPN"),
            QStringLiteral("Весь трафик идёт через VPN. Что пускать мимо — задаётся в разделе «Раздельное "
                           "туннелирование»."),
            ColourRole::accent, QStringLiteral("vpn_lock")};
  }
  return {QStringLiteral("Мимо VPN"),
          QStringLiteral("По умолчанию трафик идёт мимо VPN, напрямую. Через VPN идут только выбранные приложения и "
                         "сайты — настраивается в «Раздельном туннелировании»."),
          ColourRole::warning, QStringLiteral("public_off")};
}

}  // namespace qor::home
