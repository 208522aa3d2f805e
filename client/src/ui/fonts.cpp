/*
 * Prepares the Qt Quick look before any view loads. installLook selects the Basic control style,
 * then loadFonts registers the four font files from the program's resources and sets Inter at 14
 * pixels as the application font. Fonts::mono picks its fixed-pitch family on the first call and
 * keeps it for the rest of the run.
 */
#include "ui/fonts.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtQuickControls2/QQuickStyle>

namespace qor::ui {

bool loadFonts() {
  bool all = true;
  for (const char* file : {":/qor/fonts/Inter-Regular.otf", ":/qor/fonts/Inter-Medium.otf",
                           ":/qor/fonts/Inter-SemiBold.otf", ":/qor/fonts/MaterialIcons-Regular.ttf"}) {
    // A negative id means that file failed to register. The loop still tries the remaining files,
    // and the default font is set either way.
    if (QFontDatabase::addApplicationFont(QString::fromLatin1(file)) < 0) all = false;
  }
  QFont font(kTextFamily);
  font.setPixelSize(14);
  QGuiApplication::setFont(font);
  return all;
}

bool installLook() {
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  return loadFonts();
}

QString Fonts::mono() const {
  static const QString family = QFontDatabase::hasFamily(QStringLiteral("Consolas"))
                                    ? QStringLiteral("Consolas")
                                    : QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
  return family;
}

}  // namespace qor::ui
