// The dial and its texts per VPN state, and what a tap on it does.
#include <gtest/gtest.h>

#include "features/home/logic/dial.h"

namespace qor::home {
namespace {

using namespace vpn;

TEST(ConnectDial, ShowsTheTextsStatusAndAccessibleNameOfEachVpnState) {
  // Each row names a VPN state and every hero field expected for it; the name is attached to each
  // failing expectation.
  struct Case {
    const char* name;
    VpnState state;
    QString title;
    QString subtitle;
    ConnectDialStatus status;
    QString accessibleName;
    bool chips;
    bool metrics;
  };
  const QDateTime since = QDateTime::currentDateTime();
  // Disconnecting shares the connecting status but hides the mode chips, and only connected shows
  // metrics. The two errors differ only in the retry flag, which changes the subtitle but not the
  // status or the accessible name.
  const Case cases[] = {
      {"idle", VpnIdle{}, "Не подключено", "Нажмите на круг, чтобы включить защиту", ConnectDialStatus::idle,
       "Подключить VPN", false, false},
      {"connecting", VpnConnecting{}, "Подключаемся…", "Устанавливаем защищённое соединение",
       ConnectDialStatus::connecting, "Подключение", true, false},
      {"connected", VpnConnected{since}, "Под защитой", "Ваш трафик зашифрован и скрыт", ConnectDialStatus::connected,
       "Отключить VPN", true, true},
      {"disconnecting", VpnDisconnecting{}, "Отключаемся…", "Отключаем защиту", ConnectDialStatus::connecting,
       "Подключение", false, false},
      {"retryable error", VpnError{VpnErrorKind::profileFetch, "Нет связи с сервером.", true}, "Не удалось подключиться",
       "Нажмите на круг, чтобы повторить", ConnectDialStatus::error, "Подключить VPN", false, false},
      {"final error", VpnError{VpnErrorKind::agentNotInstalled, "QOR Agent не установлен.", false}, "Не удалось подключиться", "Подробности ниже",
       ConnectDialStatus::error, "Подключить VPN", false, false},
  };
  for (const Case& c : cases) {
    // The hero is derived from the state alone; no other input is passed.
    const DialHero hero = dialHeroFor(c.state);
    EXPECT_EQ(hero.title, c.title) << c.name;
    EXPECT_EQ(hero.subtitle, c.subtitle) << c.name;
    EXPECT_EQ(hero.status, c.status) << c.name;
    EXPECT_EQ(hero.accessibleName, c.accessibleName) << c.name;
    EXPECT_EQ(hero.showModeChips, c.chips) << c.name;
    EXPECT_EQ(hero.showMetrics, c.metrics) << c.name;
  }
  // An error's text passes through unchanged as errorMessage, and non-error states have none.
  EXPECT_EQ(dialHeroFor(VpnError{VpnErrorKind::profileFetch, "Нет связи с сервером.", true}).errorMessage, "Нет связи с сервером.");
  EXPECT_EQ(dialHeroFor(VpnIdle{}).errorMessage, std::nullopt);
}

TEST(ConnectDial, TapConnectsWhenIdleOrRetryableDisconnectsWhenUpAndOtherwiseDoesNothing) {
  struct Case {
    const char* name;
    VpnState state;
    DialTap tap;
  };
  // A retryable error connects just like idle. The two transitional states and a final error
  // ignore the tap.
  const Case cases[] = {
      {"idle", VpnIdle{}, DialTap::connect},
      {"connected", VpnConnected{QDateTime::currentDateTime()}, DialTap::disconnect},
      {"retryable error", VpnError{VpnErrorKind::profileFetch, "x", true}, DialTap::connect},
      {"connecting", VpnConnecting{}, DialTap::nothing},
      {"disconnecting", VpnDisconnecting{}, DialTap::nothing},
      {"final error", VpnError{VpnErrorKind::profileFetch, "x", false}, DialTap::nothing},
  };
  // The case name is attached so a mismatch shows which state failed.
  for (const Case& c : cases) EXPECT_EQ(dialTapFor(c.state), c.tap) << c.name;
}

TEST(ModeChips, NameTheTransportAndTheSplitModeWithTheirColours) {
  // The masking chip's label and tooltip depend only on the transport preference.
  EXPECT_EQ(maskingChipFor(TransportPreference::reality).label, "Режим маскировки");
  EXPECT_EQ(maskingChipFor(TransportPreference::direct).label, "Прямой режим");
  EXPECT_EQ(maskingChipFor(TransportPreference::direct).tooltip,
            "Подключение к зарубежному серверу напрямую, без промежуточного в России. Немного быстрее, но не пройдёт "
            "там, где такие подключения закрывают.");
  // The split chip depends only on the split mode; traffic that bypasses the VPN is marked with
  // the warning colour.
  const ModeChip vpnChip = splitChipFor(SplitMode::defaultVpn);
  const ModeChip directChip = splitChipFor(SplitMode::defaultDirect);
  EXPECT_EQ(vpnChip.label, "Через VPN");
  EXPECT_EQ(vpnChip.colour, ColourRole::accent);
  EXPECT_EQ(directChip.label, "Мимо VPN");
  EXPECT_EQ(directChip.colour, ColourRole::warning);
}

}  // namespace
}  // namespace qor::home
