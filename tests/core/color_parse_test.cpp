// Colour texts through the screen's parser: names keep their text, other
// forms none, a bad text is error 415 with everything left as it was.
#include "core/color_parse.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/cstring.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "support/script_harness.h"

namespace {

TEST(ColorParse, NamesNumbersAndFailures) {
  KyScriptHarness t_harness;  // the error lists
  KyColor t_color = {};
  char *t_name = nullptr;
  KyEvalContext t_text;

  // A name parses to its colour and hands back a text that the test frees at the end. Each
  // component is 16 bits wide, so full red is 0xFFFF.
  t_text.copycstring("Red");
  ASSERT_TRUE(KyColorParse(t_color, t_name, t_text, 3, 4));
  EXPECT_EQ(t_color.red, 0xFFFF);
  EXPECT_EQ(t_color.green, 0);
  ASSERT_NE(t_name, nullptr);
  EXPECT_STREQ(t_name, "Red");

  // The 8-bit 128 ends up in the high byte of the 16-bit green, which is why it is shifted down by
  // 8 before comparing.
  t_text.copycstring("0,128,255");
  ASSERT_TRUE(KyColorParse(t_color, t_name, t_text, 3, 4));
  EXPECT_EQ(t_color.green >> 8, 128);
  EXPECT_EQ(t_name, nullptr);

  // The numeric form left t_name null, so cloning over it loses no allocation. The clone gives the
  // failing parse a text it could wrongly replace.
  KyCStringClone("kept", t_name);
  const KyColor t_before = t_color;
  t_text.copycstring("nonsense");
  EXPECT_FALSE(KyColorParse(t_color, t_name, t_text, 3, 4));
  EXPECT_STREQ(t_name, "kept");
  EXPECT_EQ(memcmp(&t_before, &t_color, sizeof(KyColor)), 0);
  EXPECT_EQ(t_harness.execerrors(), "415,3,4,nonsense");
  KyMemoryFree(t_name);
}

TEST(ColorParse, ComponentsAsFractions) {
  EXPECT_DOUBLE_EQ(KyColorComponentToReal(65535), 1.0);
  EXPECT_DOUBLE_EQ(KyColorComponentToReal(0), 0.0);
  // 0.5 * 65535 is 32767.5, and the fraction is cut off, not rounded up to 32768.
  EXPECT_EQ(KyColorComponentFromReal(0.5), 32767);
  EXPECT_EQ(KyColorComponentFromReal(1.0), 65535);
  // Values outside 0 to 1 are clamped; a plain conversion would not fit in 16 bits.
  EXPECT_EQ(KyColorComponentFromReal(2.0), 65535);
  EXPECT_EQ(KyColorComponentFromReal(-1.0), 0);
}

}  // namespace
