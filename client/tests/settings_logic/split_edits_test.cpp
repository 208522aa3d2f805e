/*
 * Tests the pure edit functions behind the split-tunnel page: adding one domain, adding a pasted
 * list, removing a rule, merging an app-picker selection and adding a typed program name. Each
 * function takes the stored rules and returns the whole new list, or nothing, with an error or
 * notice text. Tests compare the full vector, so the order of kept, moved and appended entries is
 * part of the expected result.
 */
#include <gtest/gtest.h>

#include "features/settings/logic/split_edits.h"
#include "support/split_rule_printers.h"

namespace qor::settings {
namespace {

constexpr auto bypass = SplitDirection::bypass;
constexpr auto vpn = SplitDirection::vpn;
using vpn::UrlKind;

// Both helpers build an enabled rule. Only the pattern kind differs.
UrlRule suffix(const char* pattern, SplitDirection d) { return {pattern, UrlKind::suffix, d, true}; }
UrlRule exact(const char* pattern, SplitDirection d) { return {pattern, UrlKind::exact, d, true}; }

// ---- Single domain field ----

struct DomainCase {
  const char* name;
  std::vector<UrlRule> stored;
  SplitDirection direction;
  const char* input;
  std::optional<std::vector<UrlRule>> expected;
  const char* error;
};

class AddDomain : public testing::TestWithParam<DomainCase> {};

TEST_P(AddDomain, StoresOrExplains) {
  const DomainCase& c = GetParam();
  const DomainEdit edit = addDomain(c.stored, c.direction, c.input);
  EXPECT_EQ(edit.rules, c.expected);
  EXPECT_EQ(edit.error, QString::fromUtf8(c.error));
}

// One suffix rule on the bypass side and one exact rule on the vpn side. The table shows that
// pattern plus kind decides what counts as a repeat. The same suffix in the other direction is
// removed and appended; a suffix and an exact rule for one host coexist.
const std::vector<UrlRule> kStored = {suffix("site.ru", bypass), exact("mail.example.org", vpn)};

INSTANTIATE_TEST_SUITE_P(
    Table, AddDomain,
    testing::Values(
        DomainCase{"NewSuffixAppended", kStored, bypass, "news.org",
                   std::vector{kStored[0], kStored[1], suffix("news.org", bypass)}, ""},
        DomainCase{"PastedLinkGivesItsHost", {}, vpn, " https://www.Example.com/path?q=1 ",
                   std::vector{suffix("example.com", vpn)}, ""},
        DomainCase{"SameSuffixTwiceSameDirection", kStored, bypass, "site.ru", std::nullopt, "Уже добавлено"},
        DomainCase{"SameSuffixOtherDirectionMovesIt", kStored, vpn, "site.ru",
                   std::vector{kStored[1], suffix("site.ru", vpn)}, ""},
        DomainCase{"SuffixBesideExactOfOneHostKeepsBoth", kStored, vpn, "mail.example.org",
                   std::vector{kStored[0], kStored[1], suffix("mail.example.org", vpn)}, ""},
        DomainCase{"ExactBesideSuffixKeepsBoth", kStored, bypass, "=site.ru",
                   std::vector{kStored[0], kStored[1], exact("site.ru", bypass)}, ""},
        DomainCase{"CommaPairRefused", kStored, bypass, "a.ru, b.ru", std::nullopt,
                   "Введите домен, например site.ru"},
        DomainCase{"CommaPairWithoutSpaceRefused", kStored, bypass, "a.ru,b.ru", std::nullopt,
                   "Введите домен, например site.ru"},
        DomainCase{"SemicolonPairRefused", kStored, bypass, "=a.ru;b.ru", std::nullopt,
                   "Введите домен, например site.ru"},
        DomainCase{"RegexWithACommaStays", {}, vpn, "/^cdn[0-9]{1,3}\\.example\\.org$/",
                   std::vector<UrlRule>{{"^cdn[0-9]{1,3}\\.example\\.org$", UrlKind::regex, vpn, true}}, ""},
        DomainCase{"NotADomain", kStored, bypass, "localhost", std::nullopt, "Введите домен, например site.ru"},
        DomainCase{"Blank", kStored, bypass, "   ", std::nullopt, "Введите домен, например site.ru"}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- Bulk dialog ----

TEST(AddDomainList, FourLinesWithOneInvalidAndOneRepeatAddTwoAndReportTwoSkipped) {
  // one.ru is added, "not a domain" is invalid, site.ru repeats a stored bypass suffix, and
  // =two.org adds an exact rule. That gives 2 added and 2 skipped, with both new rules appended in
  // input order.
  const std::optional<BulkDomainEdit> edit =
      addDomainList(kStored, bypass, "one.ru\nnot a domain\nsite.ru\n=two.org\n");
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->added, 2);
  EXPECT_EQ(edit->skipped, 2);
  EXPECT_EQ(edit->snack, QStringLiteral("Добавлено: 2, пропущено (дубли/невалидные): 2"));
  EXPECT_EQ(edit->rules,
            (std::vector{kStored[0], kStored[1], suffix("one.ru", bypass), exact("two.org", bypass)}));
}

// The bulk text may also separate entries with semicolons and commas, which the single field
// refuses. The exact vpn rule for mail.example.org moves to bypass. The second b.ru counts as one
// skipped entry.
TEST(AddDomainList, CountsRepeatsWithinTheBatchAndMovesTheOtherDirection) {
  // mail.example.org is exact and on the vpn side: it moves; b.ru comes twice.
  const std::optional<BulkDomainEdit> edit = addDomainList(kStored, bypass, "=mail.example.org; b.ru, b.ru");
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->added, 2);
  EXPECT_EQ(edit->snack, QStringLiteral("Добавлено: 2, пропущено (дубли/невалидные): 1"));
  EXPECT_EQ(edit->rules,
            (std::vector{kStored[0], exact("mail.example.org", bypass), suffix("b.ru", bypass)}));
}

// Empty and blank lines are ignored without counting as skipped, and with no skips the notice
// shows only the added count.
TEST(AddDomainList, NothingSkippedShowsOnlyTheAddedCount) {
  const std::optional<BulkDomainEdit> edit = addDomainList({}, vpn, "a.ru\n\n  \nb.ru");
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->snack, QStringLiteral("Добавлено: 2"));
}

// Blank text returns no edit at all rather than an empty one.
TEST(AddDomainList, BlankTextChangesNothing) { EXPECT_FALSE(addDomainList(kStored, bypass, " \n\t ")); }

// Removal matches the whole rule including direction: the vpn a.ru goes and the bypass a.ru stays.
TEST(RemoveRule, TakesOutThatEntryOnly) {
  const std::vector<UrlRule> rules = {suffix("a.ru", bypass), suffix("a.ru", vpn), suffix("b.ru", bypass)};
  EXPECT_EQ(withoutUrlRule(rules, rules[1]), (std::vector{rules[0], rules[2]}));
  const std::vector<AppRule> apps = {{"a.exe", "A", bypass, true}, {"b.exe", "B", vpn, false}};
  EXPECT_EQ(withoutAppRule(apps, apps[0]), std::vector{apps[1]});
}

// ---- Applications ----

// Installed: chrome, firefox, telegram. Stored: firefox through the tunnel, chrome and a
// hand-typed game around it, and an own program that no screen edit may keep.
class PickerMerge : public testing::Test {
 protected:
  std::vector<InstalledApp> installed = {
      {"chrome.exe", "Chrome", std::nullopt}, {"firefox.exe", "Firefox", std::nullopt},
      {"telegram.exe", "Telegram", std::nullopt}};
  std::vector<AppRule> stored = {{"firefox.exe", "Firefox", vpn, true},
                                 {"chrome.exe", "Chrome", bypass, false},
                                 {"game.exe", "game.exe", bypass, true},
                                 {"sing-box.exe", "sing-box.exe", bypass, true}};
};

// Preselection keeps rules of the asked direction whose program is installed. game.exe and
// sing-box.exe are bypass rules but not installed, so only chrome is preselected for bypass.
TEST_F(PickerMerge, PreselectsInstalledRulesOfTheDirection) {
  EXPECT_EQ(pickerPreselection(stored, bypass, installed), (std::set<std::string>{"chrome.exe"}));
  EXPECT_EQ(pickerPreselection(stored, vpn, installed), (std::set<std::string>{"firefox.exe"}));
}

// For bypass with firefox and telegram ticked: chrome, stored but unticked, is dropped. game.exe,
// not installed, is kept. firefox moves from vpn, and telegram is new. sing-box.exe disappears.
// Kept entries come first, then the ticked ones in installed order.
TEST_F(PickerMerge, MovesFromTheOtherSideDropsUntickedKeepsManualEntries) {
  const auto merged = mergePickerSelection(stored, bypass, installed, {"firefox.exe", "telegram.exe"});
  EXPECT_EQ(merged, (std::vector<AppRule>{{"game.exe", "game.exe", bypass, true},
                                          {"firefox.exe", "Firefox", bypass, true},
                                          {"telegram.exe", "Telegram", bypass, true}}));
}

// Firefox, not ticked, keeps its vpn rule. Chrome's stored disabled rule comes back enabled.
TEST_F(PickerMerge, UnchosenAppsOfTheOtherSideStay) {
  const auto merged = mergePickerSelection(stored, bypass, installed, {"chrome.exe"});
  EXPECT_EQ(merged, (std::vector<AppRule>{{"firefox.exe", "Firefox", vpn, true},
                                          {"game.exe", "game.exe", bypass, true},
                                          {"chrome.exe", "Chrome", bypass, true}}));
}

// The bypass card shows chrome even though it is disabled, but never sing-box.exe.
TEST_F(PickerMerge, CardRowsLeaveOutOwnPrograms) {
  EXPECT_EQ(appRulesShown(stored, bypass), (std::vector{stored[1], stored[2]}));
  EXPECT_EQ(appRulesShown(stored, vpn), std::vector{stored[0]});
}

// The query is trimmed and matched case-insensitively against the label or the id. A blank query
// returns the whole list.
TEST_F(PickerMerge, SearchMatchesLabelOrIdAndBlankShowsAll) {
  EXPECT_EQ(filterPickerApps(installed, "  FIRE "), std::vector{installed[1]});
  EXPECT_EQ(filterPickerApps(installed, "gram.ex"), std::vector{installed[2]});
  EXPECT_EQ(filterPickerApps(installed, "opera"), std::vector<InstalledApp>{});
  EXPECT_EQ(filterPickerApps(installed, " "), installed);
}

struct ExeNameCase {
  const char* typed;
  std::optional<std::string> name;
};

class ManualExeName : public testing::TestWithParam<ExeNameCase> {};

// The extension check ignores case ("Game.EXE" stays), input is trimmed, and a bare "exe" still
// gets ".exe". Blank input gives nothing.
TEST_P(ManualExeName, AppendsTheExtensionOnce) { EXPECT_EQ(manualExeName(GetParam().typed), GetParam().name); }

INSTANTIATE_TEST_SUITE_P(Table, ManualExeName,
                         testing::Values(ExeNameCase{"sing-box", "sing-box.exe"},
                                         ExeNameCase{" chrome.exe ", "chrome.exe"},
                                         ExeNameCase{"Game.EXE", "Game.EXE"},
                                         ExeNameCase{"exe", "exe.exe"}, ExeNameCase{"   ", std::nullopt},
                                         ExeNameCase{"", std::nullopt}));

// The own-program check runs on the name after ".exe" was appended and ignores case. value() is
// used because every typed name here is non-blank.
TEST(ManualApp, OwnProgramRefusedAfterTheExtensionIsAppended) {
  const std::vector<AppRule> stored = {{"game.exe", "game.exe", bypass, true}};
  for (const char* typed : {"sing-box", "SING-BOX", "qor_client"}) {
    const AppEdit edit = addManualApp(stored, vpn, manualExeName(typed).value());
    EXPECT_FALSE(edit.rules) << typed;
    EXPECT_EQ(edit.snack, QStringLiteral("QOR нельзя добавить в раздельное туннелирование.")) << typed;
  }
}

// The stored vpn rule for game.exe is replaced by a lowercase bypass rule whose label is the name
// itself, appended after chrome, with no notice.
TEST(ManualApp, LowerCasesAndMovesTheNameToTheDirection) {
  const std::vector<AppRule> stored = {{"game.exe", "Game", vpn, true}, {"chrome.exe", "Chrome", bypass, true}};
  const AppEdit edit = addManualApp(stored, bypass, manualExeName(" Game.EXE ").value());
  EXPECT_TRUE(edit.snack.isEmpty());
  EXPECT_EQ(edit.rules, (std::vector<AppRule>{{"chrome.exe", "Chrome", bypass, true},
                                              {"game.exe", "game.exe", bypass, true}}));
}

}  // namespace
}  // namespace qor::settings
