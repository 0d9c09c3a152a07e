/*
 * Checks case folding over the Western code page in both directions, and switching a byte out of
 * the space class.
 */
#include <gtest/gtest.h>

#include "platform/host/charclass.h"

TEST(CharClass, WesternCodePageFoldsAccentedCapitals) {
  EXPECT_EQ(KyCharFold('A'), 'a');
  EXPECT_EQ(KyCharFold(0xC9), 0xE9);  // E acute
  EXPECT_EQ(KyCharFold(0x8A), 0x9A);  // S caron
  EXPECT_EQ(KyCharFold(0x9F), 0xFF);  // Y diaeresis
  EXPECT_EQ(KyCharFold(0xD7), 0xD7);  // multiplication sign has no case
  EXPECT_EQ(KyCharFold('1'), '1');
  EXPECT_EQ(KyCharFoldUpper(0xFF), 0x9F);
}

TEST(CharClass, NoBreakSpaceCanLeaveTheSpaceClass) {
  KyCharClassReset();
  EXPECT_TRUE(KyCharIsSpace(0xA0));
  KyCharClassSetSpace(0xA0, false);
  EXPECT_FALSE(KyCharIsSpace(0xA0));
  EXPECT_TRUE(KyCharIsSpace('\t'));
  EXPECT_FALSE(KyCharIsSpace('x'));
  // The space class is global, so the change is undone for later tests.
  KyCharClassReset();
}
