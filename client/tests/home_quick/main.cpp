// GoogleTest inside a QGuiApplication on the offscreen platform with the software
// renderer: windows render without a display, the way the screenshot runs draw them.
#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <QtQuick/QQuickWindow>

#include "ui/fonts.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QGuiApplication app(argc, argv);
  qor::ui::installLook();  // the app's fonts and style, as the window has them
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
