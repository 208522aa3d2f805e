/*
 * Drives the app's QWindow for the tray and the notifications. An event filter on the window turns
 * a close into a queued call to the listener while prevent-close is on. window_ is a QPointer, so
 * the window calls do nothing once the window is gone.
 */
#include "desktop/qt_app_window.h"

#include <QtCore/QEvent>

namespace qor::desktop {

QtAppWindow::QtAppWindow(QWindow* window) : window_(window) {
  if (window_) window_->installEventFilter(this);
}

QtAppWindow::~QtAppWindow() {
  if (window_) window_->removeEventFilter(this);
}

void QtAppWindow::show() {
  if (!window_) return;
  // Clears only the minimized flag and keeps the others, such as maximized, so the window comes
  // back as it was.
  if (window_->windowStates() & Qt::WindowMinimized)
    window_->setWindowStates(window_->windowStates() & ~Qt::WindowMinimized);
  window_->show();
}

void QtAppWindow::focus() {
  if (!window_) return;
  window_->raise();
  window_->requestActivate();
}

void QtAppWindow::hide() {
  if (window_) window_->hide();
}

std::optional<bool> QtAppWindow::isVisible() const {
  if (!window_) return std::nullopt;
  // A minimized window counts as not visible, even though QWindow still reports it as visible.
  return window_->isVisible() && !(window_->windowStates() & Qt::WindowMinimized);
}

void QtAppWindow::setPreventClose(bool on) { preventClose_ = on; }

void QtAppWindow::setCloseListener(std::function<void()> listener) { listener_ = std::move(listener); }

void QtAppWindow::close() {
  // Switched off first so the event filter lets this close through.
  preventClose_ = false;
  if (window_) window_->close();
}

bool QtAppWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_ || event->type() != QEvent::Close || !preventClose_) return false;
  event->ignore();
  // The listener may quit, which closes this window: let the event finish first.
  if (listener_) QMetaObject::invokeMethod(this, [this] { if (listener_) listener_(); }, Qt::QueuedConnection);
  return true;
}

}  // namespace qor::desktop
