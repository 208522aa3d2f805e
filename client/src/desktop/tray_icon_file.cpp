/*
 * Builds the tray image path from the executable's directory.
 */
#include "desktop/tray_icon_file.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace qor::desktop {

QString trayIconFile(const QString& executableDir) {
  const QDir dir(executableDir);
#ifdef Q_OS_WIN
  return dir.filePath(QStringLiteral("assets/tray_icon.ico"));
#else
  const QString beside = dir.filePath(QStringLiteral("assets/tray_icon.png"));
  if (QFileInfo::exists(beside)) return beside;
  // With "/opt/qor/bin" this gives "/opt/qor/share/icons/hicolor/64x64/apps/qor-vpn.png"; the
  // file's existence is not checked.
  return QDir::cleanPath(dir.filePath(QStringLiteral("../share/icons/hicolor/64x64/apps/qor-vpn.png")));
#endif
}

}  // namespace qor::desktop
