/*
 * Turns an icon name or an absolute path into the bytes of a 32-pixel PNG. A relative name is
 * searched under every generic data folder: first in the hicolor theme folders, in kThemeFolders
 * order and with each extension, then in the pixmaps folders. The first file that exists wins. It
 * is read, scaled when needed, and encoded as PNG into memory.
 */
#include "app/app_icon_files.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtGui/QImage>
#include <QtGui/QImageReader>

namespace qor::app {

namespace {

constexpr int kIconSize = 32;

// Theme sizes nearest the drawn one first, then the scalable source.
const QStringList kThemeFolders{QStringLiteral("32x32"),   QStringLiteral("48x48"),   QStringLiteral("64x64"),
                                QStringLiteral("24x24"),   QStringLiteral("128x128"), QStringLiteral("256x256"),
                                QStringLiteral("scalable")};
const QStringList kExtensions{QStringLiteral(".png"), QStringLiteral(".svg"), QStringLiteral(".xpm")};

QString findIconFile(const QString& name) {
  QStringList bases = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
  for (const QString& base : bases) {
    for (const QString& size : kThemeFolders) {
      for (const QString& ext : kExtensions) {
        // For example, base /usr/share, size 32x32, name foo and .png give
        // /usr/share/icons/hicolor/32x32/apps/foo.png.
        const QString file = QStringLiteral("%1/icons/hicolor/%2/apps/%3%4").arg(base, size, name, ext);
        if (QFileInfo::exists(file)) return file;
      }
    }
  }
  // Pixmaps folders are tried only after no theme folder under any base matched.
  for (const QString& base : bases) {
    for (const QString& ext : kExtensions) {
      const QString file = QStringLiteral("%1/pixmaps/%2%3").arg(base, name, ext);
      if (QFileInfo::exists(file)) return file;
    }
  }
  // An empty path means not found, which renderPng turns into nullopt.
  return {};
}

}  // namespace

std::optional<QByteArray> AppIconFiles::renderPng(const std::string& icon) const {
  const QString name = QString::fromStdString(icon);
  const QString file = QDir::isAbsolutePath(name) ? name : findIconFile(name);
  if (file.isEmpty()) return std::nullopt;
  QImageReader reader(file);
  // Readers that can scale while reading produce 32 pixels directly; the others are scaled after
  // reading.
  if (reader.supportsOption(QImageIOHandler::ScaledSize)) reader.setScaledSize(QSize(kIconSize, kIconSize));
  QImage image = reader.read();
  if (image.isNull()) return std::nullopt;
  // Only the width is checked, so a 32-wide image of another height is kept as is; otherwise the
  // image is fitted inside 32x32, keeping its aspect ratio.
  if (image.width() != kIconSize) image = image.scaled(kIconSize, kIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QByteArray png;
  QBuffer buffer(&png);
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return std::nullopt;
  return png;
}

}  // namespace qor::app
