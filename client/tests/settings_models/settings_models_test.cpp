/*
 * Tests the settings tab and split-tunnel page view models. Each model receives state through
 * setInputs and reports user actions only through callbacks in its actions struct. The fixtures
 * record every callback, so tests check both what the model shows and what it asks to change.
 * SplitFixture's store feeds sent rules back into the model's inputs, so later actions see earlier
 * edits as the page would.
 */
#include <gtest/gtest.h>

#include "features/settings/models/settings_model.h"
#include "features/settings/models/split_tunnel_model.h"
#include "support/split_rule_printers.h"

namespace qor::settings {
namespace {

using vpn::AppRule;
using vpn::InstalledApp;
using vpn::SplitDirection;
using vpn::SplitMode;
using vpn::TransportPreference;
using vpn::UrlKind;
using vpn::UrlRule;

constexpr auto bypass = SplitDirection::bypass;
// This alias is named through so it does not clash with the vpn namespace.
constexpr auto through = SplitDirection::vpn;

// ---- Settings tab ----

struct SettingsFixture : testing::Test {
  std::vector<TransportPreference> transports;
  int splitOpened = 0;
  std::vector<bool> launchCalls, trayCalls;
  // The callbacks are given positionally: transport choice, opening the split page, an empty slot,
  // launch at login, then close to tray.
  SettingsModel model{SettingsActions{[this](TransportPreference t) { transports.push_back(t); },
                                      [this] { ++splitOpened; }, {},
                                      [this](bool on) { launchCalls.push_back(on); },
                                      [this](bool on) { trayCalls.push_back(on); }}};
};

// While a switch is in flight, both rows are inactive and a tap sends nothing. Otherwise the
// tapped row's value is sent even when it is already current: row 0, reality, is sent again.
TEST_F(SettingsFixture, ASwitchInFlightMakesBothTransportRowsInert) {
  struct Row {
    bool inFlight;
    int tapped;
    std::vector<TransportPreference> sent;
  };
  for (const Row& row : {Row{true, 0, {}}, Row{true, 1, {}}, Row{false, 1, {TransportPreference::direct}},
                         Row{false, 0, {TransportPreference::reality}}}) {
    transports.clear();
    SettingsInputs in;
    in.transport = TransportPreference::reality;
    in.switchInFlight = row.inFlight;
    model.setInputs(in);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(model.transportRows()->value(i, "active").toBool(), !row.inFlight);
    model.chooseTransport(row.tapped);
    EXPECT_EQ(transports, row.sent) << "in flight " << row.inFlight << ", row " << row.tapped;
  }
  // The last inputs in the loop still had reality as the transport, so row 0 stays selected.
  EXPECT_EQ(model.transportRows()->value(0, "value").toString(), "reality");
  EXPECT_TRUE(model.transportRows()->value(0, "selected").toBool());
  EXPECT_FALSE(model.transportRows()->value(1, "selected").toBool());
}

// With defaultDirect and the flag stored true, the summary omits the Russian part. Switching to
// defaultVpn brings it back together with both counts.
TEST_F(SettingsFixture, TheSummaryHidesTheRussianFlagInDefaultDirectAndCountsEveryRule) {
  SettingsInputs in;
  in.splitMode = SplitMode::defaultDirect;
  in.bypassRu = true;
  in.appRules = 2;
  model.setInputs(in);
  EXPECT_EQ(model.splitSummary(), "По умолчанию мимо VPN · приложений: 2");
  in.splitMode = SplitMode::defaultVpn;
  in.urlRules = 3;
  model.setInputs(in);
  EXPECT_EQ(model.splitSummary(), "По умолчанию через VPN · .ru мимо · приложений: 2 · доменов: 3");
}

// Setting launch at login to its current value sends nothing. Without a tray, close-to-tray reads
// false, is disabled and ignores changes. Once a tray is shown, the stored true appears and a
// change is sent.
TEST_F(SettingsFixture, BackgroundSwitchesAskOnlyForAChangeAndHidingNeedsATray) {
  SettingsInputs in;
  in.launchAtLogin = true;
  in.trayShown = false;
  in.closeToTray = true;
  model.setInputs(in);
  model.setLaunchAtLogin(true);
  model.setLaunchAtLogin(false);
  EXPECT_EQ(launchCalls, std::vector<bool>{false});

  EXPECT_FALSE(model.closeToTray()) << "without a tray closing always quits";
  EXPECT_FALSE(model.closeToTrayEnabled());
  model.setCloseToTray(false);
  EXPECT_TRUE(trayCalls.empty());

  in.trayShown = true;
  model.setInputs(in);
  EXPECT_TRUE(model.closeToTray());
  model.setCloseToTray(false);
  EXPECT_EQ(trayCalls, std::vector<bool>{false});
}

// ---- Split-tunnel page ----

struct SplitFixture : testing::Test {
  std::vector<SplitMode> modes;
  std::vector<bool> ruCalls;
  std::vector<std::vector<UrlRule>> urlSent;
  std::vector<std::vector<AppRule>> appSent;
  QStringList snacks;
  std::vector<InstalledApp> installed;
  // The load callback is kept here, so the test decides when the installed list arrives and can
  // observe the loading state.
  std::function<void(std::vector<InstalledApp>)> pendingLoad;
  SplitTunnelModel model{SplitActions{
      [this](SplitMode m) { modes.push_back(m); }, [this](bool on) { ruCalls.push_back(on); },
      [this](std::vector<UrlRule> r) {
        urlSent.push_back(r);
        store(r);
      },
      [this](std::vector<AppRule> r) {
        appSent.push_back(r);
        store(r);
      },
      [this](auto done) { pendingLoad = std::move(done); }, [this](const QString& t) { snacks << t; }}};

