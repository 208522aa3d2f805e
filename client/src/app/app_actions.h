// What the shell's own controls do: the version in the sidebar's footer and the quit
// button ("Выход"), which ends the whole app the way the tray's quit does.
#pragma once

#include <QtCore/QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace qor::app {

class AppActions : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the app")
  Q_PROPERTY(QString versionText READ versionText CONSTANT)
 public:
  explicit AppActions(std::function<void()> quit, QObject* parent = nullptr)
      : QObject(parent), quit_(std::move(quit)) {}

  // "v" and the client's version.
  QString versionText() const;
  Q_INVOKABLE void quit() {
    if (quit_) quit_();
  }

 private:
  std::function<void()> quit_;
};

}  // namespace qor::app
