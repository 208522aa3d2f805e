// The edits the split-tunnel screen makes to its rule lists. Each takes the stored list
// and returns the list to hand to the VPN controller's setter, with the text the screen
// shows; the screen itself only binds. Both directions live in one list, so every edit
// sees (and may move) the other direction's rules.
#pragma once

#include <QtCore/QString>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/vpn/installed_apps.h"
#include "core/vpn/split_types.h"

namespace qor::settings {

using vpn::AppRule;
using vpn::InstalledApp;
using vpn::SplitDirection;
using vpn::UrlRule;

// ---- Applications ----

// The rows of one direction's card: its rules in stored order, our own programs left out.
std::vector<AppRule> appRulesShown(const std::vector<AppRule>& rules, SplitDirection direction);

// The list without `entry` (its first equal rule); the rest keeps its order.
std::vector<AppRule> withoutAppRule(const std::vector<AppRule>& rules, const AppRule& entry);

// The ids the picker starts with: `direction`'s rules that name an installed application.
std::set<std::string> pickerPreselection(const std::vector<AppRule>& rules, SplitDirection direction,
                                         const std::vector<InstalledApp>& installed);

// The picker's selection applied to `direction`. Kept: the other direction's rules whose
// application was not chosen (choosing one for `direction` takes it from the other side)
// and `direction`'s rules for programs not in the installed list (typed in by hand).
// Appended, in installed order: an enabled rule for each chosen application. Rules for
// our own programs are dropped.
std::vector<AppRule> mergePickerSelection(const std::vector<AppRule>& rules, SplitDirection direction,
                                          const std::vector<InstalledApp>& installed,
                                          const std::set<std::string>& selected);

// The picker's list for a search text: applications whose lower-case label or id holds
// the trimmed, lower-case text, in the given order; a blank search keeps all.
std::vector<InstalledApp> filterPickerApps(const std::vector<InstalledApp>& installed, std::string_view search);

// What the manual dialog returns for the typed text: none while it is blank (the dialog
// stays open), else the trimmed text with ".exe" appended unless it ends so already.
std::optional<std::string> manualExeName(std::string_view typed);

struct AppEdit {
  std::optional<std::vector<AppRule>> rules;  // none: nothing is stored
  QString snack;                              // shown when not empty
};

// A name from the manual dialog added to `direction`: lower-cased, moved from wherever
// it was; our own programs are refused with a snack bar.
AppEdit addManualApp(const std::vector<AppRule>& rules, SplitDirection direction, std::string_view name);

// ---- Domains ----

// The list without `entry` (its first equal rule).
std::vector<UrlRule> withoutUrlRule(const std::vector<UrlRule>& rules, const UrlRule& entry);

struct DomainEdit {
  std::optional<std::vector<UrlRule>> rules;  // none: nothing is stored, `error` says why
  QString error;                              // the text under the field
};

// The single field's text as one rule of `direction`. The field takes exactly one
// domain: a pasted list is refused here, only the bulk dialog splits lists.
DomainEdit addDomain(const std::vector<UrlRule>& rules, SplitDirection direction, std::string_view text);

struct BulkDomainEdit {
  std::vector<UrlRule> rules;
  int added = 0;
  int skipped = 0;  // pieces that did not parse or were there already
  QString snack;
};

// The bulk dialog's text added to `direction` in one store; none when it is blank.
std::optional<BulkDomainEdit> addDomainList(const std::vector<UrlRule>& rules, SplitDirection direction,
                                            std::string_view text);

}  // namespace qor::settings
