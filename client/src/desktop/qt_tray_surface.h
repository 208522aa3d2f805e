// The tray over QSystemTrayIcon: a StatusNotifierItem on the session bus where the
// desktop has a watcher, the older embedded icon otherwise, the notification area on
// Windows. Its menu is a QMenu, so the app must run a QApplication; under a plain
// QGuiApplication there is no tray.
#pragma once

#include <QtWidgets/QMenu>
#include <QtWidgets/QSystemTrayIcon>

#include <memory>
#include <vector>

#include "desktop/tray_surface.h"

namespace qor::desktop {

class QtTraySurface : public TraySurface {
 public:
  QtTraySurface();
  ~QtTraySurface() override;

  std::optional<QString> create(const QString& iconFile) override;
  void setTooltip(const QString& text) override;
  void setEventHandler(std::function<void(TrayEvent)> handler) override;
  ItemId addItem(const QString& text, bool enabled, std::function<void()> onClick) override;
  void addSeparator() override;
  void setItem(ItemId item, const QString& text, bool enabled) override;
  bool setContextMenu() override;
  void popUpContextMenu() override;
  void destroy() override;

 private:
  std::unique_ptr<QMenu> menu_;  // made with the icon: a menu needs a QApplication
  std::vector<QAction*> items_;  // owned by the menu
  std::unique_ptr<QSystemTrayIcon> icon_;
  std::function<void(TrayEvent)> handler_;
};

}  // namespace qor::desktop
