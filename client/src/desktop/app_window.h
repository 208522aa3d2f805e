// The main window as the tray and the notifications see it. The implementation wraps the
// app's top-level window; with prevent-close on, the person's close reaches the close
// listener instead of closing the window.
#pragma once

#include <functional>
#include <optional>

namespace qor::desktop {

class AppWindow {
 public:
  virtual ~AppWindow() = default;

  virtual void show() = 0;
  // Raises the window and asks the desktop to give it the keyboard focus.
  virtual void focus() = 0;
  virtual void hide() = 0;
  // Nothing when the window cannot be asked (it is gone).
  virtual std::optional<bool> isVisible() const = 0;

  virtual void setPreventClose(bool on) = 0;
  // The window manager's close callback while prevent-close is on; empty removes it.
  virtual void setCloseListener(std::function<void()> listener) = 0;
  // Closes the window for good (prevent-close off), which ends the app.
  virtual void close() = 0;
};

}  // namespace qor::desktop
