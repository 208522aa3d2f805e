#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>

#include "core/vpn/vpn_settings_state.h"
#include "core/vpn/vpn_settings_store.h"
#include "split_printers.h"

namespace qor::vpn {
namespace {

using storage::PreferencesStore;

class VpnSettingsStoreTest : public testing::Test {
 protected:
  std::filesystem::path file() const {
    return std::filesystem::path(dir_.path().toStdString()) / "shared_preferences.json";
  }
  // The settings store over a preferences file with the given JSON content.
  VpnSettingsStore storeWith(const std::string& content) {
    std::ofstream(file()) << content;
    prefs_ = std::make_shared<PreferencesStore>(file());
    return VpnSettingsStore([this] { return prefs_; });
  }

  QTemporaryDir dir_;
  std::shared_ptr<PreferencesStore> prefs_;
};

TEST_F(VpnSettingsStoreTest, AbsentKeysReadAsTheirDefaults) {
  const VpnSettingsStore store = storeWith("{}");
  EXPECT_EQ(store.readSplitMode(), SplitMode::defaultVpn);
  EXPECT_TRUE(store.readSplitBypassRu());
  EXPECT_TRUE(store.readSplitUrlRules().empty());
  EXPECT_TRUE(store.readSplitAppRules().empty());
  EXPECT_EQ(store.readTransport(), TransportPreference::reality);
  EXPECT_EQ(store.readMode(), SingboxMode::systemProxy);
  EXPECT_EQ(store.readBackend(), VpnBackend::qorAgent);
  EXPECT_TRUE(store.readKillSwitch());
  EXPECT_TRUE(store.readKeepAlive());
  EXPECT_EQ(store.readRegion(), "auto");
}

TEST_F(VpnSettingsStoreTest, ValuesOfTheWrongTypeReadAsTheirDefaults) {
  const VpnSettingsStore store = storeWith(
      R"({"qor.vpn.split.bypass_ru":"false","qor.vpn.kill_switch":0,"qor.vpn.mode":true,
          "qor.vpn.region":5,"qor.vpn.split.url_rules":[{"pattern":"a.com"}]})");
  EXPECT_TRUE(store.readSplitBypassRu());
  EXPECT_TRUE(store.readKillSwitch());
  EXPECT_EQ(store.readMode(), SingboxMode::systemProxy);
  EXPECT_EQ(store.readRegion(), "auto");
  // Rule lists are stored as JSON text, not as a nested array.
  EXPECT_TRUE(store.readSplitUrlRules().empty());
}

TEST_F(VpnSettingsStoreTest, WrittenSettingsSurviveAReopenOfTheFile) {
  const VpnSettingsStore store = storeWith("{}");
  const std::vector<UrlRule> urls = {{"a.com", UrlKind::suffix, SplitDirection::vpn, false}};
  const std::vector<AppRule> apps = {{"game.exe", "Game", SplitDirection::bypass, true}};
  ASSERT_TRUE(store.writeSplitMode(SplitMode::defaultDirect).ok());
  ASSERT_TRUE(store.writeSplitBypassRu(false).ok());
  ASSERT_TRUE(store.writeSplitUrlRules(urls).ok());
  ASSERT_TRUE(store.writeSplitAppRules(apps).ok());
  ASSERT_TRUE(store.writeTransport(TransportPreference::direct).ok());

  auto reopened = std::make_shared<PreferencesStore>(file());
  const VpnSettingsStore again([&] { return reopened; });
  EXPECT_EQ(again.readSplitMode(), SplitMode::defaultDirect);
  EXPECT_FALSE(again.readSplitBypassRu());
  EXPECT_EQ(again.readSplitUrlRules(), urls);
  EXPECT_EQ(again.readSplitAppRules(), apps);
  EXPECT_EQ(again.readTransport(), TransportPreference::direct);
  EXPECT_EQ(reopened->getString("qor.vpn.split.mode"), "default_direct");
  EXPECT_EQ(reopened->getBool("qor.vpn.split.bypass_ru"), false);
}

TEST_F(VpnSettingsStoreTest, AWriteToAnUnreadableStoreFailsWithTheKeyInTheError) {
  const VpnSettingsStore store = storeWith("[not json");
  const Status written = store.writeSplitMode(SplitMode::defaultDirect);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().chain().front(), "write qor.vpn.split.mode");

