// The main of every test program: the program's wiring first, so that tests
// run against the seams and services the runtime itself registers. Tests
// swap a seam only through a scoped override; after each test every factory
// table is as the wiring left it, whatever the test changed.
#include <gtest/gtest.h>

#include "program/wiring.h"
#include "support/factory_override.h"

namespace {

// Puts the factory tables back after each test.
class WiringKeeper : public testing::EmptyTestEventListener {
 public:
  void OnTestEnd(const testing::TestInfo &) override { m_factories.restore(); }

 private:
  KyFactorySnapshot m_factories;
};

}  // namespace

// A test program of the engine without the program's wiring (what a layer
// does while nothing above it is installed) defines this to answer true.
bool KyTestWithoutWiring() __attribute__((weak));

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  if (KyTestWithoutWiring == nullptr || !KyTestWithoutWiring()) KyProgramWire();
  testing::UnitTest::GetInstance()->listeners().Append(new WiringKeeper);
  return RUN_ALL_TESTS();
}
