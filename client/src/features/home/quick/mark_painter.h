// The brand mark: the word "QOR" filled with the glyph rain. It repaints only when the
// quantised phase moves on (72 steps per 6 s loop), and the laid-out glyphs are cached
// for the app's lifetime.
#pragma once

#include <QtGui/QImage>
#include <QtQuick/QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include "features/home/logic/mark_rain.h"

namespace qor::home {

class MarkPainter : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  // The loop's value in [0, 1); only its multiples of 1/72 are drawn.
  Q_PROPERTY(double phase READ phase WRITE setPhase NOTIFY phaseChanged)
  Q_PROPERTY(int paints READ paints NOTIFY painted)

 public:
  explicit MarkPainter(QQuickItem* parent = nullptr);

  double phase() const { return t_; }
  void setPhase(double phase);
  int paints() const { return paints_; }

  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void phaseChanged();
  void painted();

 private:
  // The word's mask (drawn once per size) and the rain's layer, kept between paints so
  // a frame allocates nothing.
  QImage word_;
  QImage rainLayer_;
  MarkRain rain_;
  double t_ = 0;
  int paints_ = 0;
};

}  // namespace qor::home
