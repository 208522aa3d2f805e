// GoogleTest inside a QGuiApplication on the offscreen platform with the software
// renderer: the views draw real frames without a screen or a GPU.
#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>

#include "app/static_qml_modules.h"
#include "ui/fonts.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
  // The views are compiled in; nothing is cached under the real home.
  qputenv("QML_DISABLE_DISK_CACHE", "1");
  QGuiApplication app(argc, argv);
  qor::ui::installLook();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
