// Where the window is: the route table, its one redirect, and the navigation entries of
// the sidebar and the bottom bar with their selection. Tabs replace the location ("go");
// the split-tunnel page is pushed over the shell and pops back to where it came from.
//
// The redirect runs on every change of the session: without a stored session nothing
// under "/profile" can be shown, and the user lands on "/".
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>
#include <QtQml/QQmlListProperty>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace qor::app {

struct Route {
  QString path;
  QString name;
  bool inShell;
};

// "/" home, "/profile" profile, "/settings" settings (in the shell), and
// "/settings/split-tunnel" split-tunnel (full window).
const std::vector<Route>& routeTable();
// The route of exactly this location; nothing for an unknown one.
std::optional<Route> matchRoute(const QString& location);
// Without a session, a location under "/profile" goes to "/"; every other stays.
QString redirect(const QString& location, bool hasSession);

struct NavItem {
  QString path;
  QString label;
  QString icon;  // the name of the glyph (Icons.<name> in the views)
};
// "Главная", "Профиль" (only with a session), "Настройки".
std::vector<NavItem> navItems(bool hasSession);
// Sidebar: "/" is selected only at "/", the others when the location starts with their path.
bool sidebarSelected(const NavItem& item, const QString& location);
// Bottom bar: the first entry other than "/" whose path prefixes the location, else 0.
int bottomBarIndex(const std::vector<NavItem>& items, const QString& location);

class Router;

// One navigation entry as the views draw it; tapping it goes to its path.
class NavEntry : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the router")
  Q_PROPERTY(QString path MEMBER path_ CONSTANT)
  Q_PROPERTY(QString label MEMBER label_ CONSTANT)
  Q_PROPERTY(QString icon MEMBER icon_ CONSTANT)
  // Selected in the sidebar, selected in the bottom bar.
  Q_PROPERTY(bool selected MEMBER selected_ NOTIFY selectionChanged)
  Q_PROPERTY(bool bottomSelected MEMBER bottomSelected_ NOTIFY selectionChanged)
 public:
  NavEntry(const NavItem& item, Router& router);
  Q_INVOKABLE void open();
  void select(bool selected, bool bottomSelected);

 Q_SIGNALS:
  void selectionChanged();

 private:
  QString path_, label_, icon_;
  bool selected_ = false;
  bool bottomSelected_ = false;
  Router& router_;
};

class Router : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the app's router is made by the app")
  Q_PROPERTY(QString location READ location NOTIFY changed)
  Q_PROPERTY(QString routeName READ routeName NOTIFY changed)
  Q_PROPERTY(bool inShell READ inShell NOTIFY changed)
  Q_PROPERTY(bool canPop READ canPop NOTIFY changed)
  // The navigation entries (NavEntry) for the current session; made anew only when the
  // session comes or goes, so the views keep their rows while the location changes.
  Q_PROPERTY(QQmlListProperty<qor::app::NavEntry> entries READ entries NOTIFY entriesChanged)
  Q_PROPERTY(int bottomIndex READ bottomIndex NOTIFY changed)
 public:
  explicit Router(bool hasSession, QObject* parent = nullptr);

  QString location() const { return stack_.back(); }
  QString routeName() const;
  bool inShell() const;
  bool canPop() const { return stack_.size() > 1; }
  QQmlListProperty<NavEntry> entries() { return {this, &entries_}; }
  const QList<NavEntry*>& entryList() const { return entries_; }
  int bottomIndex() const;
  bool hasSession() const { return hasSession_; }

  // Replaces the whole location (a tab change). An unknown path is ignored.
  Q_INVOKABLE void go(const QString& path);
  // Puts a page over the current one (the split-tunnel page over settings).
  Q_INVOKABLE void push(const QString& path);
  Q_INVOKABLE void pop();
  // The session snapshot changed: the entries follow it and the redirect runs again.
  void setHasSession(bool hasSession);

 Q_SIGNALS:
  void changed();
  void entriesChanged();

 private:
  void settle();

  void rebuildEntries();
  void selectEntries();

  bool hasSession_;
  QStringList stack_{QStringLiteral("/")};
  QList<NavEntry*> entries_;
};

}  // namespace qor::app
