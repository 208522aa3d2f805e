// The shell as drawn: sidebar or bottom bar by width, the tab kept across a resize, the
// profile entry following the session, the full-window page, the bottom bar's selection,
// and what the window says of itself.
#include <QtGui/QAccessible>

#include "app_fixture.h"

namespace qor::app::test {
namespace {

// ShellViewTest adds nothing to AppFixture; it only gives these cases their own suite name.
class ShellViewTest : public AppFixture {};

// The widths cross the 600-pixel boundary in both directions and end back at 600, so a layout that
// switches only one way, or keeps stale state after shrinking, fails on a later row.
TEST_F(ShellViewTest, SixHundredPixelsShowTheSidebarAndFiveNinetyNineTheBottomBarWithoutLosingTheTab) {
  signIn();
  haveStoredState();
  startApp();
  // The route is set once before the loop, so every row checks that the same tab survives the
  // resize rather than being reopened.
  app_->router().go("/settings");
  struct Row {
    int width;
    bool sidebar;
  };
  for (const Row& row : {Row{600, true}, Row{599, false}, Row{1100, true}, Row{420, false}, Row{600, true}}) {
    resize(row.width);
    // At any width exactly one navigation exists: the row's flag must match the sidebar, and its
    // negation must match the bottom bar.
    EXPECT_EQ(find("sidebar") != nullptr, row.sidebar) << row.width;
    EXPECT_EQ(find("bottomNav") != nullptr, !row.sidebar) << row.width;
    // The current tab is compared by the class name of its view.
    EXPECT_EQ(currentTab(), "SettingsView") << row.width;
    EXPECT_EQ(app_->router().location(), "/settings");
  }
}

TEST_F(ShellViewTest, SigningOutOnTheProfileLandsOnHomeAndRemovesTheProfileFromBothNavigations) {
  signIn();
  haveStoredState();
  startApp();
  // The session starts on the profile tab, so signing out must also move the router off a path
  // that no longer has an entry.
  app_->router().go("/profile");
  resize(1100);
  EXPECT_EQ(currentTab(), "ProfileView");
  // Only the navigation shown at the current width can be found, so each one's labels are read
  // after resizing to a width that shows it.
  EXPECT_EQ(navLabels("sidebar"), QStringList({"Главная", "Профиль", "Настройки"}));
  resize(420);
  EXPECT_EQ(navLabels("bottomNav"), QStringList({"Главная", "Профиль", "Настройки"}));

  // waitFor blocks until the sign-out task finishes; the assertion prints the error text instead
  // of letting a failed sign-out surface as label mismatches.
  Status out = async::waitFor(app_->wiring().signOut());
  ASSERT_TRUE(out) << out.error().to_string();
  // The router reaches the root asynchronously after sign-out, so the test waits for it and then
  // spins briefly before reading the tab and labels.
  ASSERT_TRUE(waitUntil([&] { return app_->router().location() == "/"; }));
  spin(50);
  EXPECT_EQ(currentTab(), "HomeView");
  EXPECT_EQ(navLabels("bottomNav"), QStringList({"Главная", "Настройки"}));
  // The sidebar is checked after the bottom bar to show that the change holds for a navigation
  // rebuilt after sign-out.
  resize(1100);
  EXPECT_EQ(navLabels("sidebar"), QStringList({"Главная", "Настройки"}));
}

// No sign-in here: the settings entry and the split-tunnel page are reached without a session, at
// a wide and a narrow width.
TEST_F(ShellViewTest, TheSplitTunnelPageHasNoNavigationAndPopsBackToSettings) {
  startApp();
  for (int width : {1100, 420}) {
    resize(width);
    app_->router().go("/settings");
    // push stacks the split-tunnel page on top of settings, which is what lets pop return to the
    // settings tab.
    app_->router().push("/settings/split-tunnel");
    spin(50);
    EXPECT_TRUE(find("SplitTunnelView")) << width;
    // While the page is open, neither navigation exists at either width.
    EXPECT_FALSE(find("sidebar")) << width;
    EXPECT_FALSE(find("bottomNav")) << width;
    app_->router().pop();
    spin(50);
    EXPECT_EQ(currentTab(), "SettingsView") << width;
  }
}

TEST_F(ShellViewTest, TheBottomBarSelectsHomeAtTheRootAndEachTabAtItsPath) {
  signIn();
  haveStoredState();
  startApp();
  resize(420);
  struct Row {
    const char* path;
    const char* selected;
  };
  // Each row pairs a path with the label the bottom bar must mark selected; the root selects the
  // first entry.
  for (const Row& row : {Row{"/", "Главная"}, Row{"/profile", "Профиль"}, Row{"/settings", "Настройки"}}) {
    app_->router().go(QString::fromUtf8(row.path));
    spin(50);
    EXPECT_EQ(selectedNav("bottomNav"), QString::fromUtf8(row.selected)) << row.path;
  }
  // The sidebar is checked only at the root, after switching to a wide window.
  resize(1100);
  app_->router().go("/");
  spin(50);
  EXPECT_EQ(selectedNav("sidebar"), "Главная");
}

TEST_F(ShellViewTest, TheWindowIsTitledAndItsControlsAreNamedByTheirTexts) {
  startApp();
  resize(1100);
  EXPECT_EQ(window()->title(), "QOR VPN");
  EXPECT_TRUE(window()->isVisible());
  EXPECT_DOUBLE_EQ(window()->opacity(), 1.0);

  // Every control the accessibility bridge announces: name and role.
  QStringList announced;
  // The walker is a std::function because the lambda calls itself for each child.
  std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
    // An invisible node is skipped together with its whole subtree, so controls that are not shown
    // are never announced.
    if (!node || node->state().invisible) return;
    const auto role = node->role();
    // Only buttons and page tabs are collected, each as role:name, e.g. "tab:" followed by the
    // tab's label.
    if (role == QAccessible::Button || role == QAccessible::PageTab) {
      announced << QStringLiteral("%1:%2").arg(role == QAccessible::Button ? "button" : "tab",
                                               node->text(QAccessible::Name));
    }
    for (int i = 0; i < node->childCount(); ++i) walk(node->child(i));
  };
  walk(QAccessible::queryAccessibleInterface(window()));
  EXPECT_TRUE(announced.contains("tab:Главная")) << announced.join(", ").toStdString();
  EXPECT_TRUE(announced.contains("tab:Настройки")) << announced.join(", ").toStdString();
  EXPECT_TRUE(announced.contains("button:Выход")) << announced.join(", ").toStdString();
  // An empty accessible name leaves an entry ending in a colon, which this loop rejects.
  for (const QString& entry : announced) {
    EXPECT_FALSE(entry.endsWith(':')) << "an unnamed control: " << announced.join(", ").toStdString();
  }
}

TEST_F(ShellViewTest, TheQuitButtonEndsTheApp) {
  startApp();
  // quit is invoked by name on the window's actions object through the meta-object system, the
  // same slot the button reaches; the fixture's exit counter must then reach exactly 1.
  QMetaObject::invokeMethod(window()->property("actions").value<QObject*>(), "quit");
  EXPECT_TRUE(waitUntil([&] { return exits_ == 1; }));
}

}  // namespace
}  // namespace qor::app::test
