// KyForEachAllocationFailure: runs an operation once for each allocation it
// makes, with that allocation failing, and once more with none failing.
//
// Use:
//   KyForEachAllocationFailure([&](KyAllocationFailureStep &x_step) {
//     Thing t_thing;                                   // set-up: never fails
//     bool t_ok = x_step.run([&] { return t_thing.load(bytes); });
//     if (!t_ok) EXPECT_TRUE(t_thing.isempty());      // no half-made state
//     return t_ok;                                     // free all before this
//   });
//
// Step n arms the failure of allocation n only inside run(), so set-up and
// tear-down around it allocate freely. A step in which the failure happened
// must answer false; the loop ends at the first step in which it did not,
// which must answer true. In the sanitizer build each step is also checked
// for leaks on the spot, so a leak is pinned to the allocation that caused
// it rather than found at exit.
#ifndef KY_TESTS_SUPPORT_ALLOCATION_FAILURES_H
#define KY_TESTS_SUPPORT_ALLOCATION_FAILURES_H

#include <functional>

class KyAllocationFailureStep {
 public:
  explicit KyAllocationFailureStep(long p_index) : m_index(p_index) {}
  // Runs the operation with this step's allocation failing; its answer.
  bool run(const std::function<bool()> &p_operation);
  long index() const { return m_index; }
  bool injected() const { return m_injected; }

 private:
  long m_index;
  bool m_injected = false;
};

// Answers the number of allocations the operation made when none failed.
long KyForEachAllocationFailure(const std::function<bool(KyAllocationFailureStep &)> &p_step);

#endif
