// The one width breakpoint of the app: below 600 logical pixels a window is compact
// (bottom bar, tighter margins); 600 itself is wide.
#pragma once

#include <QtCore/QMarginsF>
#include <QtCore/QObject>
#include <QtQml/qqmlregistration.h>

namespace qor::ui {

inline constexpr double kCompactBelow = 600;

bool isCompact(double width);
// The outer margin of every tab screen: compact 16 12 16 16 (left top right bottom),
// wide 28 on every side.
QMarginsF screenPadding(double width);

class Breakpoints : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
 public:
  using QObject::QObject;
  Q_INVOKABLE bool isCompact(double width) const { return ui::isCompact(width); }
  Q_INVOKABLE double paddingLeft(double width) const { return screenPadding(width).left(); }
  Q_INVOKABLE double paddingTop(double width) const { return screenPadding(width).top(); }
  Q_INVOKABLE double paddingRight(double width) const { return screenPadding(width).right(); }
  Q_INVOKABLE double paddingBottom(double width) const { return screenPadding(width).bottom(); }
};

}  // namespace qor::ui
