/*
 * Encodes a payload with libqrencode into a matrix of dark and light modules and paints it in a
 * Quick item. setPayload re-encodes only on a real change and schedules a repaint. paint scales
 * the matrix plus its quiet zone to the item's smaller side, anchored at the top-left corner.
 */
#include "qr_code_item.h"

#include <QtGui/QPainter>

#include <qrencode.h>

#include <cmath>
#include <memory>

namespace qor::sheets {

QrMatrix encodeQr(const QString& payload) {
  // An empty payload gives an empty matrix, which paints as a plain light square.
  if (payload.isEmpty()) return {};
  const QByteArray bytes = payload.toUtf8();
  // Version 0 lets the library pick the smallest version that fits, at level M, in 8-bit,
  // case-sensitive mode. The unique_ptr frees the code on every return path.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString(bytes.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
  if (!code) return {};
  QrMatrix out;
  out.size = code->width;
  out.dark.resize(static_cast<std::size_t>(code->width) * static_cast<std::size_t>(code->width));
  // Only the low bit of each library byte marks a dark module; the other bits are ignored.
  for (std::size_t i = 0; i < out.dark.size(); ++i) out.dark[i] = (code->data[i] & 1) != 0;
  return out;
}

QrCode::QrCode(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(false);
  // Repainted at the item's own size: no texture is scaled up.
  setRenderTarget(QQuickPaintedItem::Image);
}

void QrCode::setPayload(const QString& payload) {
  if (payload == payload_) return;
  payload_ = payload;
  matrix_ = encodeQr(payload_);
  Q_EMIT payloadChanged();
  update();
}

void QrCode::paint(QPainter* painter) {
  const qreal side = std::min(width(), height());
  if (side <= 0) return;
  painter->setRenderHint(QPainter::Antialiasing, false);
  // The light square is painted even when there is no matrix.
  painter->fillRect(QRectF(0, 0, side, side), QColor(0xFF, 0xFF, 0xFF));
  if (matrix_.size == 0) return;
  // Two quiet modules on each side: a 21-module code spans 25 modules, so a side of 200 gives 8 px
  // per module.
  const int total = matrix_.size + 2 * kQuietModules;
  const qreal scale = side / total;
  // Module edges are rounded to whole pixels, so neighbours meet without seams or blur.
  auto edge = [scale](int module) { return std::lround(module * scale); };
  for (int y = 0; y < matrix_.size; ++y) {
    for (int x = 0; x < matrix_.size; ++x) {
      if (!matrix_.at(x, y)) continue;
      const long left = edge(x + kQuietModules), top = edge(y + kQuietModules);
      painter->fillRect(QRect(int(left), int(top), int(edge(x + kQuietModules + 1) - left),
                              int(edge(y + kQuietModules + 1) - top)),
                        QColor(0x05, 0x0A, 0x08));
    }
  }
}

}  // namespace qor::sheets
