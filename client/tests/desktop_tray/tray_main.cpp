// The display and the session bus exist before the application does, so Qt's xcb
// platform and its tray see ours from their first look.
#include <gtest/gtest.h>

#include <QtWidgets/QApplication>

#include "test_desktop.h"

int main(int argc, char** argv) {
  TestDesktop desktop;
  if (!desktop.ready()) return 1;
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
