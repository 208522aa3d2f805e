// A top-level window on the test's X display, found by its title, seen the way a window
// manager sees it: whether it is on screen, and asking it to close as a window manager's
// close button does (WM_DELETE_WINDOW), which leaves to the app what closing means.
#pragma once

#include <QtCore/QString>

#include <optional>

// False when no top-level window has that title.
bool requestWindowClose(const QString& title);
// Whether the window is mapped; nothing when no top-level window has that title.
std::optional<bool> windowOnScreen(const QString& title);
