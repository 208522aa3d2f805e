// Build step: renders the app icon from its SVG source into the PNG sizes the Linux icon
// theme and the tray use, and into one .ico holding the Windows sizes.
//   qor_icon_render <icon.svg> <output folder>
// writes qor-vpn-<size>.png for each size, tray_icon.png (the 64 px one) and
// tray_icon.ico. An .ico may hold PNG images as they are, which keeps this writer small.
#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QtEndian>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtSvg/QSvgRenderer>

#include <cstdio>

namespace {

QByteArray renderPng(QSvgRenderer& svg, int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  svg.render(&painter);
  painter.end();
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}

template <class T>
void put(QByteArray& out, T value) {
  const T le = qToLittleEndian(value);
  out.append(reinterpret_cast<const char*>(&le), sizeof le);
}

// ICONDIR, one ICONDIRENTRY per image, then the images.
QByteArray icoOf(const QList<QPair<int, QByteArray>>& images) {
  QByteArray out;
  put<quint16>(out, 0);
  put<quint16>(out, 1);  // icon
  put<quint16>(out, static_cast<quint16>(images.size()));
  quint32 offset = 6 + 16 * images.size();
  for (const auto& [size, png] : images) {
    out.append(static_cast<char>(size >= 256 ? 0 : size));  // 0 means 256
    out.append(static_cast<char>(size >= 256 ? 0 : size));
    out.append('\0');  // no palette
    out.append('\0');
    put<quint16>(out, 1);   // planes
    put<quint16>(out, 32);  // bits per pixel
    put<quint32>(out, static_cast<quint32>(png.size()));
    put<quint32>(out, offset);
    offset += png.size();
  }
  for (const auto& image : images) out.append(image.second);
  return out;
}

bool write(const QString& path, const QByteArray& data) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
    std::fprintf(stderr, "qor_icon_render: cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: qor_icon_render <icon.svg> <output folder>\n");
    return 2;
  }
  QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
  if (!svg.isValid()) {
    std::fprintf(stderr, "qor_icon_render: %s is not a usable SVG\n", argv[1]);
    return 1;
  }
  const QDir out(QString::fromLocal8Bit(argv[2]));
  QDir().mkpath(out.path());
  QList<QPair<int, QByteArray>> icoImages;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    const QByteArray png = renderPng(svg, size);
    if (!write(out.filePath(QStringLiteral("qor-vpn-%1.png").arg(size)), png)) return 1;
    if (size == 64 && !write(out.filePath(QStringLiteral("tray_icon.png")), png)) return 1;
    if (size != 24 && size != 64 && size != 128) icoImages.append({size, png});
  }
  return write(out.filePath(QStringLiteral("tray_icon.ico")), icoOf(icoImages)) ? 0 : 1;
}
