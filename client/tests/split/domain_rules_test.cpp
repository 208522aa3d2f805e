#include <gtest/gtest.h>

#include "core/vpn/domain_rules.h"
#include "split_printers.h"

namespace qor::vpn {
namespace {

struct HostCase {
  const char* input;
  std::optional<std::string> expected;
};

class NormalizeHost : public testing::TestWithParam<HostCase> {};

TEST_P(NormalizeHost, ReducesToABareHostOrRejects) {
  EXPECT_EQ(normalizeHost(GetParam().input), GetParam().expected) << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(
    Table, NormalizeHost,
    testing::Values(HostCase{"https://user:pw@www.Example.ORG:8443/path?q=1#frag", "example.org"},
                    HostCase{"*.example.org", "example.org"},
                    HostCase{"*.*..example.org", "example.org"},
                    HostCase{".example.org", "example.org"},
                    HostCase{"www.www.example.org", "www.example.org"},
                    HostCase{"  EXAMPLE.com\t", "example.com"},
                    HostCase{"example.com?x=1", "example.com"},
                    HostCase{"ПРИМЕР.РФ", "пример.рф"},
                    HostCase{"localhost", std::nullopt},
                    HostCase{"example..com", std::nullopt},
                    HostCase{"example.com.", std::nullopt},
                    HostCase{"exa mple.com", std::nullopt},
                    HostCase{"exa\\mple.com", std::nullopt},
                    HostCase{"", std::nullopt},
                    HostCase{"   ", std::nullopt},
                    HostCase{"https://", std::nullopt}));

struct RuleCase {
  const char* input;
  std::optional<UrlRule> expected;
};

class ParseDomainRule : public testing::TestWithParam<RuleCase> {};

TEST_P(ParseDomainRule, PicksKindFromTheInputForm) {
  EXPECT_EQ(parseDomainRule(GetParam().input, SplitDirection::vpn), GetParam().expected)
      << GetParam().input;
}

constexpr auto kVpn = SplitDirection::vpn;

INSTANTIATE_TEST_SUITE_P(
    Table, ParseDomainRule,
    testing::Values(
        RuleCase{"example.com", UrlRule{"example.com", UrlKind::suffix, kVpn, true}},
        RuleCase{".example.com", UrlRule{"example.com", UrlKind::suffix, kVpn, true}},
        RuleCase{"*.example.com", UrlRule{"example.com", UrlKind::suffix, kVpn, true}},
        RuleCase{"=example.com", UrlRule{"example.com", UrlKind::exact, kVpn, true}},
        RuleCase{"=www.example.org", UrlRule{"example.org", UrlKind::exact, kVpn, true}},
        RuleCase{R"(/^ads\..*/)", UrlRule{R"(^ads\..*)", UrlKind::regex, kVpn, true}},
        RuleCase{"/ Ads[0-9]+ /", UrlRule{"Ads[0-9]+", UrlKind::regex, kVpn, true}},
        RuleCase{R"(/a\\1/)", UrlRule{R"(a\\1)", UrlKind::regex, kVpn, true}},
        RuleCase{"/[/", std::nullopt},
        // Valid ECMAScript the engine's matcher refuses: lookaround and backreferences.
        RuleCase{"/^(?!ads).*/", std::nullopt},
        RuleCase{"/(?=a)a/", std::nullopt},
        RuleCase{"/(?<=x)y/", std::nullopt},
        RuleCase{"/(?<!x)y/", std::nullopt},
        RuleCase{R"(/(a)\1/)", std::nullopt},
        RuleCase{R"(/(?<n>a)\k<n>/)", std::nullopt},
        RuleCase{"/(a/", std::nullopt},
        RuleCase{"//", std::nullopt},
        RuleCase{"/  /", std::nullopt},
        RuleCase{"/", std::nullopt},
        RuleCase{"=", std::nullopt},
        RuleCase{"=localhost", std::nullopt}));

TEST(CountDomainTokens, CountsNonBlankPiecesBetweenSeparators) {
  EXPECT_EQ(countDomainTokens("a, b; c\n\nd"), 4);
  EXPECT_EQ(countDomainTokens("a,,;\r\n ,b"), 2);
  EXPECT_EQ(countDomainTokens(" \n , ;"), 0);
  EXPECT_EQ(countDomainTokens(""), 0);
  // It counts what was typed, not what parses.
  EXPECT_EQ(countDomainTokens("localhost, /[/"), 2);
}

TEST(ParseDomainList, KeepsParsedPiecesInOrderWithDuplicatesAndDropsTheRest) {
  auto rules = parseDomainList("b.com\nlocalhost; =a.com, b.com,/^x/", SplitDirection::bypass);
  std::vector<UrlRule> expected = {{"b.com", UrlKind::suffix, SplitDirection::bypass, true},
                                   {"a.com", UrlKind::exact, SplitDirection::bypass, true},
                                   {"b.com", UrlKind::suffix, SplitDirection::bypass, true},
                                   {"^x", UrlKind::regex, SplitDirection::bypass, true}};
  EXPECT_EQ(rules, expected);
}

}  // namespace
}  // namespace qor::vpn