  // What the controller does after storing: the holders change and the page follows.
  void store(std::vector<UrlRule> rules) {
    // Copies the current inputs and replaces only one list, so the other list and the mode
    // survive.
    SplitInputs in = model.inputs();
    in.urlRules = std::move(rules);
    model.setInputs(in);
  }
  void store(std::vector<AppRule> rules) {
    SplitInputs in = model.inputs();
    in.appRules = std::move(rules);
    model.setInputs(in);
  }
  // Between openPicker and the load callback the model reports loading and has no picker; the
  // callback creates it.
  void openPickerWith(std::vector<InstalledApp> apps) {
    model.openPicker();
    ASSERT_TRUE(model.loadingApps());
    ASSERT_TRUE(pendingLoad);
    pendingLoad(std::move(apps));
    ASSERT_FALSE(model.loadingApps());
    ASSERT_NE(model.picker(), nullptr);
  }
};

TEST_F(SplitFixture, DefaultDirectKeepsTheStoredRussianFlagButShowsTheSwitchOffAndInert) {
  model.setInputs({SplitMode::defaultDirect, true, {}, {}});
  EXPECT_FALSE(model.ruChecked());
  EXPECT_FALSE(model.ruEnabled());
  EXPECT_EQ(model.ruSubtitle(),
            "В режиме «Мимо VPN по умолчанию» и так весь трафик идёт напрямую — переключатель не нужен.");
  model.setBypassRu(false);
  EXPECT_TRUE(ruCalls.empty()) << "the stored flag is kept";

  // setMode only sends the request; the model changes mode when new inputs arrive. A second
  // request for the now-current mode sends nothing.
  model.setMode("defaultVpn");
  EXPECT_EQ(modes, std::vector<SplitMode>{SplitMode::defaultVpn});
  model.setInputs({SplitMode::defaultVpn, true, {}, {}});
  EXPECT_TRUE(model.ruChecked());
  EXPECT_TRUE(model.ruEnabled());
  model.setMode("defaultVpn");
  EXPECT_EQ(modes.size(), 1u) << "the current mode is not sent again";
}

// The domain list shows only rules of the selected direction. After switching to vpn the bypass
// site.ru is not listed, and adding it there moves it.
TEST_F(SplitFixture, TheSingleFieldRefusesRepeatsAndListsAndMovesAcrossDirections) {
  EXPECT_TRUE(model.addDomain("site.ru"));
  EXPECT_FALSE(model.addDomain("site.ru"));
  EXPECT_EQ(model.domainError(), "Уже добавлено");
  model.clearDomainError();
  EXPECT_EQ(model.domainError(), "");
  EXPECT_FALSE(model.addDomain("a.ru, b.ru"));
  EXPECT_EQ(model.domainError(), "Введите домен, например site.ru");

  model.setDirection("vpn");
  EXPECT_EQ(model.domainError(), "") << "another direction starts without the error";
  EXPECT_EQ(model.domains()->count(), 0);
  EXPECT_TRUE(model.addDomain("site.ru"));
  EXPECT_EQ(model.inputs().urlRules, (std::vector<UrlRule>{{"site.ru", UrlKind::suffix, through, true}}))
      << "one rule remains, moved";
  EXPECT_EQ(model.domains()->value(0, "tooltip").toString(), "Домен и поддомены");
  model.setDirection("bypass");
  EXPECT_EQ(model.domains()->count(), 0);
}

// The whole pasted list causes one store: old.ru plus new.ru and exact.org gives 3 rules.
TEST_F(SplitFixture, FourPastedLinesWithOneInvalidAndOneRepeatAddTwoAndReportTwoSkipped) {
  store(std::vector<UrlRule>{{"old.ru", UrlKind::suffix, bypass, true}});
  model.addDomainList("new.ru\nnot a domain\nold.ru\n=exact.org");
  ASSERT_EQ(urlSent.size(), 1u) << "one store for the whole list";
  EXPECT_EQ(model.inputs().urlRules.size(), 3u);
  EXPECT_EQ(snacks, QStringList{"Добавлено: 2, пропущено (дубли/невалидные): 2"});
  model.addDomainList("   \n ");
  EXPECT_EQ(urlSent.size(), 1u) << "a blank text does nothing";
}

// In the bypass direction only telegram is listed; x.exe is vpn and sing-box.exe is hidden. Row 0
// therefore removes telegram. The domain row 0 is b.ru, the only bypass domain.
TEST_F(SplitFixture, RowsRemoveTheirOwnRuleOfTheShownDirection) {
  store(std::vector<UrlRule>{{"a.ru", UrlKind::suffix, through, true}, {"b.ru", UrlKind::exact, bypass, true}});
  store(std::vector<AppRule>{{"x.exe", "X", through, true}, {"telegram.exe", "Telegram", bypass, true},
                             {"sing-box.exe", "sing-box.exe", bypass, true}});
  EXPECT_EQ(model.apps()->count(), 1) << "our own programs are not shown";
  EXPECT_EQ(model.apps()->value(0, "showId").toBool(), true);
  model.removeApp(0);
  EXPECT_EQ(model.inputs().appRules, (std::vector<AppRule>{{"x.exe", "X", through, true},
                                                           {"sing-box.exe", "sing-box.exe", bypass, true}}));
  model.removeDomain(0);
  EXPECT_EQ(model.inputs().urlRules, (std::vector<UrlRule>{{"a.ru", UrlKind::suffix, through, true}}));
  EXPECT_EQ(model.appsEmptyText(), "Пока пусто — добавьте приложения, которые пойдут мимо VPN.");
}

// Only steam is preselected: it is installed and on the bypass side. Its icon bytes become a
// base64 PNG data URL. The toggle index refers to the filtered list, so row 0 under "CHR" is
// chrome. Finishing merges: chrome moves, unticked steam is dropped, and game.exe, not installed,
// is kept.
TEST_F(SplitFixture, ThePickerMovesUnticksAndKeepsManualEntries) {
  store(std::vector<AppRule>{{"chrome.exe", "Chrome", through, true},
                             {"game.exe", "game.exe", bypass, true},
                             {"steam.exe", "Steam", bypass, true}});
  openPickerWith({{"chrome.exe", "Chrome", std::nullopt},
                  {"steam.exe", "Steam", QByteArray("\x89PNG")},
                  {"zoom.exe", "Zoom", std::nullopt}});
  AppPickerModel* picker = model.picker();
  EXPECT_EQ(picker->selected(), (std::set<std::string>{"steam.exe"})) << "pre-selected: installed bypass rules";
  EXPECT_EQ(picker->doneText(), "Готово (1)");
  EXPECT_TRUE(picker->apps()->value(1, "iconUrl").toString().startsWith("data:image/png;base64,"));
  EXPECT_EQ(picker->apps()->value(0, "iconUrl").toString(), "") << "no icon: the generic one";

  picker->setSearch("  CHR ");
  ASSERT_EQ(picker->apps()->count(), 1);
  picker->toggle(0);  // chrome, from the other direction
  picker->setSearch("");
  EXPECT_EQ(picker->apps()->count(), 3);
  EXPECT_EQ(picker->doneText(), "Готово (2)") << "the selection survives filtering";
  picker->setSelected("steam.exe", false);
  model.finishPicker(true);
  EXPECT_EQ(model.picker(), nullptr);
  EXPECT_EQ(model.inputs().appRules, (std::vector<AppRule>{{"game.exe", "game.exe", bypass, true},
                                                           {"chrome.exe", "Chrome", bypass, true}}));
}

// An empty installed list gives an empty picker, and cancelling stores nothing.
TEST_F(SplitFixture, CancellingThePickerStoresNothingAndAnEmptyListSaysSo) {
  openPickerWith({});
  EXPECT_TRUE(model.picker()->empty());
  model.finishPicker(false);
  EXPECT_EQ(model.picker(), nullptr);
  EXPECT_TRUE(appSent.empty());
}

// Blank input keeps the dialog open silently. The own program closes it with a notice and no
// store. Other names are trimmed, lowercased, given ".exe" and stored as the last bypass rule.
TEST_F(SplitFixture, TheManualDialogAppendsExeRefusesOurOwnAndStaysOpenWhileBlank) {
  struct Row {
    const char* typed;
    bool closes;
    const char* snack;
    std::optional<AppRule> added;
  };
  const Row rows[] = {
      {"   ", false, "", std::nullopt},
      {"sing-box", true, "QOR нельзя добавить в раздельное туннелирование.", std::nullopt},
      {" Game ", true, "", AppRule{"game.exe", "game.exe", bypass, true}},
      {"Tool.EXE", true, "", AppRule{"tool.exe", "tool.exe", bypass, true}},
  };
  for (const Row& row : rows) {
    snacks.clear();
    appSent.clear();
    EXPECT_EQ(model.submitManualExe(row.typed), row.closes) << row.typed;
    EXPECT_EQ(snacks.join(""), QString::fromUtf8(row.snack)) << row.typed;
    if (row.added) {
      ASSERT_EQ(appSent.size(), 1u) << row.typed;
      EXPECT_EQ(appSent.back().back(), *row.added);
    } else {
      EXPECT_TRUE(appSent.empty()) << row.typed;
    }
  }
}

}  // namespace
}  // namespace qor::settings
