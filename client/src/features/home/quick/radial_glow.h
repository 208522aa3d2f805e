// A radial gradient of one colour fading out: the home backdrop's tint, the hero
// glyph's halo and the dial disc's glow. Painted once per change of its inputs, so an
// animated colour costs paints only while it animates.
#pragma once

#include <QtGui/QColor>
#include <QtQuick/QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace qor::home {

class RadialGlow : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
  // The centre as an alignment in the box: -1 left/top, 0 middle, 1 right/bottom.
  Q_PROPERTY(double centerX READ centerX WRITE setCenterX NOTIFY changed)
  Q_PROPERTY(double centerY READ centerY WRITE setCenterY NOTIFY changed)
  // The radius as a fraction of the box's shorter side.
  Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY changed)
  // The colour's opacity at the centre, at `midStop` and at the edge (0 there).
  Q_PROPERTY(double centreAlpha READ centreAlpha WRITE setCentreAlpha NOTIFY changed)
  Q_PROPERTY(double midAlpha READ midAlpha WRITE setMidAlpha NOTIFY changed)
  Q_PROPERTY(double midStop READ midStop WRITE setMidStop NOTIFY changed)

 public:
  explicit RadialGlow(QQuickItem* parent = nullptr) : QQuickPaintedItem(parent) {}

  QColor color() const { return color_; }
  void setColor(const QColor& value) { assign(color_, value); }
  double centerX() const { return centerX_; }
  void setCenterX(double value) { assign(centerX_, value); }
  double centerY() const { return centerY_; }
  void setCenterY(double value) { assign(centerY_, value); }
  double radius() const { return radius_; }
  void setRadius(double value) { assign(radius_, value); }
  double centreAlpha() const { return centreAlpha_; }
  void setCentreAlpha(double value) { assign(centreAlpha_, value); }
  double midAlpha() const { return midAlpha_; }
  void setMidAlpha(double value) { assign(midAlpha_, value); }
  double midStop() const { return midStop_; }
  void setMidStop(double value) { assign(midStop_, value); }

  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void changed();

 private:
  template <class T>
  void assign(T& field, const T& value) {
    if (field == value) return;
    field = value;
    Q_EMIT changed();
    update();
  }

  QColor color_ = Qt::transparent;
  double centerX_ = 0;
  double centerY_ = 0;
  double radius_ = 0.5;
  double centreAlpha_ = 1;
  double midAlpha_ = 0.33;
  double midStop_ = 0.45;
};

// The dial's centre disc: radial fill, border, glow and the drop shadow below it. Only
// the connected flag changes what it paints; the pulse is a scale applied by the view.
class DialDisc : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool connected READ connected WRITE setConnected NOTIFY connectedChanged)
  // The disc's diameter; the item is larger to leave room for the glow and shadow.
  Q_PROPERTY(double discSize READ discSize WRITE setDiscSize NOTIFY discSizeChanged)

 public:
  explicit DialDisc(QQuickItem* parent = nullptr) : QQuickPaintedItem(parent) { setAntialiasing(true); }

  bool connected() const { return connected_; }
  void setConnected(bool connected);
  double discSize() const { return discSize_; }
  void setDiscSize(double size);

  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void connectedChanged();
  void discSizeChanged();

 private:
  bool connected_ = false;
  double discSize_ = 132;
};

}  // namespace qor::home
