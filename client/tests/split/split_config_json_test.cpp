#include <gtest/gtest.h>

#include "core/vpn/split_config_json.h"
#include "split_printers.h"

namespace qor::vpn {
namespace {

TEST(SplitConfigJson, ReadsEveryMemberAndDefaultsTheAbsentOnes) {
  auto full = splitConfigFromJson(Json::parse(
      R"({"mode":"default_direct","bypass_ru":false,
          "url_rules":[{"pattern":"a.com","kind":"suffix","direction":"vpn","enabled":true}],
          "app_rules":[{"id":"x.exe","label":"X","direction":"bypass","enabled":false}]})"));
  ASSERT_TRUE(full.ok()) << full.error().to_string();
  EXPECT_EQ(full->mode(), SplitMode::defaultDirect);
  EXPECT_FALSE(full->bypassRu());
  EXPECT_EQ(full->urlRules(), (std::vector<UrlRule>{{"a.com", UrlKind::suffix, SplitDirection::vpn, true}}));
  EXPECT_EQ(full->appRules(), (std::vector<AppRule>{{"x.exe", "X", SplitDirection::bypass, false}}));

  auto empty = splitConfigFromJson(Json::parse("{}"));
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->mode(), SplitMode::defaultVpn);
  EXPECT_TRUE(empty->bypassRu());
  EXPECT_TRUE(empty->urlRules().empty());
}

TEST(SplitConfigJson, ReportsTheFirstMistakeInsteadOfSkippingIt) {
  struct Case {
    const char* text;
    const char* error;
  };
  for (auto [text, error] : std::initializer_list<Case>{
           {"[]", "the split configuration is not a JSON object"},
           {R"({"mode":"vpn"})", R"(mode is not "default_vpn" or "default_direct")"},
           {R"({"bypass_ru":"yes"})", "bypass_ru is not a boolean"},
           {R"({"url_rules":{}})", "url_rules is not an array"},
           {R"({"url_rules":[{"pattern":"a"},5]})", "url_rules[1] is not a valid rule"},
           {R"({"app_rules":[{"id":1}]})", "app_rules[0] is not a valid rule"}}) {
    auto parsed = splitConfigFromJson(Json::parse(text));
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(parsed.error().to_string(), error) << text;
  }
}

}  // namespace
}  // namespace qor::vpn
