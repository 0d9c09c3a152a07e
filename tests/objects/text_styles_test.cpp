// Text style words as texts and as font flags.
#include "objects/text_styles.h"

#include <gtest/gtest.h>

#include <string>

#include "core/error_list.h"
#include "core/eval_context.h"
#include "support/script_harness.h"

namespace {

// Each text goes through the parser to a style word and back through the formatter, so the table
// pins both directions. The low hex digit carries the weight and the next one the width: 0x57 is
// bold at normal width, 0x35 normal weight condensed. Higher bits add italic, underline and the
// like.
TEST(TextStyles, StyleTextsParseAndFormatWithTheirErrors) {
  KyScriptHarness t_harness;
  struct Case {
    const char *text;
    int32_t style;  // -1: refused with 346
    const char *formatted;
  } const kCases[] = {
      {"bold,italic", 0x157, "bold,italic"},
      {"bold, italic", 0x157, "bold,italic"},
      {"condensed", 0x35, "condensed"},
      {"box,threedbox", 0x855, "threedbox"},
      {"bold,plain", 0x55, "plain"},
      {"plain,bold", 0x57, "bold"},
      {"oblique,underline,link", 0x5255, "oblique,underline,link"},
      {"", 0, "undefined,undefined"},
      {"bold ,italic", -1, nullptr},
      {"wobbly", -1, nullptr},
  };
  for (const Case &c : kCases) {
    // Without this, the "346," left by "bold ,italic" could satisfy the check for "wobbly".
    Kyexecerrors->clear();
    KyTextAttributeValue t_value{};
    const bool t_done = KyTextAttsParse(kKyPropertyTextStyle, KyStringSliceFromCString(c.text), t_value);
    EXPECT_EQ(t_done, c.style >= 0) << c.text;
    if (!t_done) {
      KyStringSlice t_errors = Kyexecerrors->gettext();
      EXPECT_EQ(std::string(t_errors.chars, t_errors.length).substr(0, 4), "346,") << c.text;
      // Refused cases have a null formatted text, which must not reach the comparison below.
      continue;
    }
    EXPECT_EQ(t_value.style, c.style) << c.text;
    KyEvalContext t_result;
    ASSERT_TRUE(KyTextAttsFormat(kKyPropertyTextStyle, t_result, t_value));
    KyStringSlice t_text = t_result.getstring();
    EXPECT_EQ(std::string(t_text.chars, t_text.length), c.formatted) << c.text;
  }
  KyTextAttributeValue t_weight{};
  // Weight digit F has no word, while width 5 is normal and adds none, hence a single "undefined";
  // style 0 lacks both and gives two.
  t_weight.style = 0x5F;
  KyEvalContext t_result;
  ASSERT_TRUE(KyTextAttsFormat(kKyPropertyTextStyle, t_result, t_weight));
  KyStringSlice t_text = t_result.getstring();
  EXPECT_EQ(std::string(t_text.chars, t_text.length), "undefined");
}

TEST(TextStyles, KindsAndFontFlags) {
  uint16_t t_style = 0x58;  // extrabold
  EXPECT_FALSE(KyTextStyleHasKind(t_style, kKyTextStyleKindBold));
  // The kind test matches the exact weight, so 8 is not bold; setting the kind replaces the digit,
  // 0x58 to 0x57.
  KyTextStyleSetKind(t_style, kKyTextStyleKindBold, true);
  EXPECT_EQ(t_style, 0x57);
  for (uint32_t k = 1; k <= 10; k++) EXPECT_FALSE(KyTextStyleHasKind(0x55, k)) << k;
  EXPECT_EQ(KyTextStyleToFontFlags(0x55), 0);
  EXPECT_EQ(KyTextStyleToFontFlags(0x157), kKyFontFlagBold | kKyFontFlagItalic);
  // Font flags are coarser than kinds: weight 6 already yields bold, and width 4 below yields
  // condensed just as 3 would on the way back.
  EXPECT_EQ(KyTextStyleToFontFlags(0x76), kKyFontFlagBold | kKyFontFlagExpanded);
  EXPECT_EQ(KyTextStyleToFontFlags(0x45 | kKyTextStyleOblique), kKyFontFlagCondensed | kKyFontFlagOblique);
  EXPECT_EQ(KyTextStyleFromFontFlags(kKyFontFlagBold | kKyFontFlagItalic), 0x157);
  // Condensed is applied last and wins.
  EXPECT_EQ(KyTextStyleFromFontFlags(kKyFontFlagExpanded | kKyFontFlagCondensed), 0x35);
}

}  // namespace
