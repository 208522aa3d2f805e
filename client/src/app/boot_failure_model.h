// The failure window's texts and its two buttons: "Скопировать отчёт" puts the report
// on the clipboard, "Закрыть" ends the app.
#pragma once

#include <QtCore/QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include "core/boot/boot_failure.h"

namespace qor::app {

class BootFailureModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the app")
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString explanation READ explanation CONSTANT)
  Q_PROPERTY(QString error READ error CONSTANT)
  Q_PROPERTY(QString logLine READ logLine CONSTANT)
  Q_PROPERTY(QString copyLabel READ copyLabel CONSTANT)
  Q_PROPERTY(QString closeLabel READ closeLabel CONSTANT)
 public:
  BootFailureModel(boot::BootFailureScreen screen, std::function<void()> close, QObject* parent = nullptr)
      : QObject(parent), screen_(std::move(screen)), close_(std::move(close)) {}

  QString title() const { return boot::kFailureTitle; }
  QString explanation() const { return boot::kFailureExplanation; }
  QString error() const { return screen_.error; }
  // Empty when the log's path is unknown.
  QString logLine() const { return screen_.logLine().value_or(QString()); }
  QString copyLabel() const { return boot::kCopyReportButton; }
  QString closeLabel() const { return boot::kCloseButton; }

  Q_INVOKABLE void copyReport();
  Q_INVOKABLE void close() {
    if (close_) close_();
  }

 private:
  boot::BootFailureScreen screen_;
  std::function<void()> close_;
};

}  // namespace qor::app
