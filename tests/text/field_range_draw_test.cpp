// Text properties of ranges as a person sees them: a field on an offscreen
// card is styled by script, word by word and line by line, drawn by the
// update pass, and probed inside the bands the formatted properties name;
// a later change redraws the field with the new look.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "core/eval_context.h"
#include "core/redraw.h"
#include "objects/text_styles.h"
#include "support/offscreen_card.h"
#include "support/script_harness.h"
#include "tests/text/text_fixture.h"
#include "text/field.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

struct Band {
  int32_t left, top, width, height;
};

class FieldRangeDrawTest : public ::testing::Test {
 protected:
  static constexpr uint16_t kWidth = 320, kHeight = 160;
  static void TearDownTestSuite() { TextSuiteFinalize(); }

  void SetUp() override {
    m_field = new KyField();
    m_field->setname("f");
    ASSERT_TRUE(m_field->setfontattrs("DejaVu Sans", 12, kKyTextStylePlain));
    m_offscreen.place(m_field, KyRectangle{10, 10, 300, 140});
    m_field->open();
    ASSERT_EQ(run("set the backgroundColor of field 1 to \"255,255,255\"\n"
                  "set the fixedLineHeight of field 1 to false\n"
                  "put \"red green blue\" & return & \"second line\" & return & \"third\" into field 1"),
              "");
  }

  std::string run(const std::string &p_statements) {
    EXPECT_TRUE(m_harness.load("on runit\nglobal g\n" + p_statements + "\nend runit\n")) << m_harness.parseerrors();
    KyScriptOutcome t_out = m_harness.call("runit");
    return t_out.status == kKyExecStatusNormal ? "" : "<error " + t_out.execerrors + ">";
  }
  int32_t number(const std::string &p_expression) {
    EXPECT_EQ(run("put " + p_expression + " into g"), "");
    return std::atoi(m_harness.global("g").c_str());
  }
  // Where the chunk's text lies on the card.
  Band band(const std::string &p_chunk) {
    return Band{number("the formattedLeft of " + p_chunk), number("the formattedTop of " + p_chunk),
                number("the formattedWidth of " + p_chunk), number("the formattedHeight of " + p_chunk)};
  }
  void render() { KyRedrawUpdateScreen(); }
  uint32_t px(int32_t x, int32_t y) { return m_offscreen.surface()->pixel(x, y) & 0xFFFFFF; }
  template <typename F>
  int count(const Band &b, F p_test) {
    int n = 0;
    for (int32_t y = b.top; y < b.top + b.height; y++)
      for (int32_t x = b.left; x < b.left + b.width; x++) n += p_test(px(x, y)) ? 1 : 0;
    return n;
  }
  static bool Reddish(uint32_t p) { return (p >> 16 & 0xFF) > 0xA0 && (p >> 8 & 0xFF) < 0x60 && (p & 0xFF) < 0x60; }
  static bool Dark(uint32_t p) { return (p >> 16 & 0xFF) < 0x60 && (p >> 8 & 0xFF) < 0x60 && (p & 0xFF) < 0x60; }
  static bool Greenish(uint32_t p) {
    return (p >> 16 & 0xFF) < 0x40 && (p >> 8 & 0xFF) > 0xA0 && (p & 0xFF) < 0x40;
  }

  KyScriptHarness m_harness;
  KyOffscreenCard m_offscreen{kWidth, kHeight};
  KyField *m_field = nullptr;
};

TEST_F(FieldRangeDrawTest, StyledRangesShowWhereTheirTextIs) {
  ASSERT_EQ(run("set the textColor of word 1 of field 1 to \"255,0,0\"\n"
                "set the textStyle of word 2 of field 1 to \"bold\"\n"
                "set the backgroundColor of line 2 of field 1 to \"0,200,0\"\n"
                "set the textSize of line 3 of field 1 to 20"),
            "");
  render();
  const Band t_red = band("word 1 of field 1"), t_green = band("word 2 of field 1"), t_blue = band("word 3 of field 1");
  ASSERT_GT(t_red.width, 0);
  // The coloured word is drawn red, the words after it dark.
  EXPECT_GT(count(t_red, Reddish), 10);
  EXPECT_EQ(count(t_red, Dark), 0);
  EXPECT_EQ(count(t_blue, Reddish), 0);
  EXPECT_GT(count(t_blue, Dark), 10);
  // Bold ink is heavier than the same word plain.
  const int t_bold_ink = count(t_green, Dark);
  ASSERT_EQ(run("set the textStyle of word 2 of field 1 to empty"), "");
  render();
  EXPECT_LT(count(band("word 2 of field 1"), Dark), t_bold_ink);
  // The second line's band is green right across the field, past its text;
  // the first line's is white there.
  const Band t_line2 = band("line 2 of field 1"), t_line1 = band("line 1 of field 1");
  const int32_t t_past = t_line2.left + t_line2.width + 20;
  EXPECT_TRUE(Greenish(px(t_past, t_line2.top + t_line2.height / 2)));
  EXPECT_EQ(px(t_past, t_line1.top + t_line1.height / 2), kWhite);
  // The larger line is taller and its text reaches lower.
  const Band t_line3 = band("line 3 of field 1");
  EXPECT_GT(t_line3.height, t_line1.height);
  EXPECT_GT(count(t_line3, Dark), count(band("char 1 to 5 of line 2 of field 1"), Dark));
  // A picture of it for a person to look at, when asked for.
  const char *t_png = getenv("KY_TEST_PNG_DIR");
  if (t_png != nullptr) {
    const std::string t_path = std::string(t_png) + "/field_range.png";
    EXPECT_TRUE(KyOffscreenSurfaceWritePng(*m_offscreen.surface(), t_path.c_str()));
  }
}

}  // namespace
