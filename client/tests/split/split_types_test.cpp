#include <gtest/gtest.h>

#include "split_printers.h"
#include "core/vpn/split_types.h"

namespace qor::vpn {
namespace {

TEST(SplitStoredForms, UnknownOrAbsentValuesReadAsTheDefault) {
  EXPECT_EQ(splitModeFromStored("default_direct"), SplitMode::defaultDirect);
  EXPECT_EQ(splitModeFromStored("DEFAULT_DIRECT"), SplitMode::defaultVpn);
  EXPECT_EQ(splitModeFromStored(""), SplitMode::defaultVpn);
  EXPECT_EQ(splitDirectionFromStored("vpn"), SplitDirection::vpn);
  EXPECT_EQ(splitDirectionFromStored("tunnel"), SplitDirection::bypass);
  EXPECT_EQ(urlKindFromStored("suffix"), UrlKind::suffix);
  EXPECT_EQ(urlKindFromStored("regex"), UrlKind::regex);
  EXPECT_EQ(urlKindFromStored("glob"), UrlKind::exact);
  EXPECT_EQ(transportFromStored("direct"), TransportPreference::direct);
  EXPECT_EQ(transportFromStored(""), TransportPreference::reality);
  EXPECT_EQ(singboxModeFromStored("tun"), SingboxMode::tun);
  EXPECT_EQ(singboxModeFromStored(""), SingboxMode::systemProxy);
  EXPECT_EQ(vpnBackendFromStored("legacy"), VpnBackend::legacyLauncher);
  EXPECT_EQ(vpnBackendFromStored("qor_agent"), VpnBackend::qorAgent);
  EXPECT_EQ(vpnBackendFromStored("other"), VpnBackend::qorAgent);
}

TEST(SplitStoredForms, WrittenFormsReadBackToTheSameValue) {
  for (auto v : {SplitMode::defaultVpn, SplitMode::defaultDirect})
    EXPECT_EQ(splitModeFromStored(storedForm(v)), v);
  for (auto v : {SplitDirection::bypass, SplitDirection::vpn})
    EXPECT_EQ(splitDirectionFromStored(storedForm(v)), v);
  for (auto v : {UrlKind::exact, UrlKind::suffix, UrlKind::regex})
    EXPECT_EQ(urlKindFromStored(storedForm(v)), v);
  for (auto v : {TransportPreference::reality, TransportPreference::direct})
    EXPECT_EQ(transportFromStored(storedForm(v)), v);
  for (auto v : {VpnBackend::legacyLauncher, VpnBackend::qorAgent})
    EXPECT_EQ(vpnBackendFromStored(storedForm(v)), v);
}

TEST(RuleJson, KeysAreWrittenInTheFixedOrder) {
  EXPECT_EQ(json::dump_compact(toJson(UrlRule{"a.com", UrlKind::suffix, SplitDirection::vpn, false})),
            R"({"pattern":"a.com","kind":"suffix","direction":"vpn","enabled":false})");
  EXPECT_EQ(json::dump_compact(toJson(AppRule{"app.exe", "App", SplitDirection::bypass, true})),
            R"({"id":"app.exe","label":"App","direction":"bypass","enabled":true})");
}

TEST(RuleJson, AppRuleWithoutLabelIsLabelledByItsId) {
  auto rule = appRuleFromJson(Json::parse(R"({"id":"x.exe"})"));
  ASSERT_TRUE(rule);
  EXPECT_EQ(*rule, (AppRule{"x.exe", "x.exe", SplitDirection::bypass, true}));
  auto empty = appRuleFromJson(Json::parse(R"({})"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, (AppRule{"", "", SplitDirection::bypass, true}));
}

struct DecodeCase {
  const char* name;
  const char* stored;
  std::vector<UrlRule> expected;
};

class StoredUrlRules : public testing::TestWithParam<DecodeCase> {};

TEST_P(StoredUrlRules, DecodeKeepsObjectsAndRejectsTheWholeListOnABadMember) {
  EXPECT_EQ(decodeUrlRules(GetParam().stored), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StoredUrlRules,
    testing::Values(
        DecodeCase{"empty", "", {}},
        DecodeCase{"malformed", "[{", {}},
        DecodeCase{"not_an_array", R"({"pattern":"a.com"})", {}},
        DecodeCase{"number_element_ignored",
                   R"([{"pattern": "a.com", "kind": "suffix"}, 5])",
                   {{"a.com", UrlKind::suffix, SplitDirection::bypass, true}}},
        DecodeCase{"non_text_pattern_discards_all", R"([{"pattern":"b.com"},{"pattern": 5}])", {}},
        DecodeCase{"non_bool_enabled_discards_all", R"([{"pattern":"a.com","enabled":"yes"}])", {}},
        DecodeCase{"missing_pattern_is_empty", R"([{"kind":"regex","direction":"vpn"}])",
                   {{"", UrlKind::regex, SplitDirection::vpn, true}}},
        DecodeCase{"disabled_rule_kept", R"([{"pattern":"a.com","enabled":false}])",
                   {{"a.com", UrlKind::exact, SplitDirection::bypass, false}}}),
    RowName());

TEST(StoredRules, EncodeThenDecodeGivesTheSameListIncludingDisabledRules) {
  std::vector<UrlRule> urls = {{"a.com", UrlKind::suffix, SplitDirection::vpn, true},
                               {"^x", UrlKind::regex, SplitDirection::bypass, false}};
  std::vector<AppRule> apps = {{"a.exe", "A", SplitDirection::vpn, false},
                               {"b.exe", "B", SplitDirection::bypass, true}};
  EXPECT_EQ(decodeUrlRules(encodeUrlRules(urls)), urls);
  EXPECT_EQ(decodeAppRules(encodeAppRules(apps)), apps);
  EXPECT_EQ(decodeAppRules(R"([{"id":"a.exe","label":7}])"), std::vector<AppRule>{});
}

TEST(OwnApps, AreRecognisedWhateverTheCaseAndSurroundingSpace) {
  for (const char* id : {"QOR_CLIENT.EXE", " qor-agent.exe ", "Sing-Box.exe", "com.qor.qor_client",
                         "QOR.Agent.exe", "qor-updater.exe"}) {
    EXPECT_TRUE(isQorOwnApp(id)) << id;
  }
  for (const char* id : {"chrome.exe", "qor_client.exe.bak", ""}) EXPECT_FALSE(isQorOwnApp(id)) << id;
}

}  // namespace
}  // namespace qor::vpn
