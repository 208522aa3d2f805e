// The notification-area icon as the tray controller sees it: an icon with a tooltip and
// one context menu whose items keep their identity, so the controller builds the menu
// once and afterwards only changes labels and enabled flags. The Qt implementation is
// QtTraySurface; tests put a recording fake behind it.
#pragma once

#include <QtCore/QString>

#include <functional>
#include <optional>

namespace qor::desktop {

enum class TrayEvent { click, doubleClick, rightClick };

class TraySurface {
 public:
  using ItemId = int;

  virtual ~TraySurface() = default;

  // Shows the icon from the image file; the reason as text when there is no tray or the
  // image cannot be used.
  virtual std::optional<QString> create(const QString& iconFile) = 0;
  virtual void setTooltip(const QString& text) = 0;
  // Called for click, double-click and right-click on the icon.
  virtual void setEventHandler(std::function<void(TrayEvent)> handler) = 0;

  // Menu items, in the order they are added.
  virtual ItemId addItem(const QString& text, bool enabled, std::function<void()> onClick) = 0;
  virtual void addSeparator() = 0;
  virtual void setItem(ItemId item, const QString& text, bool enabled) = 0;
  // Attaches the built menu to the icon (again); false when that failed.
  virtual bool setContextMenu() = 0;
  virtual void popUpContextMenu() = 0;

  // Removes the icon; nothing afterwards reaches the handlers.
  virtual void destroy() = 0;
};

}  // namespace qor::desktop
