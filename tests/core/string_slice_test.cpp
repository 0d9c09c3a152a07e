/*
 * Checks byte slices and the C-string and memory helpers beside them: equality, ordering,
 * searching and copying. Tests with many inputs walk a table whose rows pair the input with the
 * expected answer, and a trace or streamed value names the row that failed. Slice turns a
 * std::string into a pointer with a length, so that bytes after a NUL take part. Copies handed
 * back belong to the test, which releases them with KyMemoryFree.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/memory.h"
#include "core/string_slice.h"

namespace {

// Reduces a comparison result to -1, 0 or 1, so that the tables state the order and not the
// distance.
int Sign(int p_value) { return p_value < 0 ? -1 : (p_value > 0 ? 1 : 0); }

// The slice points into p_text, which must outlive it; a temporary string would leave it dangling.
KyStringSlice Slice(const std::string &p_text) {
  return KyStringSliceMake(p_text.data(), static_cast<uint32_t>(p_text.size()));
}

}  // namespace

TEST(StringSlice, CaselessAndExactEquality) {
  struct Case {
    std::string left, right;
    bool caseless, exact;
  };
  // "[" and "{" (0x5B, 0x7B) lie 0x20 apart, as do 0xD7 and 0xF7, just like the two cases of a
  // letter. They must stay unequal, so folding cannot simply ignore that one bit.
  const Case kCases[] = {
      {"Mouseup", "mouseUp", true, false},
      {"mouseUp", "mouseUp", true, true},
      {"abc", "abcd", false, false},          // lengths differ: no byte matters
      {"ABC", "abcd", false, false},
      {"\xC9T\xC9", "\xE9t\xE9", true, false},  // the code page's accented capitals fold
      {"\x8E", "\x9E", true, false},           // Z caron
      {"e", "\xE9", false, false},             // no accent folding
      {"[", "{", false, false},
      {"\xD7", "\xF7", false, false},
      {"", "", true, true},
      {std::string("ab\0x", 4), std::string("ab\0y", 4), false, true},  // exact stops at a NUL in both
      {std::string("ab\0x", 4), std::string("AB\0X", 4), true, false},  // caseless does not
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.left + " / " + c.right);
    KyStringSlice t_left = Slice(c.left), t_right = Slice(c.right);
    EXPECT_EQ(t_left.isequalto(t_right), c.caseless);
    EXPECT_EQ(t_left.isnotequalto(t_right), !c.caseless);
    EXPECT_EQ(t_right.isequalto(t_left), c.caseless);
    EXPECT_EQ(t_left.isequalexact(t_right), c.exact);
  }
}

TEST(StringSlice, SamePointerIsEqualWithoutReadingTheBytes) {
  // The claimed length runs far past the block: reading it would be caught.
  char *t_block = static_cast<char *>(KyMemoryMalloc(4));
  KyStringSlice t_slice = KyStringSliceMake(t_block, 100);
  EXPECT_TRUE(t_slice.isequalto(t_slice));
  EXPECT_TRUE(t_slice.isequalexact(t_slice));
  EXPECT_FALSE(t_slice.isnotequalto(t_slice));
  KyMemoryFree(t_block);

  // Different pointers, one of them null, but both lengths are 0: the slices are equal with no
  // byte to compare.
  KyStringSlice t_empty = KyStringSliceMake(nullptr, 0), t_other = KyStringSliceMake("x", 0);
  EXPECT_TRUE(t_empty.isequalto(t_other));
  EXPECT_TRUE(t_empty.isequalexact(t_other));
}

TEST(StringSlice, SetAndClone) {
  KyStringSlice t_slice;
  t_slice.setcstring("hello");
  EXPECT_EQ(t_slice.length, 5u);
  EXPECT_TRUE(t_slice.set(nullptr));
  EXPECT_EQ(t_slice.chars, nullptr);
  EXPECT_EQ(t_slice.length, 0u);
  t_slice.setcstring("");
  EXPECT_EQ(t_slice.length, 0u);
  EXPECT_EQ(KyStringSliceFromCString("abc").length, 3u);

  // The slice ends in the middle of the literal, with "e" and no NUL after it, so clone has to add
  // the terminator itself.
  KyStringSlice t_part = KyStringSliceMake(&"abcdef"[1], 3);
  char *t_copy = t_part.clone();
  EXPECT_STREQ(t_copy, "bcd");
  KyMemoryFree(t_copy);
  t_copy = KyStringSliceMake(nullptr, 0).clone();
  ASSERT_NE(t_copy, nullptr);
  EXPECT_STREQ(t_copy, "");
  KyMemoryFree(t_copy);
}

TEST(StringSlice, FindCharNarrowAndWide) {
  const char *kText = "a,b";
  const char *t_chars = kText;
  uint32_t t_length = 3;
  // A hit moves the pointer to the match itself and shortens the length by the bytes passed: from
  // 3 at "a" to 2 at the comma. To search on, a caller must first step over the match.
  EXPECT_TRUE(KyStringSlice::findchar(t_chars, t_length, ',', false));
  EXPECT_EQ(t_chars, kText + 1);
  EXPECT_EQ(t_length, 2u);

  t_chars = kText;
  t_length = 3;
  EXPECT_FALSE(KyStringSlice::findchar(t_chars, t_length, ';', false));
  EXPECT_EQ(t_chars, kText);
  EXPECT_EQ(t_length, 3u);

  t_chars = kText;
  t_length = 1;  // the comma lies beyond the length
  EXPECT_FALSE(KyStringSlice::findchar(t_chars, t_length, ',', false));

  // UTF-16 "a,b\xE9", at an odd address to show no alignment is assumed.
  alignas(2) char t_buffer[12] = {};
  const uint16_t kUnits[] = {'a', ',', 'b', 0xE9, 0x2C00};
  memcpy(t_buffer + 1, kUnits, sizeof kUnits);
  const char *t_wide = t_buffer + 1;
  struct Case {
    char byte;
    uint32_t length;
    bool found;
    uint32_t offset;
  };
  // Offsets and lengths count bytes, so "b", the third unit, is at 4 with 6 bytes left. A length
  // of 3 covers "a" and only half of the comma's unit.
  const Case kCases[] = {
      {',', 10, true, 2},
      {'b', 10, true, 4},
      {'\xE9', 10, true, 6},  // the unit equal to the byte's own value
      {',', 3, false, 0},     // an odd byte at the end is not a unit
      {'\0', 10, false, 0},   // 0x2C00 is not a comma, and no unit is zero
      {'a', 1, false, 0},
  };
  for (const Case &c : kCases) {
    t_chars = t_wide;
    t_length = c.length;
    EXPECT_EQ(KyStringSlice::findchar(t_chars, t_length, c.byte, true), c.found) << int(c.byte);
    EXPECT_EQ(t_chars, t_wide + c.offset) << int(c.byte);
    EXPECT_EQ(t_length, c.length - c.offset) << int(c.byte);
  }
}

TEST(StringSlice, CaselessComparisonOrders) {
  struct Case {
    std::string left, right;
    uint32_t count;
    int memory;   // sign over count bytes
    int cstring;  // sign up to the NUL
  };
  // "[" (0x5B) against "a" (0x61) shows the direction of folding: with "a" raised to "A" (0x41)
  // the sign would turn round.
  const Case kCases[] = {
      {"apple", "BANANA", 5, -1, -1},
      {"Zebra", "apple", 5, 1, 1},
      {"abc", "ABCD", 3, 0, -1},
      {"ABCD", "abc", 3, 0, 1},
      {std::string("a\0b", 3), std::string("A\0c", 3), 3, -1, 0},  // only the memory form reads past a NUL
      {"\xC9", "\xE9", 1, 0, 0},
      {"\xC9", "f", 1, 1, 1},   // lowered to 0xE9, still above "f"
      {"[", "a", 1, -1, -1},    // "[" stays 0x5B
      {"", "", 0, 0, 0},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.left + " / " + c.right);
    EXPECT_EQ(Sign(KyMemoryCompareCaseless(c.left.data(), c.right.data(), c.count)), c.memory);
    EXPECT_EQ(Sign(KyCStringCompareCaseless(c.left.c_str(), c.right.c_str())), c.cstring);
  }
  EXPECT_EQ(KyMemoryCompareCaseless("b", "A", 1), 'b' - 'a');
}

TEST(StringSlice, NullSafeCStringEquality) {
  struct Case {
    const char *left, *right;
    bool caseless, exact, prefix2;
  };
  // Null equals only null, not an empty string. The prefix test minds case and stops at a shared
  // NUL: "a" matches "a" for 2 bytes, but fails against "ab", where a NUL meets "b".
  const Case kCases[] = {
      {nullptr, nullptr, true, true, true},
      {nullptr, "", false, false, false},
      {"", nullptr, false, false, false},
      {"abc", "abd", false, false, true},
      {"abc", "ABC", true, false, false},
      {"a", "a", true, true, true},
      {"a", "ab", false, false, false},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(std::string(c.left ? c.left : "(null)") + " / " + (c.right ? c.right : "(null)"));
    EXPECT_EQ(KyCStringIsEqualToCaseless(c.left, c.right), c.caseless);
    EXPECT_EQ(KyCStringIsEqualTo(c.left, c.right), c.exact);
    EXPECT_EQ(KyCStringIsEqualToPrefix(c.left, c.right, 2), c.prefix2);
  }
}

TEST(StringSlice, Duplicates) {
  EXPECT_EQ(KyCStringDuplicate(nullptr), nullptr);
  char *t_copy = KyCStringDuplicate("text");
  EXPECT_STREQ(t_copy, "text");
  KyMemoryFree(t_copy);
  // The given length rules here, so the NUL inside is copied along; the fifth byte compared below
  // is the terminator that the call adds.
  t_copy = KyCStringDuplicateChars("a\0bc", 4);
  ASSERT_NE(t_copy, nullptr);
  EXPECT_EQ(memcmp(t_copy, "a\0bc\0", 5), 0);
  KyMemoryFree(t_copy);
  void *t_block = KyMemoryClone("\x01\x02\x03", 3);
  ASSERT_NE(t_block, nullptr);
  EXPECT_EQ(memcmp(t_block, "\x01\x02\x03", 3), 0);
  KyMemoryFree(t_block);
  t_block = KyMemoryClone(nullptr, 0);
  EXPECT_NE(t_block, nullptr);
  KyMemoryFree(t_block);
}
