// The route table and its one redirect, and the navigation entries with their selection,
// as tables.
#include <gtest/gtest.h>

#include "app/router.h"
#include "ui/breakpoints.h"

namespace qor::app {
namespace {

// Only "/profile" without a session is redirected, to "/". Every other location, including the
// nested settings page, passes through unchanged.
TEST(RouterTable, TheRedirectGuardsOnlyTheProfileAndOnlyWithoutASession) {
  struct Row {
    const char* location;
    bool hasSession;
    const char* target;
  };
  for (const Row& row : {Row{"/profile", false, "/"}, Row{"/profile", true, "/profile"}, Row{"/", false, "/"},
                         Row{"/settings", false, "/settings"},
                         Row{"/settings/split-tunnel", false, "/settings/split-tunnel"}}) {
    EXPECT_EQ(redirect(QString::fromUtf8(row.location), row.hasSession), QString::fromUtf8(row.target))
        << row.location << " with session " << row.hasSession;
  }
}

// `matchRoute` gives an empty result for a path it does not know, such as "/nowhere".
TEST(RouterTable, EveryPathHasItsRouteAndOnlyTheSplitTunnelPageIsOutsideTheShell) {
  struct Row {
    const char* path;
    const char* name;
    bool inShell;
  };
  for (const Row& row : {Row{"/", "home", true}, Row{"/profile", "profile", true}, Row{"/settings", "settings", true},
                         Row{"/settings/split-tunnel", "split-tunnel", false}}) {
    auto route = matchRoute(QString::fromUtf8(row.path));
    ASSERT_TRUE(route) << row.path;
    EXPECT_EQ(route->name, QString::fromUtf8(row.name));
    EXPECT_EQ(route->inShell, row.inShell) << row.path;
  }
  EXPECT_FALSE(matchRoute("/nowhere"));
}

// Collects the labels of a nav item list in order, so whole lists can be compared at once.
QStringList labels(const std::vector<NavItem>& items) {
  QStringList out;
  for (const auto& item : items) out << item.label;
  return out;
}

// The profile entry sits between the home and settings entries when signed in, and is simply left
// out when not.
TEST(RouterTable, ProfileIsANavigationEntryOnlyWithASession) {
  EXPECT_EQ(labels(navItems(true)), QStringList({"Главная", "Профиль", "Настройки"}));
  EXPECT_EQ(labels(navItems(false)), QStringList({"Главная", "Настройки"}));
}

// The bottom-bar index counts positions in the current item list. Settings is therefore 2 with a
// session and 1 without. The nested split-tunnel page still selects the settings entry in both
// bars.
TEST(RouterTable, SelectionInTheSidebarAndTheBottomBar) {
  struct Row {
    const char* location;
    bool hasSession;
    const char* sidebar;  // the one selected sidebar entry
    int bottom;
  };
  for (const Row& row : {Row{"/", true, "Главная", 0}, Row{"/", false, "Главная", 0},
                         Row{"/profile", true, "Профиль", 1}, Row{"/settings", true, "Настройки", 2},
                         Row{"/settings", false, "Настройки", 1},
                         Row{"/settings/split-tunnel", true, "Настройки", 2}}) {
    const auto items = navItems(row.hasSession);
    QStringList selected;
    for (const auto& item : items) {
      if (sidebarSelected(item, QString::fromUtf8(row.location))) selected << item.label;
    }
    EXPECT_EQ(selected, QStringList{QString::fromUtf8(row.sidebar)}) << row.location;
    // `bottomBarIndex` searches the same `items` the sidebar loop used, so both bars are checked
    // against one list.
    EXPECT_EQ(bottomBarIndex(items, QString::fromUtf8(row.location)), row.bottom) << row.location;
  }
}

// 600 px is the first wide width. Compact screens get 16/12/16/16 padding, and wide ones 28 on
// every side.
TEST(RouterTable, SixHundredPixelsIsWideAndFiveNinetyNineCompact) {
  EXPECT_FALSE(ui::isCompact(600));
  EXPECT_TRUE(ui::isCompact(599));
  EXPECT_EQ(ui::screenPadding(599), QMarginsF(16, 12, 16, 16));
  EXPECT_EQ(ui::screenPadding(600), QMarginsF(28, 28, 28, 28));
}

// `go` replaces the location and `push` stacks a page on it. After returning to a tab with `go`,
// nothing is left to pop. An unknown path is ignored and the location stays where it was.
TEST(Router, TabsReplaceTheLocationAndThePushedPagePopsBack) {
  Router router(true);
  router.go("/settings");
  router.push("/settings/split-tunnel");
  EXPECT_FALSE(router.inShell());
  EXPECT_TRUE(router.canPop());
  router.pop();
  EXPECT_EQ(router.location(), "/settings");
  router.go("/profile");
  EXPECT_FALSE(router.canPop());
  router.go("/unknown");
  EXPECT_EQ(router.location(), "/profile");
}

// Losing the session while on the profile moves to "/" with exactly one `changed` signal. Later
// attempts to reach the profile are redirected to "/" as well.
TEST(Router, LosingTheSessionOnTheProfileLandsOnHome) {
  Router router(true);
  router.go("/profile");
  int changes = 0;
  QObject::connect(&router, &Router::changed, [&changes] { ++changes; });
  router.setHasSession(false);
  EXPECT_EQ(router.location(), "/");
  EXPECT_EQ(changes, 1);
  router.go("/profile");
  EXPECT_EQ(router.location(), "/");
}

}  // namespace
}  // namespace qor::app
