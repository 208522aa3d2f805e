// GoogleTest's main for our test programs: every test process runs in a home of its own.
#include <gtest/gtest.h>

#include "own_home.h"

int main(int argc, char** argv) {
  const qor::test_support::OwnHome home;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
