/*
 * Tests the pure text builders of the settings screen: transport rows, the split-tunnel summary
 * with its Russian-domain switch, and direction-specific wording. Each builder takes plain values
 * and returns strings or small row structs, so cases are tables of inputs with the exact expected
 * text.
 */
#include <gtest/gtest.h>

#include "features/settings/logic/settings_texts.h"

namespace qor::settings {
namespace {

// For every combination the two rows keep a fixed order. Only the current preference is selected,
// and both rows are disabled while a switch is in flight.
TEST(TransportRows, SwitchInFlightMakesBothRowsInert) {
  for (const bool inFlight : {false, true}) {
    for (const auto current : {TransportPreference::reality, TransportPreference::direct}) {
      const auto rows = transportRows(current, inFlight);
      ASSERT_EQ(rows.size(), 2u);
      EXPECT_EQ(rows[0].title, QStringLiteral("Режим маскировки — для России"));
      EXPECT_EQ(rows[1].title, QStringLiteral("Прямой режим — быстрее"));
      for (const TransportRow& row : rows) {
        EXPECT_EQ(row.selected, row.value == current);
        EXPECT_EQ(row.enabled, !inFlight);
      }
    }
  }
}

// One table row: mode, stored flag and the two rule counts as input, then the expected summary and
// switch state.
struct SplitStateCase {
  const char* name;
  SplitMode mode;
  bool storedBypassRu;
  std::size_t apps;
  std::size_t urls;
  const char* summary;
  bool switchChecked;
  bool switchEnabled;
};

class SplitState : public testing::TestWithParam<SplitStateCase> {};

// The switch state depends only on mode and stored flag. In defaultDirect it is off and disabled
// even when the stored flag is true.
TEST_P(SplitState, SummaryAndRussianSwitch) {
  const SplitStateCase& c = GetParam();
  EXPECT_EQ(splitSummary(c.mode, c.storedBypassRu, c.apps, c.urls), QString::fromUtf8(c.summary));
  const RuToggle toggle = ruToggle(c.mode, c.storedBypassRu);
  EXPECT_EQ(toggle.checked, c.switchChecked);
  EXPECT_EQ(toggle.enabled, c.switchEnabled);
}

// The first two rows are one stored state seen in both modes: the flag hidden in
// defaultDirect comes back on in defaultVpn.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitState,
    testing::Values(
        SplitStateCase{"DirectHidesStoredRuFlag", SplitMode::defaultDirect, true, 0, 0, "По умолчанию мимо VPN",
                       false, false},
        SplitStateCase{"BackToVpnShowsItAgain", SplitMode::defaultVpn, true, 0, 0,
                       "По умолчанию через VPN · .ru мимо", true, true},
        SplitStateCase{"VpnWithFlagOff", SplitMode::defaultVpn, false, 0, 0, "По умолчанию через VPN", false, true},
        SplitStateCase{"CountsBothLists", SplitMode::defaultVpn, true, 3, 12,
                       "По умолчанию через VPN · .ru мимо · приложений: 3 · доменов: 12", true, true},
        SplitStateCase{"DirectWithDomainsOnly", SplitMode::defaultDirect, false, 0, 1,
                       "По умолчанию мимо VPN · доменов: 1", false, false}),
    [](const auto& row) { return std::string(row.param.name); });

// The two subtitles are told apart by prefix only.
TEST(RuToggle, SubtitleFollowsTheMode) {
  EXPECT_TRUE(ruToggle(SplitMode::defaultDirect, true).subtitle.startsWith(QStringLiteral("В режиме «Мимо VPN")));
  EXPECT_TRUE(ruToggle(SplitMode::defaultVpn, true).subtitle.startsWith(QStringLiteral("Российские домены")));
}

// Each helper words its text by direction. pickerDoneText puts the count in parentheses, so 3
// gives the "(3)" suffix.
TEST(DirectionTexts, WordTheDirection) {
  EXPECT_EQ(appsEmptyText(vpn::SplitDirection::bypass),
            QStringLiteral("Пока пусто — добавьте приложения, которые пойдут мимо VPN."));
  EXPECT_EQ(appsEmptyText(vpn::SplitDirection::vpn),
            QStringLiteral("Пока пусто — добавьте приложения, которые пойдут через VPN."));
  EXPECT_TRUE(domainsCardSubtitle(vpn::SplitDirection::vpn).startsWith(QStringLiteral("Домены, которые пойдут через VPN. ")));
  EXPECT_EQ(pickerDoneText(3), QStringLiteral("Готово (3)"));
}

}  // namespace
}  // namespace qor::settings
