/*
 * Checks the allocation helpers: zeroed arrays, resizing, copying, comparing, growable buffers and
 * owning blocks. Results come back through reference arguments with a success value, and the rule
 * tested throughout is that a failed call leaves those arguments, and the data behind them, as
 * they were. Failures are provoked in two ways: by sizes whose arithmetic overflows, and by arming
 * a counter that makes a chosen allocation fail. Tests that use the counter are skipped when
 * assertions are off and disarm it once they have what they need.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/assert.h"
#include "core/memory.h"

TEST(Memory, ResizeArrayZeroFillsGrowthAndKeepsContents) {
  // A null block with count zero is a valid start, so the first resize acts as an allocation.
  uint32_t *t_block = nullptr;
  size_t t_count = 0;
  ASSERT_TRUE(KyMemoryResizeArray(2, t_block, t_count));
  t_block[0] = 7;
  t_block[1] = 9;
  ASSERT_TRUE(KyMemoryResizeArray(5, t_block, t_count));
  EXPECT_EQ(t_count, 5u);
  EXPECT_EQ(t_block[0], 7u);
  EXPECT_EQ(t_block[1], 9u);
  EXPECT_EQ(t_block[2], 0u);
  EXPECT_EQ(t_block[3], 0u);
  EXPECT_EQ(t_block[4], 0u);
  ASSERT_TRUE(KyMemoryResizeArray(1, t_block, t_count));
  EXPECT_EQ(t_count, 1u);
  EXPECT_EQ(t_block[0], 7u);
  // Shrinking to nothing keeps a valid block rather than freeing it.
  ASSERT_TRUE(KyMemoryResizeArray(0, t_block, t_count));
  EXPECT_EQ(t_count, 0u);
  // Since a block remains even at count zero, it still has to be freed.
  EXPECT_NE(t_block, nullptr);
  KyMemoryFree(t_block);
}

TEST(Memory, OverflowingSizesFailAndLeaveOutputsAlone) {
  void *t_untouched = reinterpret_cast<void *>(0x1234);
  // With a 64-bit size_t the product is 2^63 * 4, which wraps to 0; unchecked, it would pass as a
  // tiny request. The pointer value is only a marker and is never followed.
  EXPECT_FALSE(KyMemoryNewArray(SIZE_MAX / 2 + 1, 4, t_untouched));
  EXPECT_EQ(t_untouched, reinterpret_cast<void *>(0x1234));

  void *t_block;
  size_t t_count = 3;
  ASSERT_TRUE(KyMemoryNewArray(3, 8, t_block));
  void *t_before = t_block;
  EXPECT_FALSE(KyMemoryResizeArray(SIZE_MAX / 4, 8, t_block, t_count));
  EXPECT_EQ(t_block, t_before);
  EXPECT_EQ(t_count, 3u);
  // This call takes the old count by value, so there is only the block to leave alone.
  EXPECT_FALSE(KyArrayResize(t_block, 3, SIZE_MAX / 4, 8));
  EXPECT_EQ(t_block, t_before);
  KyMemoryFree(t_block);
}

TEST(Memory, ZeroSizedRequestsStillGiveBlocks) {
  void *t_block = nullptr;
  ASSERT_TRUE(KyMemoryAllocate(0, t_block));
  EXPECT_NE(t_block, nullptr);
  KyMemoryFree(t_block);
  EXPECT_NE(t_block = KyMemoryMalloc(0), nullptr);
  KyMemoryDeallocate(t_block);
  // Both ways of freeing accept null.
  KyMemoryFree(nullptr);
  KyMemoryDeallocate(nullptr);
}

TEST(Memory, NewBlocksAreZeroAndCopiesAreExact) {
  uint16_t *t_units;
  ASSERT_TRUE(KyMemoryNewUInt16Array(10, t_units));
  for (int i = 0; i < 10; i++) EXPECT_EQ(t_units[i], 0);
  KyMemoryFree(t_units);

  void **t_pointers;
  ASSERT_TRUE(KyMemoryNewPointerArray(4, t_pointers));
  for (int i = 0; i < 4; i++) EXPECT_EQ(t_pointers[i], nullptr);
  KyMemoryFree(t_pointers);

  void *t_copy;
  ASSERT_TRUE(KyMemoryAllocateCopy("a\0b", 3, t_copy));
  // The zero in the middle would end a string comparison early, so the bytes are compared by
  // count.
  EXPECT_EQ(memcmp(t_copy, "a\0b", 3), 0);
  KyMemoryFree(t_copy);
}

TEST(Memory, MoveHandlesOverlap) {
  char t_text[] = "abcdef";
  // The target overlaps the end of the source. Copying upwards byte by byte would read places
  // already overwritten and give "ababab".
  KyMemoryMove(t_text + 2, t_text, 4);
  EXPECT_STREQ(t_text, "ababcd");
  // Now the target lies below the source, where copying downwards would be the wrong order.
  KyMemoryMove(t_text, t_text + 1, 5);
  EXPECT_STREQ(t_text, "babcdd");
  KyMemoryCopy(nullptr, nullptr, 0);
  KyMemoryMove(nullptr, nullptr, 0);
  KyMemoryClear(nullptr, 0);
}

TEST(Memory, EqualComparesEveryByteIncludingTheTail) {
  // A difference at each position of blocks of every length up to 9 covers
  // the whole four-byte steps and the tails after them.
  for (size_t t_length = 0; t_length <= 9; t_length++) {
    // The extra byte keeps the vectors non-empty at length 0 and gives a place for a difference
    // just past the compared range.
    std::vector<uint8_t> t_left(t_length + 1, 0x5A), t_right(t_length + 1, 0x5A);
    t_right[t_length] = 0;  // beyond the length: must not matter
    EXPECT_TRUE(KyMemoryEqual(t_left.data(), t_right.data(), t_length)) << t_length;
    for (size_t t_at = 0; t_at < t_length; t_at++) {
      t_right[t_at] = 0x5B;
      EXPECT_FALSE(KyMemoryEqual(t_left.data(), t_right.data(), t_length)) << t_length << " at " << t_at;
      // The byte is restored so that each round has exactly one difference.
      t_right[t_at] = 0x5A;
    }
  }
  EXPECT_TRUE(KyMemoryEqual(nullptr, nullptr, 0));
}

TEST(Memory, ArrayResizeKeepsTheCommonPrefix) {
  void *t_block;
  ASSERT_TRUE(KyMemoryAllocateCopy("\x01\x02\x03\x04\x05\x06", 6, t_block));
  // The arguments are old count, new count and element size: 6 bytes grow to 10, and bytes 6 to 9
  // must be zero.
  ASSERT_TRUE(KyArrayResize(t_block, 3, 5, 2));  // 3 pairs to 5 pairs
  const uint8_t *t_bytes = static_cast<const uint8_t *>(t_block);
  EXPECT_EQ(memcmp(t_bytes, "\x01\x02\x03\x04\x05\x06", 6), 0);
  for (int i = 6; i < 10; i++) EXPECT_EQ(t_bytes[i], 0) << i;
  ASSERT_TRUE(KyArrayResize(t_block, 5, 1, 2));
  EXPECT_EQ(memcmp(t_block, "\x01\x02", 2), 0);
  KyMemoryFree(t_block);

  void *t_none = nullptr;
  // From null and an old count of zero all 16 bytes are growth, hence zero.
  ASSERT_TRUE(KyArrayResize(t_none, 0, 4, 4));
  EXPECT_EQ(memcmp(t_none, "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16), 0);
  KyMemoryFree(t_none);
}

TEST(Memory, AppendGrowableKeepsEveryByte) {
  struct Step {
    size_t append;  // bytes appended at this step
    size_t used;    // used size after it
  };
  // Appends that cross whole-block sizes on the way.
  const Step kSteps[] = {
      {1, 1}, {4095, 4096}, {1, 4097}, {65536 - 4097, 65536}, {1, 65537}, {65535, 131072},
  };
  void *t_block = nullptr;
  size_t t_used = 0;
  std::vector<uint8_t> t_expected;
  // The counter wraps after 255 and runs on across the steps, so a byte lost or misplaced where
  // two appends meet shows in the final comparison.
  uint8_t t_next = 0;
  // The steps fill the buffer to exactly 4096 and 65536 bytes and then go one byte over each.
  for (const Step &t_step : kSteps) {
    std::vector<uint8_t> t_bytes(t_step.append);
    for (uint8_t &b : t_bytes) b = t_next++;
    // The answer is 0 on success. The block may move as it grows, so it is passed by reference and
    // any older pointer into it is stale.
    ASSERT_EQ(KyMemoryAppendGrowable(t_block, t_used, t_bytes.data(), 1, t_bytes.size()), 0);
    t_expected.insert(t_expected.end(), t_bytes.begin(), t_bytes.end());
    EXPECT_EQ(t_used, t_step.used);
  }
  EXPECT_EQ(memcmp(t_block, t_expected.data(), t_expected.size()), 0);
  KyMemoryFree(t_block);
}

TEST(Memory, AppendGrowableCountsElementsAndFailsOnOverflow) {
  void *t_block = nullptr;
  size_t t_used = 0;
  const uint32_t kWords[] = {1, 2, 3};
  ASSERT_EQ(KyMemoryAppendGrowable(t_block, t_used, kWords, sizeof(uint32_t), 3), 0);
  // The used size is in bytes, 3 * 4, though the append was given in elements.
  EXPECT_EQ(t_used, 12u);
  EXPECT_EQ(memcmp(t_block, kWords, 12), 0);
  void *t_before = t_block;
  // Here element size times count overflows, and the answer is 2.
  EXPECT_EQ(KyMemoryAppendGrowable(t_block, t_used, kWords, SIZE_MAX / 2, 4), 2);
  // This product fits, but adding the 12 bytes in use wraps: SIZE_MAX - 4 + 12 comes to 7.
  EXPECT_EQ(KyMemoryAppendGrowable(t_block, t_used, kWords, 1, SIZE_MAX - 4), 2);
  EXPECT_EQ(t_block, t_before);
  EXPECT_EQ(t_used, 12u);
  KyMemoryFree(t_block);
}

// A failed append keeps what was held; a cut-back block takes appends where
// it was cut; taking the block empties the buffer.
TEST(Memory, GrowableBytesAppendCutBackAndHandOn) {
  KyGrowableBytes t_bytes;
  // Appending nothing succeeds without allocating, so data stays null.
  EXPECT_TRUE(t_bytes.append(nullptr, 0));
  EXPECT_EQ(t_bytes.data(), nullptr);
  ASSERT_TRUE(t_bytes.append("abcdef", 6));
  // 6 + SIZE_MAX wraps to 5, less than is already held, so the sum has to be checked before any
  // byte is read.
  EXPECT_FALSE(t_bytes.append("x", SIZE_MAX));
  ASSERT_EQ(t_bytes.length(), 6u);
  t_bytes.truncate(2);
  std::vector<char> t_long(5000, 'z');
  ASSERT_TRUE(t_bytes.append(t_long.data(), t_long.size()));
  // 2 bytes kept and 5000 added; "ab" followed by z shows the append began at the cut.
  ASSERT_EQ(t_bytes.length(), 5002u);
  EXPECT_EQ(memcmp(t_bytes.data(), "abzz", 4), 0);
  // The block now belongs to t_block, and the buffer is back to its empty state.
  KyOwnedBlock<uint8_t> t_block = t_bytes.take();
  ASSERT_NE(t_block, nullptr);
  EXPECT_EQ(t_block.get()[5001], 'z');
  EXPECT_EQ(t_bytes.length(), 0u);
  EXPECT_EQ(t_bytes.data(), nullptr);
}

TEST(MemoryFaultInjection, FailsTheArmedAllocationOnceThenSucceeds) {
  if (!KyAssertionsEnabled()) GTEST_SKIP() << "fault injection is off in this build";
  // Counting starts at zero: the malloc is 0, KyNew is 1, and the KyMemoryAllocate below is 2 and
  // fails. KyMakeOwned then succeeds because an armed failure fires once.
  KyMemoryFailAt(2);
  void *t_first = KyMemoryMalloc(8);
  std::unique_ptr<int> t_second(KyNew<int>(5));
  EXPECT_FALSE(KyMemoryFailureInjected());
  void *t_untouched = reinterpret_cast<void *>(0x1234);
  EXPECT_FALSE(KyMemoryAllocate(8, t_untouched));
  EXPECT_EQ(t_untouched, reinterpret_cast<void *>(0x1234));
  EXPECT_TRUE(KyMemoryFailureInjected());
  std::unique_ptr<int> t_after = KyMakeOwned<int>(3);
  EXPECT_NE(t_after, nullptr);
  KyMemoryFailNever();
  ASSERT_NE(t_first, nullptr);
  ASSERT_NE(t_second.get(), nullptr);
  EXPECT_EQ(*t_second.get(), 5);
  KyMemoryFree(t_first);
}

TEST(MemoryFaultInjection, EachAllocatorCountsTowardsTheArmedFailure) {
  if (!KyAssertionsEnabled()) GTEST_SKIP() << "fault injection is off in this build";
  void *t_block = nullptr;
  // Each failure is used up by the call after it, so it is armed anew for each allocator.
  KyMemoryFailAt(0);
  EXPECT_EQ(KyNew<int>(1), nullptr);
  KyMemoryFailAt(0);
  EXPECT_FALSE(KyMemoryNew(4, t_block));
  KyMemoryFailAt(0);
  EXPECT_EQ(KyNewArray<int>(4), nullptr);
  // Nothing is armed here; the array call above consumed the last failure.
  ASSERT_TRUE(KyMemoryAllocate(4, t_block));
  void *t_moved = nullptr;
  KyMemoryFailAt(0);
  // The result goes to a separate pointer, so after the failure t_block is still valid and is
  // freed below.
  EXPECT_FALSE(KyMemoryReallocate(t_block, 64, t_moved));
  KyMemoryFailNever();
  KyMemoryFree(t_block);
}

// An owned block resized keeps its bytes; a failed resize leaves it owning
// the old block, whole (LSan sees a leak or a double free otherwise).
TEST(MemoryFaultInjection, OwnedBlockResizeKeepsTheBlockOnFailure) {
  if (!KyAssertionsEnabled()) GTEST_SKIP() << "fault injection is off in this build";
  char *t_chars;
  ASSERT_TRUE(KyMemoryAllocateCopy("abcd", 4, reinterpret_cast<void *&>(t_chars)));
  KyOwnedBlock<char[]> t_block(t_chars);
  ASSERT_TRUE(KyMemoryReallocate(t_block, 4096));
  EXPECT_EQ(memcmp(t_block.get(), "abcd", 4), 0);
  // Taken after the first resize, which may have moved the block.
  char *t_before = t_block.get();
  KyMemoryFailAt(0);
  EXPECT_FALSE(KyMemoryReallocate(t_block, 1 << 20));
  KyMemoryFailNever();
  EXPECT_EQ(t_block.get(), t_before);
  EXPECT_EQ(t_block[3], 'd');
}

// Appending to an owned array keeps the earlier items; a failed append
// leaves items and count as they were.
TEST(MemoryFaultInjection, OwnedArrayAppendKeepsItemsOnFailure) {
  if (!KyAssertionsEnabled()) GTEST_SKIP() << "fault injection is off in this build";
  KyOwnedBlock<int[]> t_items;
  uint16_t t_count = 0;
  // The append raises t_count itself through the reference.
  for (int i = 0; i < 5; i++) ASSERT_TRUE(KyMemoryAppendItem(t_items, t_count, i * 10));
  KyMemoryFailAt(0);
  EXPECT_FALSE(KyMemoryAppendItem(t_items, t_count, 99));
  KyMemoryFailNever();
  ASSERT_EQ(t_count, 5u);
  for (int i = 0; i < 5; i++) EXPECT_EQ(t_items[i], i * 10);
}

// Rows keep their values and order as the array grows; when the new array
// cannot be had the old one stays, rows and all.
TEST(MemoryFaultInjection, RowsMoveOverWhenTheArrayGrows) {
  if (!KyAssertionsEnabled()) GTEST_SKIP() << "fault injection is off in this build";
  std::unique_ptr<std::unique_ptr<int>[]> t_rows;
  uint16_t t_capacity = 0;
  uint16_t t_count = 0;
  for (int i = 0; i < 20; i++) {
    // This only ensures a free slot at t_count and updates the capacity; the caller stores the row
    // and raises the count.
    ASSERT_TRUE(KyRowsMakeRoom(t_rows, t_capacity, t_count));
    t_rows[t_count++] = KyMakeOwned<int>(i);
  }
  EXPECT_GE(t_capacity, 20u);
  // The array is filled to capacity so that the next call has to allocate. With a slot free it
  // could succeed without meeting the armed failure.
  for (; t_count < t_capacity; t_count++) t_rows[t_count] = KyMakeOwned<int>(-1);
  std::unique_ptr<int> *t_before = t_rows.get();
  KyMemoryFailAt(0);
  EXPECT_FALSE(KyRowsMakeRoom(t_rows, t_capacity, t_count));
  KyMemoryFailNever();
  EXPECT_EQ(t_rows.get(), t_before);
  for (int i = 0; i < 20; i++) EXPECT_EQ(*t_rows[i], i);
}

TEST(AssertDeathTest, AFailedInvariantAbortsInTheTestBuild) {
  if (!KyAssertionsEnabled()) GTEST_SKIP() << "assertions are off in this build";
  // The expected message is a regular expression, so the plus is escaped, with the backslash
  // doubled for the string literal.
  EXPECT_DEATH(KY_ASSERT(1 + 1 == 3), "invariant failed: 1 \\+ 1 == 3");
}
