// The display and the session bus exist before the application does, so Qt's xcb
// platform and its tray see ours from their first look.
#include <gtest/gtest.h>

#include <QtWidgets/QApplication>

#include <cstdio>

#include "session_bus.h"
#include "xvfb_display.h"

int main(int argc, char** argv) {
  XvfbDisplay display;
  SessionBus bus;
  if (display.display().isEmpty() || bus.address().isEmpty()) {
    std::fprintf(stderr, "the test needs Xvfb and dbus-daemon\n");
    return 1;
  }
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