  const VpnSettingsStore missing([] { return std::shared_ptr<PreferencesStore>(); });
  EXPECT_FALSE(missing.writeSplitBypassRu(true).ok());
  EXPECT_TRUE(missing.readSplitBypassRu());
}

TEST(VpnSettingsState, HoldersStartWithTheValuesShownBeforeLoading) {
  const VpnSettingsState state;
  EXPECT_EQ(state.splitModeProvider.value(), SplitMode::defaultVpn);
  EXPECT_TRUE(state.splitBypassRuProvider.value());
  EXPECT_TRUE(state.splitUrlRulesProvider.value().empty());
  EXPECT_TRUE(state.splitAppRulesProvider.value().empty());
  EXPECT_EQ(state.transportPreferenceProvider.value(), TransportPreference::reality);
  EXPECT_EQ(state.vpnModeProvider.value(), SingboxMode::tun);
  EXPECT_EQ(state.vpnBackendProvider.value(), VpnBackend::qorAgent);
  EXPECT_FALSE(state.killSwitchProvider.value());
  EXPECT_TRUE(state.keepAliveInBackgroundProvider.value());
  EXPECT_EQ(state.regionPreferenceProvider.value(), "auto");
  EXPECT_FALSE(state.splitSnapshot().isNoop());
}

TEST_F(VpnSettingsStoreTest, HydrationLoadsEveryHolderInTheControllersOrder) {
  const VpnSettingsStore store = storeWith(
      R"({"qor.vpn.mode":"tun","qor.vpn.backend":"legacy","qor.vpn.kill_switch":false,
          "qor.vpn.keep_alive_bg":false,"qor.vpn.transport":"direct","qor.vpn.region":"de",
          "qor.vpn.split.mode":"default_direct","qor.vpn.split.bypass_ru":false,
          "qor.vpn.split.url_rules":"[{\"pattern\":\"a.com\",\"kind\":\"suffix\"}]",
          "qor.vpn.split.app_rules":"[{\"id\":\"x.exe\"}]"})");
  VpnSettingsState state;
  // Holders notify only on a real change: the two stored values that equal the initial
  // ones start from the other value, so every load is seen.
  state.vpnModeProvider.set(SingboxMode::systemProxy);
  state.killSwitchProvider.set(true);
  std::vector<std::string> order;
  QObject receiver;
  auto record = [&](auto& holder, const char* name) {
    holder.watch(&receiver, [&order, name] { order.push_back(name); });
  };
  record(state.splitModeProvider, "split mode");
  record(state.splitBypassRuProvider, "bypass ru");
  record(state.splitUrlRulesProvider, "url rules");
  record(state.splitAppRulesProvider, "app rules");
  record(state.transportPreferenceProvider, "transport");
  record(state.vpnModeProvider, "mode");
  record(state.vpnBackendProvider, "backend");
  record(state.killSwitchProvider, "kill switch");
  record(state.keepAliveInBackgroundProvider, "keep-alive");
  record(state.regionPreferenceProvider, "region");

  hydrateVpnSettings(state, store);

  EXPECT_EQ(order, (std::vector<std::string>{"mode", "backend", "kill switch", "keep-alive",
                                             "transport", "region", "split mode", "bypass ru",
                                             "url rules", "app rules"}));
  EXPECT_EQ(state.vpnModeProvider.value(), SingboxMode::tun);
  EXPECT_EQ(state.vpnBackendProvider.value(), VpnBackend::legacyLauncher);
  EXPECT_FALSE(state.killSwitchProvider.value());
  EXPECT_FALSE(state.keepAliveInBackgroundProvider.value());
  EXPECT_EQ(state.transportPreferenceProvider.value(), TransportPreference::direct);
  EXPECT_EQ(state.regionPreferenceProvider.value(), "de");
  const SplitTunnelConfig snapshot = state.splitSnapshot();
  EXPECT_EQ(snapshot.mode(), SplitMode::defaultDirect);
  EXPECT_FALSE(snapshot.bypassRu());
  EXPECT_EQ(snapshot.urlRules(), (std::vector<UrlRule>{{"a.com", UrlKind::suffix, SplitDirection::bypass, true}}));
  EXPECT_EQ(snapshot.appRules(), (std::vector<AppRule>{{"x.exe", "x.exe", SplitDirection::bypass, true}}));
}

}  // namespace
}  // namespace qor::vpn
