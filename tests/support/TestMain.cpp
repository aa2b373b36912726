// Entry point of every test binary: points the platform layer at temporary folders before any
// test runs, so no test reads or writes the user's home, registry, log or music.

#include <gtest/gtest.h>

#include "tests/support/TestEnvironment.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new mervale_test::IsolatedEnvironment());
  return RUN_ALL_TESTS();
}
