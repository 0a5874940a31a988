// Test entry point: every test of the program runs on one private session bus.
#include <gtest/gtest.h>

#include <memory>

#include "private_bus.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // GoogleTest takes ownership of the environment.
  ::testing::AddGlobalTestEnvironment(
      std::make_unique<quillet::testing::PrivateBusEnvironment>().release());
  return RUN_ALL_TESTS();
}
