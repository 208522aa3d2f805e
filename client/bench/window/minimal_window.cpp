// The baseline: the smallest Qt Quick window of the same size with one text on it.
#include <QtGui/QGuiApplication>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>

#include "bench_control.h"

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData(R"(
    import QtQuick
    Window {
      width: 1100; height: 720; visible: true; color: "#050A08"; title: "minimal"
      Text { anchors.centerIn: parent; text: "Главная"; color: "#E6F1EA"; font.pixelSize: 28 }
    })",
                    QUrl());
  auto* window = qobject_cast<QQuickWindow*>(component.create());
  if (!window) return 1;
  reportFirstFrame(window);
  hideOnRequest([window] { return window; });
  return app.exec();
}
