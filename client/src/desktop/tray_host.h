// Which program draws the tray icon for this desktop, for the settings' platform note.
// On Linux the icon is a StatusNotifierItem shown by whichever process owns the watcher
// name on the session bus (the panel of the desktop, or a bridge like snixembed); on
// Windows the taskbar always does, and nothing is named.
#pragma once

#include <QtCore/QString>

#include <optional>

namespace qor::desktop {

// The program's name, or none when it cannot be told (no session bus, no watcher, the
// older embedded tray). Asks the session bus: call it off the event loop.
std::optional<QString> trayHostName();

}  // namespace qor::desktop
