// The app's top-level QWindow (the Quick window) as AppWindow. Prevent-close is done by
// filtering the window's close event, so it holds for the window manager's close button
// and for Alt+F4 alike.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtGui/QWindow>

#include "desktop/app_window.h"

namespace qor::desktop {

class QtAppWindow : public QObject, public AppWindow {
  Q_OBJECT
 public:
  explicit QtAppWindow(QWindow* window);
  ~QtAppWindow() override;

  void show() override;
  void focus() override;
  void hide() override;
  std::optional<bool> isVisible() const override;
  void setPreventClose(bool on) override;
  void setCloseListener(std::function<void()> listener) override;
  void close() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWindow> window_;
  bool preventClose_ = false;
  std::function<void()> listener_;
};

}  // namespace qor::desktop
