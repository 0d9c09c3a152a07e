#include "support/allocation_failures.h"

#include <gtest/gtest.h>

#include "core/memory.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define KY_CHECK_LEAKS_NOW() __lsan_do_recoverable_leak_check()
#else
#define KY_CHECK_LEAKS_NOW() 0
#endif

namespace {
// Far beyond any operation tested, so a loop that never ends is a failure.
const long kMostSteps = 200000;

// Failures and other results the running test has recorded so far.
int RecordedParts() { return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count(); }
}  // namespace

bool KyAllocationFailureStep::run(const std::function<bool()> &p_operation) {
  KyMemoryFailAt(m_index);
  bool t_ok = p_operation();
  m_injected = m_injected || KyMemoryFailureInjected();
  KyMemoryFailNever();
  return t_ok;
}

long KyForEachAllocationFailure(const std::function<bool(KyAllocationFailureStep &)> &p_step) {
  // A step that fails ends the loop: the steps after it would mostly report
  // the same fault again.
  const int t_parts = RecordedParts();
  for (long t_index = 0; t_index < kMostSteps; t_index++) {
    KyAllocationFailureStep t_step(t_index);
    bool t_ok = p_step(t_step);
    EXPECT_EQ(KY_CHECK_LEAKS_NOW(), 0) << "leak with allocation " << t_index << " failing";
    if (!t_step.injected()) {
      EXPECT_TRUE(t_ok) << "failed with no allocation failing (" << t_index << " allocations)";
      return t_index;
    }
    EXPECT_FALSE(t_ok) << "succeeded with allocation " << t_index << " failing";
    if (RecordedParts() != t_parts) return t_index;
  }
  ADD_FAILURE() << "still allocating after " << kMostSteps << " steps";
  return kMostSteps;
}
