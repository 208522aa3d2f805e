// The connect dial's ring: glow, track and arc, painted from one DialFrame. The item
// repaints only when the frame changes, so a dial standing still (idle, error, sealed
// and connected) paints once however long its animations run.
#pragma once

#include <QtQuick/QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include "features/home/logic/dial_geometry.h"

namespace qor::home {

class DialPainter : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString status READ status WRITE setStatus NOTIFY statusChanged)
  Q_PROPERTY(double seal READ seal WRITE setSeal NOTIFY sealChanged)
  Q_PROPERTY(double loop READ loop WRITE setLoop NOTIFY loopChanged)
  // How many times the ring has been painted (for the benchmark and the tests).
  Q_PROPERTY(int paints READ paints NOTIFY painted)

 public:
  explicit DialPainter(QQuickItem* parent = nullptr);

  QString status() const { return dialStatusName(status_); }
  void setStatus(const QString& status);
  double seal() const { return seal_; }
  void setSeal(double seal);
  double loop() const { return loop_; }
  void setLoop(double loop);
  int paints() const { return paints_; }

  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void statusChanged();
  void sealChanged();
  void loopChanged();
  void painted();

 protected:
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

 private:
  DialFrame frame() const { return dialFrameFor(status_, seal_, loop_, width()); }
  void refresh();

  ConnectDialStatus status_ = ConnectDialStatus::idle;
  double seal_ = 0;
  double loop_ = 0;
  DialFrame shown_;
  int paints_ = 0;
};

}  // namespace qor::home
