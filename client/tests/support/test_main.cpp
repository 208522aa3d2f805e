// GoogleTest inside a QCoreApplication: the client's code posts to the event loop and
// needs an application object, as it has in the app. The process has a home of its own
// before Qt reads any folder from the environment.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include "own_home.h"

int main(int argc, char** argv) {
  const qor::test_support::OwnHome home;
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
