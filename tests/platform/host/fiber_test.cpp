/*
 * Drives fibers by hand: a test creates one with a routine and a state pointer, switches to it,
 * and gets control back when the routine switches or exits to the main fiber. The state struct on
 * the test's stack is the only channel between both sides, so it has to outlive the fiber. Besides
 * the switching, the tests pin down how stack sizes are rounded, how deep a stack can be used and
 * what happens at its lower end.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/host/fiber.h"

namespace {

// Every test runs with the thread turned into a fiber and back.
class FiberTest : public ::testing::Test {
 protected:
  void SetUp() override {
    main_fiber = KyFiberConvertThread();
    ASSERT_NE(main_fiber, nullptr);
  }
  // Needed after each test, because converting a thread that is already a fiber answers null and
  // the next SetUp would fail.
  void TearDown() override { KyFiberConvertToThread(); }

  KyFiber *main_fiber = nullptr;
};

struct PingPong {
  KyFiber *main;
  int steps;
  int *trace;
};

void PingPongRoutine(void *p_state) {
  PingPong *t_state = static_cast<PingPong *>(p_state);
  for (int i = 0; i < 3; i++) {
    t_state->trace[t_state->steps++] = 100 + i;
    KyFiberSwitch(t_state->main);
  }
  KyFiberExitTo(t_state->main);
}

TEST_F(FiberTest, SwitchesBackAndForthKeepingEachSidesState) {
  int t_trace[8] = {};
  PingPong t_state = {main_fiber, 0, t_trace};
  KyFiber *t_fiber = KyFiberCreate(65536, 65536 * 4, PingPongRoutine, &t_state);
  ASSERT_NE(t_fiber, nullptr);
  // The routine yields three times, so the fourth switch resumes it behind its loop, where it
  // exits without writing. That is why 2 and 3 stand next to each other in the expected trace and
  // the last slot stays 0.
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(KyFiberGetCurrent(), main_fiber);
    KyFiberSwitch(t_fiber);
    t_trace[t_state.steps++] = i;
  }
  KyFiberDelete(t_fiber);
  const int t_expected[8] = {100, 0, 101, 1, 102, 2, 3, 0};
  EXPECT_EQ(0, memcmp(t_trace, t_expected, sizeof(t_expected)));
}

struct DeepState {
  KyFiber *main;
  size_t used;
};

// Touches about p_bytes of stack through nested frames.
size_t UseStack(size_t p_bytes) {
  volatile char t_block[16384];
  memset(const_cast<char *>(t_block), 1, sizeof(t_block));
  if (p_bytes <= sizeof(t_block)) return t_block[0];
  // The addition happens after the inner call returns, so each frame has to stay alive. For 3 MB
  // that makes 192 nested blocks of 16384 bytes.
  return t_block[1] + UseStack(p_bytes - sizeof(t_block));
}

void DeepRoutine(void *p_state) {
  DeepState *t_state = static_cast<DeepState *>(p_state);
  t_state->used = UseStack(3 * 1048576);
  KyFiberExitTo(t_state->main);
}

TEST_F(FiberTest, TheWholeReserveIsUsable) {
  DeepState t_state = {main_fiber, 0};
  KyFiber *t_fiber = KyFiberCreate(65536, 4 * 1048576, DeepRoutine, &t_state);
  ASSERT_NE(t_fiber, nullptr);
  void *t_bottom = nullptr;
  size_t t_size = 0;
  KyFiberGetStack(t_fiber, t_bottom, t_size);
  EXPECT_EQ(t_size, 4u * 1048576);
  KyFiberSwitch(t_fiber);
  EXPECT_GT(t_state.used, 0u);
  KyFiberDelete(t_fiber);
}

void ExitRoutine(void *p_main) { KyFiberExitTo(static_cast<KyFiber *>(p_main)); }

TEST_F(FiberTest, SmallAndZeroReservesGetAUsableStack) {
  struct Case {
    size_t reserve;
    size_t expected;
  };
  // A reserve above the commit is rounded up to whole pages of 4096 bytes: 65537 becomes 69632.
  const Case t_cases[] = {
      {0, kKyFiberDefaultReserve},
      // No larger than the commit: raised to the commit in whole megabytes.
      {4096, 1048576},
      {65536, 1048576},
      {65536 + 1, 65536 + 4096},
      {3 * 1048576 + 1, 3 * 1048576 + 4096},
  };
  for (const Case &t_case : t_cases) {
    KyFiber *t_fiber = KyFiberCreate(65536, t_case.reserve, ExitRoutine, main_fiber);
    ASSERT_NE(t_fiber, nullptr);
    void *t_bottom = nullptr;
    size_t t_size = 0;
    KyFiberGetStack(t_fiber, t_bottom, t_size);
    EXPECT_EQ(t_size, t_case.expected) << t_case.reserve;
    KyFiberSwitch(t_fiber);
    KyFiberDelete(t_fiber);
  }
}

// Returns without naming a fiber to go to, unlike the other routines.
void ReturningRoutine(void *p_flag) { *static_cast<bool *>(p_flag) = true; }

TEST_F(FiberTest, ARoutineThatReturnsResumesTheThreadsFiber) {
  bool t_ran = false;
  KyFiber *t_fiber = KyFiberCreate(65536, 65536 * 2, ReturningRoutine, &t_ran);
  ASSERT_NE(t_fiber, nullptr);
  KyFiberSwitch(t_fiber);
  EXPECT_TRUE(t_ran);
  EXPECT_EQ(KyFiberGetCurrent(), main_fiber);
  KyFiberDelete(t_fiber);
}

TEST_F(FiberTest, ConvertingTwiceIsRefusedAndTheRunningFiberIsNotDeleted) {
  EXPECT_EQ(KyFiberConvertThread(), nullptr);
  // The running fiber must survive this call, since TearDown still converts it back into a thread.
  KyFiberDelete(main_fiber);
  EXPECT_EQ(KyFiberGetCurrent(), main_fiber);
}

using FiberDeathTest = FiberTest;

TEST_F(FiberDeathTest, TheGuardPageBelowTheStackFaults) {
  KyFiber *t_fiber = KyFiberCreate(65536, 65536 * 2, ExitRoutine, main_fiber);
  ASSERT_NE(t_fiber, nullptr);
  void *t_bottom = nullptr;
  size_t t_size = 0;
  KyFiberGetStack(t_fiber, t_bottom, t_size);
  // Stacks grow downwards, so the byte just below the bottom is the first one an overflow would
  // touch. EXPECT_DEATH does the write in a child process, and the test itself goes on to delete
  // the fiber.
  volatile char *t_guard = static_cast<char *>(t_bottom) - 1;
  EXPECT_DEATH(*t_guard = 1, "");
  KyFiberDelete(t_fiber);
}

}  // namespace
