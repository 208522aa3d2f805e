/*
 * Keeps the window's location as a stack of paths whose last element is the current one: `go`
 * replaces the stack, `push` appends, `pop` removes the top but never the last element. Each of
 * these ends in `settle`, which applies the session redirect, recomputes the sidebar and
 * bottom-bar selection and emits `changed`. The `NavEntry` objects are made anew only when the
 * session flag flips. Between rebuilds, `selectEntries` re-marks them by pairing `entries_[i]`
 * with `navItems(hasSession_)[i]` by index.
 */
#include "app/router.h"


namespace qor::app {

// The function-local static is built once on the first call, so the returned reference stays valid
// for the whole run.
const std::vector<Route>& routeTable() {
  static const std::vector<Route> table{
      {QStringLiteral("/"), QStringLiteral("home"), true},
      {QStringLiteral("/profile"), QStringLiteral("profile"), true},
      {QStringLiteral("/settings"), QStringLiteral("settings"), true},
      {QStringLiteral("/settings/split-tunnel"), QStringLiteral("split-tunnel"), false},
  };
  return table;
}

// Matching is an exact string compare, so "/settings/" or "/profile/x" gives nothing, and `go` and
// `push` then ignore them.
std::optional<Route> matchRoute(const QString& location) {
  for (const Route& route : routeTable()) {
    if (route.path == location) return route;
  }
  return std::nullopt;
}

QString redirect(const QString& location, bool hasSession) {
  // This is a prefix test, so any location starting with "/profile" goes to "/" without a session.
  // With a session every location is returned unchanged.
  if (!hasSession && location.startsWith(QStringLiteral("/profile"))) return QStringLiteral("/");
  return location;
}

// The order is the index order used by `selectEntries` and `bottomBarIndex`: with a session home
// 0, profile 1, settings 2; without one, home 0, settings 1.
std::vector<NavItem> navItems(bool hasSession) {
  std::vector<NavItem> items{{QStringLiteral("/"), QStringLiteral("Главная"), QStringLiteral("home")}};
  if (hasSession) items.push_back({QStringLiteral("/profile"), QStringLiteral("Профиль"), QStringLiteral("qrCode")});
  items.push_back({QStringLiteral("/settings"), QStringLiteral("Настройки"), QStringLiteral("settings")});
  return items;
}

bool sidebarSelected(const NavItem& item, const QString& location) {
  // "/" prefixes every location, so it is compared exactly; otherwise home would always be
  // selected.
  if (item.path == QStringLiteral("/")) return location == item.path;
  return location.startsWith(item.path);
}

int bottomBarIndex(const std::vector<NavItem>& items, const QString& location) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    // "/" is skipped for the same reason. At "/settings/split-tunnel" with a session, index 0 is
    // skipped, "/profile" fails and "/settings" matches, giving 2. At "/" nothing matches and 0
    // (home) is returned.
    if (items[i].path != QStringLiteral("/") && location.startsWith(items[i].path)) return static_cast<int>(i);
  }
  return 0;
}

// `stack_` already holds "/" from its initializer, so `location()` is valid when `rebuildEntries`
// selects.
Router::Router(bool hasSession, QObject* parent) : QObject(parent), hasSession_(hasSession) { rebuildEntries(); }

QString Router::routeName() const {
  auto route = matchRoute(location());
  return route ? route->name : QString();
}

bool Router::inShell() const {
  auto route = matchRoute(location());
  return route && route->inShell;
}

NavEntry::NavEntry(const NavItem& item, Router& router)
    : QObject(&router), path_(item.path), label_(item.label), icon_(item.icon), router_(router) {}

// Uses `go`, not `push`, so tapping a tab clears any pushed page and `canPop` becomes false.
void NavEntry::open() { router_.go(path_); }

void NavEntry::select(bool selected, bool bottomSelected) {
  // Emits only on a real change, so a settle that leaves an entry's marks as they were notifies no
  // view.
  if (selected == selected_ && bottomSelected == bottomSelected_) return;
  selected_ = selected;
  bottomSelected_ = bottomSelected;
  Q_EMIT selectionChanged();
}

// Views may still hold the old entries while they rebuild: those go on the next turn.
void Router::rebuildEntries() {
  for (NavEntry* old : entries_) old->deleteLater();
  entries_.clear();
  // Each entry is parented to the router, so the router's destruction also frees it.
  for (const NavItem& item : navItems(hasSession_)) entries_.append(new NavEntry(item, *this));
  selectEntries();
  Q_EMIT entriesChanged();
}

void Router::selectEntries() {
  const auto items = navItems(hasSession_);
  const int bottom = bottomBarIndex(items, location());
  // `entries_` and `items` both come from the current `hasSession_`; bounding by both keeps the
  // index pairing within range.
  for (qsizetype i = 0; i < entries_.size() && i < static_cast<qsizetype>(items.size()); ++i) {
    entries_[i]->select(sidebarSelected(items[static_cast<std::size_t>(i)], location()), i == bottom);
  }
}

int Router::bottomIndex() const { return bottomBarIndex(navItems(hasSession_), location()); }

void Router::go(const QString& path) {
  // An unknown path leaves the stack unchanged and emits nothing.
  if (!matchRoute(path)) return;
  stack_ = QStringList{path};
  settle();
}

void Router::push(const QString& path) {
  if (!matchRoute(path)) return;
  stack_.append(path);
  settle();
}

void Router::pop() {
  // At least one element stays, because `location()` reads `stack_.back()`.
  if (stack_.size() < 2) return;
  stack_.removeLast();
  settle();
}

void Router::setHasSession(bool hasSession) {
  if (hasSession == hasSession_) return;
  hasSession_ = hasSession;
  // The entries are rebuilt before `settle`, so the selection it computes lands on entries for the
  // new session. For example, losing the session at "/profile" leaves the stack {"/"} with home
  // selected.
  rebuildEntries();
  settle();
}

// Runs the redirect over the location and tells the views; a redirected location
// replaces the whole stack, as "go" would.
void Router::settle() {
  const QString target = redirect(location(), hasSession_);
  // Example: stack {"/", "/profile"} without a session redirects to "/", and the stack becomes
  // just {"/"}, so `canPop` turns false.
  if (target != location()) stack_ = QStringList{target};
  selectEntries();
  Q_EMIT changed();
}

}  // namespace qor::app
