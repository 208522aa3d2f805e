// The QR code of a payload, drawn module by module at whatever size the item has, so it
// stays sharp at any scale: dark modules on a light square with a quiet zone of two
// modules, as phone cameras expect.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QtQuick/QQuickPaintedItem>

#include <vector>

namespace qor::sheets {

// The modules of a payload's QR code, row by row (true: dark); empty when it cannot be
// encoded.
struct QrMatrix {
  int size = 0;
  std::vector<bool> dark;
  bool at(int x, int y) const { return dark[static_cast<std::size_t>(y * size + x)]; }
};
QrMatrix encodeQr(const QString& payload);

class QrCode : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString payload READ payload WRITE setPayload NOTIFY payloadChanged)
  Q_PROPERTY(int modules READ modules NOTIFY payloadChanged)
 public:
  static constexpr int kQuietModules = 2;

  explicit QrCode(QQuickItem* parent = nullptr);

  QString payload() const { return payload_; }
  void setPayload(const QString& payload);
  int modules() const { return matrix_.size; }

  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void payloadChanged();

 private:
  QString payload_;
  QrMatrix matrix_;
};

}  // namespace qor::sheets
