/*
 * Builds the rule lists the split-tunnel screen stores: each function copies the stored list,
 * applies one edit and returns the copy, leaving its input untouched. Application edits pick rules
 * by direction and drop programs that vpn::isQorOwnApp flags. Domain edits parse text with the vpn
 * domain parser, then placeUrlRule keeps one rule per pattern and kind across both directions.
 * Because a duplicate is only a rule with the same pattern, kind and direction, adding a domain
 * that sits in the other direction moves it instead of refusing it.
 */
#include "features/settings/logic/split_edits.h"

#include <algorithm>

#include "core/vpn/domain_rules.h"
#include "core/vpn/text_util.h"

namespace qor::settings {
namespace {

// Exact, case-sensitive id comparison: a rule id that differs from the installed id only in case
// counts as not installed.
bool isInstalled(const std::vector<InstalledApp>& installed, const std::string& id) {
  return std::any_of(installed.begin(), installed.end(), [&](const InstalledApp& app) { return app.id == id; });
}

bool endsWithExe(std::string_view text) {
  // Only the last four characters are lower-cased and compared, so "Tool.EXE" passes and "tool.ex"
  // fails; the size check keeps substr from starting before the text.
  return text.size() >= 4 && vpn::lowered(text.substr(text.size() - 4)) == ".exe";
}

// A URL rule names the same thing as another when pattern and kind agree; the
// direction only says where that thing goes.
bool sameTarget(const UrlRule& a, const UrlRule& b) { return a.pattern == b.pattern && a.kind == b.kind; }

// True only when the same target already goes the same way; the same target in the other direction
// returns false, so the caller moves it rather than refusing it.
bool isThere(const std::vector<UrlRule>& rules, const UrlRule& rule) {
  return std::any_of(rules.begin(), rules.end(),
                     [&](const UrlRule& r) { return sameTarget(r, rule) && r.direction == rule.direction; });
}

// Moves `rule` to the end of the list, dropping whatever rule had the same target.
void placeUrlRule(std::vector<UrlRule>& rules, UrlRule rule) {
  // Every rule with the same target goes, not just the first. Example: [a.ru suffix bypass, b.ru
  // exact vpn] placed with a.ru suffix vpn becomes [b.ru exact vpn, a.ru suffix vpn].
  std::erase_if(rules, [&](const UrlRule& r) { return sameTarget(r, rule); });
  rules.push_back(std::move(rule));
}

template <class Rule>
std::vector<Rule> without(const std::vector<Rule>& rules, const Rule& entry) {
  std::vector<Rule> result = rules;
  // Only the first rule equal under the type's operator== is erased, so of two identical rules one
  // survives.
  if (auto it = std::find(result.begin(), result.end(), entry); it != result.end()) result.erase(it);
  return result;
}

}  // namespace

// The result's positions are the row numbers removeApp later indexes, so its order must match the
// rows built from it.
std::vector<AppRule> appRulesShown(const std::vector<AppRule>& rules, SplitDirection direction) {
  std::vector<AppRule> shown;
  for (const AppRule& rule : rules) {
    if (rule.direction == direction && !vpn::isQorOwnApp(rule.id)) shown.push_back(rule);
  }
  return shown;
}

std::vector<AppRule> withoutAppRule(const std::vector<AppRule>& rules, const AppRule& entry) {
  return without(rules, entry);
}

std::set<std::string> pickerPreselection(const std::vector<AppRule>& rules, SplitDirection direction,
                                         const std::vector<InstalledApp>& installed) {
  std::set<std::string> ids;
  for (const AppRule& rule : rules) {
    // Hand-typed rules for programs missing from the installed list are never preselected;
    // mergePickerSelection keeps them untouched.
    if (rule.direction == direction && isInstalled(installed, rule.id)) ids.insert(rule.id);
  }
  return ids;
}

std::vector<AppRule> mergePickerSelection(const std::vector<AppRule>& rules, SplitDirection direction,
                                          const std::vector<InstalledApp>& installed,
                                          const std::set<std::string>& selected) {
  std::vector<AppRule> merged;
  for (const AppRule& rule : rules) {
    if (vpn::isQorOwnApp(rule.id)) continue;
    // Same direction: installed apps are dropped here and re-added below only if still ticked, so
    // unticking removes them. Other direction: dropped only if ticked now. Example for bypass with
    // chrome ticked: "chrome" vpn and "chrome" bypass both go, a typed "tool.exe" bypass stays,
    // and one chrome bypass rule is appended.
    const bool keep = rule.direction == direction ? !isInstalled(installed, rule.id) : !selected.contains(rule.id);
    if (keep) merged.push_back(rule);
  }
  for (const InstalledApp& app : installed) {
    // Each chosen rule is rebuilt from the installed entry, so a re-selected application gets its
    // installed label and the rule lands after the kept rules.
    if (selected.contains(app.id)) merged.push_back(AppRule{app.id, app.label, direction, true});
  }
  return merged;
}

std::vector<InstalledApp> filterPickerApps(const std::vector<InstalledApp>& installed, std::string_view search) {
  // Example: search "  Brow " becomes "brow" and matches label "Browser" or id "browser.exe"; a
  // search of spaces keeps the whole list.
  const std::string needle = vpn::lowered(vpn::trimmed(search));
  if (needle.empty()) return installed;
  std::vector<InstalledApp> found;
  for (const InstalledApp& app : installed) {
    if (vpn::lowered(app.label).find(needle) != std::string::npos ||
        vpn::lowered(app.id).find(needle) != std::string::npos) {
      found.push_back(app);
    }
  }
  return found;
}

std::optional<std::string> manualExeName(std::string_view typed) {
  std::string name = vpn::trimmed(typed);
  if (name.empty()) return std::nullopt;
  // "tool" becomes "tool.exe" and "Tool.EXE" stays as typed; addManualApp lower-cases it
  // afterwards.
  if (!endsWithExe(name)) name += ".exe";
  return name;
}

AppEdit addManualApp(const std::vector<AppRule>& rules, SplitDirection direction, std::string_view name) {
  // Lower-cased before the own-app check and the duplicate match, so "Tool.EXE" and "tool.exe" are
  // one program; the label is set to this same id.
  const std::string id = vpn::lowered(vpn::trimmed(name));
  if (vpn::isQorOwnApp(id)) {
    return {std::nullopt, QStringLiteral("QOR нельзя добавить в раздельное туннелирование.")};
  }
  std::vector<AppRule> result = rules;
  // Removes the id from either direction, so the append moves an existing rule to the end and into
  // `direction`.
  std::erase_if(result, [&](const AppRule& rule) { return rule.id == id; });
  result.push_back(AppRule{id, id, direction, true});
  return {std::move(result), {}};
}

std::vector<UrlRule> withoutUrlRule(const std::vector<UrlRule>& rules, const UrlRule& entry) {
  return without(rules, entry);
}

DomainEdit addDomain(const std::vector<UrlRule>& rules, SplitDirection direction, std::string_view text) {
  std::optional<UrlRule> rule = vpn::parseDomainRule(text, direction);
  // The host parser lets a list separator through ("a.ru,b.ru" reads as one host); no
  // host holds one, so such an entry is a list, which only the bulk dialog splits. A
  // regular expression may hold a comma ("{1,3}") and stays.
  if (rule && rule->kind != vpn::UrlKind::regex && rule->pattern.find_first_of(",;") != std::string::npos) {
    rule.reset();
  }
  // A parse failure and a refused list get the same message.
  if (!rule) return {std::nullopt, QStringLiteral("Введите домен, например site.ru")};
  // Only a same-direction duplicate is refused; the same target in the other direction falls
  // through and is moved.
  if (isThere(rules, *rule)) return {std::nullopt, QStringLiteral("Уже добавлено")};
  std::vector<UrlRule> result = rules;
  placeUrlRule(result, std::move(*rule));
  return {std::move(result), {}};
}

std::optional<BulkDomainEdit> addDomainList(const std::vector<UrlRule>& rules, SplitDirection direction,
                                            std::string_view text) {
  if (vpn::trimmed(text).empty()) return std::nullopt;
  BulkDomainEdit edit{rules, 0, 0, {}};
  for (UrlRule& rule : vpn::parseDomainList(text, direction)) {
    // edit.rules grows as pieces are placed, so a piece repeated inside the pasted text is skipped
    // too.
    if (isThere(edit.rules, rule)) continue;
    placeUrlRule(edit.rules, std::move(rule));
    ++edit.added;
  }
  // Clamped at zero in case the parser yields more rules than countDomainTokens counts. Example:
  // "a.ru, a.ru, x" is three tokens; if "x" does not parse, added is 1 and skipped is 2.
  edit.skipped = std::max(0, vpn::countDomainTokens(text) - edit.added);
  edit.snack = edit.skipped < 1
                   ? QStringLiteral("Добавлено: %1").arg(edit.added)
                   : QStringLiteral("Добавлено: %1, пропущено (дубли/невалидные): %2").arg(edit.added).arg(edit.skipped);
  return edit;
}

}  // namespace qor::settings
