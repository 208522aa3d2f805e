// Where the tray's icon image is: "assets" beside the client executable (tray_icon.ico
// on Windows, tray_icon.png on Linux), else, for an installed Linux client, the themed
// icon the install step put under share/icons.
#pragma once

#include <QtCore/QString>

namespace qor::desktop {

QString trayIconFile(const QString& executableDir);

}  // namespace qor::desktop
