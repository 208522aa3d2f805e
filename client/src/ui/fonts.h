// The app's fonts: Inter for every text, the icon font for glyphs, and a fixed-pitch
// family for keys and codes ("Consolas" where the system has it). Loaded once, before
// the first view, from the copies compiled into the program.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtQml/qqmlregistration.h>

namespace qor::ui {

inline const QString kTextFamily = QStringLiteral("Inter");
inline const QString kIconFamily = QStringLiteral("Material Icons");

// Registers the compiled-in fonts and makes Inter the application's default font.
// False when one of them could not be loaded (the app then draws with what it has).
bool loadFonts();
// Everything the views' look needs before the first one loads: the Basic style of Qt
// Quick Controls (restyled by the Theme) and the fonts.
bool installLook();

// The families as views see them.
class Fonts : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QString text READ text CONSTANT)
  Q_PROPERTY(QString icons READ icons CONSTANT)
  Q_PROPERTY(QString mono READ mono CONSTANT)
 public:
  using QObject::QObject;
  QString text() const { return kTextFamily; }
  QString icons() const { return kIconFamily; }
  // "Consolas" when installed, else the system's fixed-pitch family.
  QString mono() const;
};

}  // namespace qor::ui
