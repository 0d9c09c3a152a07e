// Graphics drawn on an offscreen card: fills under each rule, strokes with
// dashes and arrow heads, markers on each vertex, gradients and labels,
// with pixels probed and the card kept as a picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cmath>
#include <string>
#include <vector>

#include "controls/graphic.h"
#include "core/eval_context.h"
#include "core/names.h"
#include "core/redraw.h"
#include "core/engine_init.h"
#include "core/scoped_restore.h"
#include "core/threads.h"
#include "objects/text_styles.h"
#include "support/offscreen_card.h"
#include "support/offscreen_surface.h"
#include "support/script_harness.h"

namespace {

// The card's own grey.
const uint32_t kCard = 0xC0C0C0;

void Set(KyObject *p_object, KyPropertyCode p_which, const std::string &p_value) {
  KyEvalContext t_value;
  t_value.copychars(p_value.data(), static_cast<uint32_t>(p_value.size()));
  EXPECT_EQ(p_object->setprop(0, p_which, t_value, false), kKyExecStatusNormal) << p_which << " " << p_value;
}

void SetKey(KyObject *p_object, KyPropertyCode p_which, const char *p_key, const std::string &p_value) {
  KyName *t_key = nullptr;
  ASSERT_TRUE(KyNameCreateWithCString(p_key, t_key));
  KyEvalContext t_value;
  t_value.copychars(p_value.data(), static_cast<uint32_t>(p_value.size()));
  EXPECT_EQ(p_object->setarrayprop(0, p_which, t_value, t_key, false), kKyExecStatusNormal);
  KyNameRelease(t_key);
}

class GraphicDrawTest : public ::testing::Test {
 protected:
  void SetUp() override { KyRenderLocksCreate(); }
  void TearDown() override { KyRenderLocksRelease(); }
  KyGraphic *add(const char *p_style, const KyRectangle &p_rect) {
    KyGraphic *t_graphic = KyGraphicNew(nullptr);
    EXPECT_TRUE(t_graphic->setfontattrs("DejaVu Sans", 16, kKyTextStylePlain));
    m_card.place(t_graphic, p_rect);  // opens it with the card
    Set(t_graphic, kKyPropertyStyle, p_style);
    return t_graphic;
  }
  uint32_t px(int32_t x, int32_t y) { return m_card.surface()->pixel(x, y) & 0xFFFFFF; }
  // Each channel within 2 of the colour (antialiased edges round).
  bool near(int32_t x, int32_t y, uint32_t p_colour) {
    const uint32_t c = px(x, y);
    for (int s = 0; s < 24; s += 8)
      if (std::abs(int((c >> s) & 0xFF) - int((p_colour >> s) & 0xFF)) > 2) return false;
    return true;
  }
  void update() {
    m_card.stack->viewdirtyall();
    KyRedrawUpdateScreen();
  }
  void keep(const char *p_name) {
    const char *t_dir = getenv("KY_TEST_PNG_DIR");
    if (t_dir == nullptr) return;
    EXPECT_TRUE(KyOffscreenSurfaceWritePng(*m_card.surface(), (std::string(t_dir) + "/" + p_name).c_str()));
  }

