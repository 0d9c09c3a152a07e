// The host heap shares one failure counter with core/memory.h, so the
// lowest layer's allocations fail in the loops over engine operations too.
#include "platform/host/host_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "core/memory.h"
#include "platform/host/sync.h"

namespace {

TEST(HostMemoryTest, CountsWithTheEngineHeap) {
#if !defined(KY_FAULT_INJECTION)
  GTEST_SKIP() << "fault injection is off in this build";
#endif
  KyMemoryFailAt(2);
  void *t_first = KyMemoryMalloc(4);
  char *t_second = KyHostStrdup("kept");
  EXPECT_EQ(KyHostMalloc(4), nullptr);
  EXPECT_TRUE(KyMemoryFailureInjected());
  void *t_after = KyHostMalloc(4);
  KyMemoryFailNever();
  ASSERT_NE(t_first, nullptr);
  ASSERT_NE(t_second, nullptr);
  EXPECT_STREQ(t_second, "kept");
  EXPECT_NE(t_after, nullptr);
  KyHostFree(t_after);
  KyMemoryFree(t_second);
  KyHostFree(t_first);
}

TEST(HostMemoryTest, FailuresLeaveBlocksAndObjectsUnmade) {
#if !defined(KY_FAULT_INJECTION)
  GTEST_SKIP() << "fault injection is off in this build";
#endif
  char *t_block = static_cast<char *>(KyHostMalloc(3));
  ASSERT_NE(t_block, nullptr);
  memcpy(t_block, "ab", 3);
  KyHostMemoryFailAt(0);
  EXPECT_EQ(KyHostRealloc(t_block, 1 << 20), nullptr);
  EXPECT_STREQ(t_block, "ab");  // still the caller's
  KyHostMemoryFailAt(0);
  EXPECT_EQ(KyHostNew<int>(1), nullptr);
  KyHostMemoryFailAt(0);
  KyHostSemaphore *t_semaphore = nullptr;
  EXPECT_FALSE(KyHostSemaphoreCreate(0, 1, t_semaphore));
  EXPECT_EQ(t_semaphore, nullptr);
  KyHostMemoryFailNever();
  // An overflowing count fails without taking the armed failure.
  KyHostMemoryFailAt(0);
  EXPECT_EQ(KyHostCalloc(SIZE_MAX / 2, 4), nullptr);
  EXPECT_FALSE(KyHostMemoryFailureInjected());
  KyHostMemoryFailNever();
  KyHostFree(t_block);
}

// Real and injected failures alike, and overflowing sizes, so that code
// falling back on a null answer can still tell it ran out of memory.
TEST(HostMemoryTest, CountsEveryNullAnswer) {
  const unsigned long t_before = KyMemoryFailureCount();
  void *t_block = nullptr;
  EXPECT_EQ(KyHostCalloc(SIZE_MAX / 2, 4), nullptr);
  EXPECT_FALSE(KyMemoryNewArray(SIZE_MAX / 2, 4, t_block));
  EXPECT_EQ(KyMemoryFailureCount(), t_before + 2);
#if defined(KY_FAULT_INJECTION)
  KyMemoryFailAt(0);
  EXPECT_EQ(KyNew<int>(1), nullptr);
  KyMemoryFailAt(0);
  EXPECT_EQ(KyNewArray<int>(2), nullptr);
  KyMemoryFailNever();
  EXPECT_EQ(KyMemoryFailureCount(), t_before + 4);
#endif
  const unsigned long t_failed = KyMemoryFailureCount();
  t_block = KyHostMalloc(1);
  EXPECT_EQ(KyMemoryFailureCount(), t_failed);  // a success does not count
  KyHostFree(t_block);
}

}  // namespace
