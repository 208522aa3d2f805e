/*
 * Puts the tray icon and its menu on screen with QSystemTrayIcon and QMenu, and passes clicks and
 * menu choices back through callbacks. Until create succeeds, the other calls do nothing. Menu
 * items get ids by position, and setItem changes them later by that id. Both destroy and the
 * destructor drop the handler before the icon goes.
 */
#include "desktop/qt_tray_surface.h"

#include <QtGui/QCursor>
#include <QtGui/QIcon>
#include <QtWidgets/QApplication>

namespace qor::desktop {

QtTraySurface::QtTraySurface() = default;
QtTraySurface::~QtTraySurface() {
  // Cleared first so that no activation during teardown reaches the handler.
  handler_ = nullptr;
  icon_.reset();  // before the menu it shows
  menu_.reset();
}

// On failure returns the reason as text and leaves icon_ and menu_ empty; on success returns
// nothing.
std::optional<QString> QtTraySurface::create(const QString& iconFile) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
    return QStringLiteral("the app runs without widgets, which the tray menu needs");
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return QStringLiteral("no system tray on this desktop");
  QIcon image(iconFile);
  // An icon with no available sizes is refused as unreadable, the same as a null one.
  if (image.isNull() || image.availableSizes().isEmpty())
    return QStringLiteral("the icon %1 cannot be read").arg(iconFile);
  menu_ = std::make_unique<QMenu>();
  icon_ = std::make_unique<QSystemTrayIcon>(image);
  QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     if (!handler_) return;
                     switch (reason) {
                       case QSystemTrayIcon::Trigger: handler_(TrayEvent::click); break;
                       case QSystemTrayIcon::DoubleClick: handler_(TrayEvent::doubleClick); break;
                       case QSystemTrayIcon::Context: handler_(TrayEvent::rightClick); break;
                       // Other reasons, such as a middle click, are ignored.
                       default: break;
                     }
                   });
  icon_->show();
  return std::nullopt;
}

void QtTraySurface::setTooltip(const QString& text) {
  if (icon_) icon_->setToolTip(text);
}

void QtTraySurface::setEventHandler(std::function<void(TrayEvent)> handler) { handler_ = std::move(handler); }

TraySurface::ItemId QtTraySurface::addItem(const QString& text, bool enabled, std::function<void()> onClick) {
  if (!menu_) return -1;
  QAction* action = menu_->addAction(text);
  action->setEnabled(enabled);
  QObject::connect(action, &QAction::triggered, action, [onClick = std::move(onClick)] { onClick(); });
  items_.push_back(action);
  // Ids are indices into items_: the first item gets 0, the second 1. When no menu exists yet, -1
  // is returned.
  return static_cast<ItemId>(items_.size() - 1);
}

void QtTraySurface::addSeparator() {
  if (menu_) menu_->addSeparator();
}

void QtTraySurface::setItem(ItemId item, const QString& text, bool enabled) {
  // Unknown ids, including the -1 from addItem without a menu, are ignored.
  if (item < 0 || static_cast<std::size_t>(item) >= items_.size()) return;
  items_[item]->setText(text);
  items_[item]->setEnabled(enabled);
}

bool QtTraySurface::setContextMenu() {
  if (!icon_) return false;
  icon_->setContextMenu(menu_.get());
  return true;
}

void QtTraySurface::popUpContextMenu() {
  // With the menu attached, the tray host (or Qt's own icon) opens it on right-click by
  // itself; opening it here too would show it twice.
  if (!icon_ || icon_->contextMenu()) return;
  menu_->popup(QCursor::pos());
}

void QtTraySurface::destroy() {
  handler_ = nullptr;
  // After this, setItem finds no item for any id.
  items_.clear();
  // "Выход" may get here from inside its own menu item's signal: hide now, delete once
  // that emission has returned.
  if (icon_) {
    icon_->hide();
    icon_.release()->deleteLater();
  }
  if (menu_) menu_.release()->deleteLater();
}

}  // namespace qor::desktop