  KyScriptHarness m_harness;
  KyOffscreenCard m_card{400, 300};
};

TEST_F(GraphicDrawTest, ACardOfMixedGraphics) {
  // A filled rectangle with a thick outline.
  KyGraphic *t_box = add("rectangle", {10, 10, 80, 60});
  Set(t_box, kKyPropertyFilled, "true");
  Set(t_box, kKyPropertyBackColor, "255,0,0");
  Set(t_box, kKyPropertyForeColor, "0,0,255");
  Set(t_box, kKyPropertyLineSize, "4");
  // An oval filled with a radial gradient, white in the middle.
  KyGraphic *t_oval = add("oval", {110, 10, 120, 80});
  Set(t_oval, kKyPropertyFilled, "true");
  SetKey(t_oval, kKyPropertyFillGradient, "ramp", "0,255,255,255\n1,0,128,0");
  SetKey(t_oval, kKyPropertyFillGradient, "type", "radial");
  SetKey(t_oval, kKyPropertyFillGradient, "to", "230,50");
  SetKey(t_oval, kKyPropertyFillGradient, "via", "170,90");
  // A figure-eight filled even-odd: its crossing square stays empty.
  KyGraphic *t_eight = add("polygon", {0, 0, 10, 10});
  Set(t_eight, kKyPropertyFilled, "true");
  Set(t_eight, kKyPropertyFillRule, "evenodd");
  Set(t_eight, kKyPropertyBackColor, "0,0,0");
  Set(t_eight, kKyPropertyPoints, "250,20\n330,20\n330,60\n290,60\n290,40\n370,40\n370,80\n250,80\n250,20");
  // A dashed line with arrows at both ends.
  KyGraphic *t_line = add("line", {0, 0, 10, 10});
  Set(t_line, kKyPropertyLineSize, "3");
  Set(t_line, kKyPropertyDashes, "8,4");
  Set(t_line, kKyPropertyStartArrow, "true");
  Set(t_line, kKyPropertyEndArrow, "true");
  Set(t_line, kKyPropertyForeColor, "128,0,128");
  Set(t_line, kKyPropertyPoints, "30,140\n190,140");
  // A polygon with square markers on its vertices.
  KyGraphic *t_marked = add("polygon", {0, 0, 10, 10});
  Set(t_marked, kKyPropertyPoints, "230,120\n330,120\n280,190\n230,120");
  Set(t_marked, kKyPropertyMarkerPoints, "-4,-4\n4,-4\n4,4\n-4,4\n-4,-4");
  Set(t_marked, kKyPropertyMarkerFilled, "true");
  Set(t_marked, kKyPropertyBorderColor, "255,160,0");
  Set(t_marked, kKyPropertyHiliteColor, "0,0,0");
  // A regular hexagon, filled, with a label.
  KyGraphic *t_hex = add("regular", {20, 180, 120, 100});
  Set(t_hex, kKyPropertyPolySides, "6");
  Set(t_hex, kKyPropertyFilled, "true");
  Set(t_hex, kKyPropertyBackColor, "255,255,0");
  Set(t_hex, kKyPropertyLabel, "Six");
  Set(t_hex, kKyPropertyShowName, "true");
  // A pie outline: a quarter arc, filled, stroked with its radii.
  KyGraphic *t_arc = add("oval", {170, 200, 90, 90});
  Set(t_arc, kKyPropertyStartAngle, "0");
  Set(t_arc, kKyPropertyArcAngle, "90");
  Set(t_arc, kKyPropertyFilled, "true");
  Set(t_arc, kKyPropertyBackColor, "0,200,255");
  Set(t_arc, kKyPropertyLineSize, "2");
  update();
  keep("graphics_mixed.png");

  EXPECT_EQ(px(50, 40), 0xFF0000u) << "the rectangle's fill";
  EXPECT_EQ(px(11, 40), 0x0000FFu) << "its outline, inside the rectangle";
  EXPECT_EQ(px(170, 50) & 0xF0F0F0, 0xF0F0F0u) << "the gradient's origin is white";
  EXPECT_EQ(px(260, 30), 0x000000u) << "the eight's first loop";
  EXPECT_EQ(px(310, 50), kCard) << "where the loops cross, even-odd leaves it empty";
  EXPECT_EQ(px(350, 70), 0x000000u) << "the second loop";
  EXPECT_EQ(px(34, 140), 0x800080u) << "the first dash";
  EXPECT_EQ(px(40, 140), kCard) << "the gap after it";
  EXPECT_EQ(px(26, 140), 0x800080u) << "the start arrow reaches past the end point";
  EXPECT_TRUE(near(233, 117, 0xFFA000)) << "a filled marker on the first vertex";
  EXPECT_TRUE(near(283, 193, 0xFFA000)) << "and on the last";
  EXPECT_EQ(px(40, 230), 0xFFFF00u) << "the hexagon's fill";
  EXPECT_EQ(px(230, 230), 0x00C8FFu) << "the quarter's fill";
  uint32_t t_ink = 0;
  for (int32_t y = 215; y < 245; y++)
    for (int32_t x = 55; x < 105; x++) t_ink += (px(x, y) & 0xC0C0C0) == 0 ? 1 : 0;
  EXPECT_GT(t_ink, 20u) << "the label in the hexagon's centre";
  EXPECT_EQ(px(190, 230), kCard) << "outside the quarter";
}

// A focused graphic boxes its label with a dotted line (the Windows look
// draws no focus border of its own, so only the box differs).
TEST_F(GraphicDrawTest, AFocusedLabelIsBoxed) {
  KyScopedRestore<uint16_t> t_look(Kylookandfeel, kKyLookWindows95);
  KyGraphic *t_text = add("text", {100, 100, 200, 60});
  Set(t_text, kKyPropertyLabel, "Focus");
  update();
  std::vector<uint32_t> t_plain;
  for (int32_t y = 90; y < 170; y++)
    for (int32_t x = 90; x < 310; x++) t_plain.push_back(px(x, y));
  t_text->setstate(true, kKyControlStateFocused);
  update();
  uint32_t t_changed = 0;
  size_t i = 0;
  for (int32_t y = 90; y < 170; y++)
    for (int32_t x = 90; x < 310; x++, i++) {
      if (px(x, y) == t_plain[i]) continue;
      t_changed++;
      EXPECT_TRUE(x >= 150 && x < 250 && y > 110 && y < 150) << "only around the label: " << x << "," << y;
    }
  EXPECT_GT(t_changed, 40u) << "the dotted box";
}

// A disabled label: outside the Motif look an offset copy in the fore
// colour lies under the text, which takes the bottom colour.
TEST_F(GraphicDrawTest, DisabledLabelsShowAnOffsetCopyButInMotif) {
  KyGraphic *t_text = add("text", {100, 100, 200, 60});
  Set(t_text, kKyPropertyLabel, "Off");
  Set(t_text, kKyPropertyForeColor, "0,0,255");
  Set(t_text, kKyPropertyBottomColor, "255,0,0");
  Set(t_text, kKyPropertyDisabled, "true");
  // Pixels mostly of the colour (red or blue), whatever the edges blend.
  auto count = [&](uint32_t p_value) {
    uint32_t t_count = 0;
    for (int32_t y = 100; y < 160; y++)
      for (int32_t x = 100; x < 300; x++) {
        const uint32_t c = px(x, y), r = c >> 16, b = c & 0xFF;
        t_count += (p_value == 0xFF0000 ? r > 0xD0 && b < 0x60 : b > 0xD0 && r < 0x60) ? 1 : 0;
      }
    return t_count;
  };
  {
    KyScopedRestore<uint16_t> t_look(Kylookandfeel, kKyLookWindows95);
    update();
    EXPECT_GT(count(0xFF0000), 10u) << "the text in the bottom colour";
    EXPECT_GT(count(0x0000FF), 3u) << "the copy showing below and right of it";
  }
  KyScopedRestore<uint16_t> t_look(Kylookandfeel, kKyLookMotif);
  update();
  EXPECT_EQ(count(0xFF0000), 0u) << "Motif draws the text once, in the fore colour";
  EXPECT_GT(count(0x0000FF), 10u);
}

// The same fill with the rule and without: a nonzero figure eight fills the
// crossing as well.
TEST_F(GraphicDrawTest, FillRulesAndAntialiasing) {
  KyGraphic *t_eight = add("polygon", {0, 0, 10, 10});
  Set(t_eight, kKyPropertyFilled, "true");
  Set(t_eight, kKyPropertyLineSize, "0");
  Set(t_eight, kKyPropertyBackColor, "0,0,0");
  Set(t_eight, kKyPropertyPoints, "20,20\n100,20\n100,60\n60,60\n60,40\n140,40\n140,80\n20,80\n20,20");
  Set(t_eight, kKyPropertyFillRule, "nonzero");
  update();
  EXPECT_EQ(px(80, 50), 0x000000u) << "nonzero fills the crossing";
  Set(t_eight, kKyPropertyFillRule, "evenodd");
  update();
  EXPECT_EQ(px(80, 50), kCard);
  Set(t_eight, kKyPropertyAntialiased, "false");
  update();
  EXPECT_EQ(px(30, 30), 0x000000u) << "without antialiasing the context's own polygon fill";
}

}  // namespace
