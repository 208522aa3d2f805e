// GoogleTest inside a QCoreApplication: the client's code posts to the event loop and
// needs an application object, as it has in the app.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
