// The main of every test program: the program's wiring first, so that tests
// run against the hooks and services the runtime itself installs.
#include <gtest/gtest.h>

#include "program/wiring.h"

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  KyProgramWire();
  return RUN_ALL_TESTS();
}
