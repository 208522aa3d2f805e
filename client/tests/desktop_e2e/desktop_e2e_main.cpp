// The display and the session bus exist before anything opens them, so the app started
// by the tests sees the test's own desktop and nothing of the machine's.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include "test_desktop.h"

int main(int argc, char** argv) {
  TestDesktop desktop;
  if (!desktop.ready()) return 1;
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
