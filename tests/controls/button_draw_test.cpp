// Buttons drawn by the update pass into an offscreen window (DejaVu Sans
// 12) and probed at the pixels their geometry names, in the Motif,
// Macintosh and Windows 95 looks: every style and menu form, hilited,
// armed, disabled and focused variants, label colours and offsets, shadow
// offsets, indicators; the text placed through a recording context; the
// widget state, the shape and what a state change redraws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "controls/button.h"
#include "core/engine_init.h"
#include "core/eval_context.h"
#include "core/geometry.h"
#include "core/names.h"
#include "graphics/affine_transform.h"
#include "core/redraw.h"
#include "core/scoped_restore.h"
#include "services/system.h"
#include "objects/card.h"
#include "objects/stack.h"
#include "objects/text_styles.h"
#include "support/offscreen_card.h"
#include "support/png_write.h"
#include "support/recording_context.h"
#include "support/script_harness.h"
#include "support/theme_library.h"
#include "text/font.h"

namespace {

// Colours are compared as 24-bit RGB, the form px() returns. kGreen and kHilite equal the shadow
// and hilite colours that SetUp puts on the card, so changing one there means changing it here.
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x008000;
constexpr uint32_t kHilite = 0x0000C8;

// Fixture for the pixel tests: one offscreen card, the colours its buttons fall back on, and
// helpers to place buttons, redraw and probe. The look is the global Kylookandfeel, which tests
// assign freely; it takes effect on the surface only after the next render().
class ButtonDrawTest : public ::testing::Test {
 protected:
  static constexpr uint16_t kWidth = 480, kHeight = 360;

  // The card's colours are the fallback for buttons that set none of their own. The back colour
  // 200,200,200 reads back as 0xC8C8C8, which the probes take to mean that nothing was painted
  // there.
  void SetUp() override {
    set(m_card, kKyPropertyBackColor, "200,200,200");
    set(m_card, kKyPropertyHiliteColor, "0,0,200");
    set(m_card, kKyPropertyShadowColor, "0,128,0");
  }
  // The look outlives the test because it is a global, so the value saved when the fixture was
  // built goes back here, even after a failed assertion.
  void TearDown() override { Kylookandfeel = m_look; }

  // Sets a property from text, the way a script value would arrive. The ASSERT inside ends only
  // this function, not the test that called it, so a refused value is reported and the test
  // carries on with the old one.
  static void set(KyObject *p_object, KyPropertyCode p_which, const std::string &p_value) {
    KyEvalContext t_value;
    t_value.copychars(p_value.data(), static_cast<uint32_t>(p_value.size()));
    ASSERT_EQ(p_object->setprop(0, p_which, t_value, false), kKyExecStatusNormal) << p_which << " " << p_value;
  }

  // A button of the style, open on the card; without a label its name is
  // not shown either.
  KyButton *place(const KyRectangle &p_rect, const std::string &p_style, const std::string &p_label = "") {
    // The style is set after the button is on the card and the label last. The name is given
    // before placing and is a single letter, so a name drawn by mistake stays small but would
    // still show up in a probe.
    KyButton *t_button = new KyButton();
    t_button->setname("b");
    // ButtonTextTest measures with this same face, size and style; changing the font here breaks
    // its computed positions. EXPECT is used because ASSERT cannot return from a function with a
    // result.
    EXPECT_TRUE(t_button->setfontattrs("DejaVu Sans", 12, kKyTextStylePlain));
    m_offscreen.place(t_button, p_rect);  // opens it with the card
    set(t_button, kKyPropertyStyle, p_style);
    if (p_label.empty())
      set(t_button, kKyPropertyShowName, "false");
    else
      set(t_button, kKyPropertyLabel, p_label);
    return t_button;
  }

  // Draws the whole card again (the look may have changed).
  void render() {
    // Assigning Kylookandfeel marks nothing for redraw, so the whole stack is dirtied first;
    // without it the update could leave pixels of the previous look in place.
    m_offscreen.stack->dirtyall();
    KyRedrawUpdateScreen();
  }
  // The top byte is masked off so that a pixel compares equal to the plain RGB constants whatever
  // that byte holds.
  uint32_t px(int32_t x, int32_t y) { return m_offscreen.surface()->pixel(x, y) & 0xFFFFFF; }
  template <typename F>
  int count(const KyRectangle &r, F p_test) {
    // The right and bottom edges are exclusive: a rectangle at x 30 and 100 wide tests columns 30
    // to 129. An empty rectangle counts 0.
    int n = 0;
    for (int32_t j = r.y; j < r.y + r.height; j++)
      for (int32_t i = r.x; i < r.x + r.width; i++) n += p_test(px(i, j)) ? 1 : 0;
    return n;
  }
  template <typename F>
  KyRectangle bounds(const KyRectangle &r, F p_test) {
    // The minimums start above any coordinate of the surface and the maximums at -1, so the first
    // hit replaces all four, and x1 still at -1 afterwards means there was no hit.
    int32_t x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
    for (int32_t j = r.y; j < r.y + r.height; j++)
      for (int32_t i = r.x; i < r.x + r.width; i++)
        if (p_test(px(i, j))) {
          // All four are inclusive pixel positions, hence the + 1 on both sizes below: a lone hit
          // at 7,9 gives the rectangle 7,9,1,1.
          x0 = std::min(x0, i), y0 = std::min(y0, j), x1 = std::max(x1, i), y1 = std::max(y1, j);
        }
    // No hit gives a zero rectangle at the origin. Callers that compare edges should first check
    // the width, as the embossing test does.
    if (x1 < 0) return KyRectangle{0, 0, 0, 0};
    return KyRectangleSet(static_cast<int16_t>(x0), static_cast<int16_t>(y0), static_cast<uint16_t>(x1 - x0 + 1),
                          static_cast<uint16_t>(y1 - y0 + 1));
  }
  // Bounds of near-black pixels, which in these tests means label text, provided the rectangle
  // passed in stays clear of black borders.
  KyRectangle dark(const KyRectangle &r) { return bounds(r, Dark); }
  static uint32_t kCard() { return 0xC8C8C8; }
  // The limits leave room for smoothed glyph edges but not for thin ones: yellow blended linearly
  // over the 200 gray card passes only from about 68 percent coverage, where blue falls below 64.
  static bool Yellowish(uint32_t p) { return (p >> 16 & 0xFF) > 0xE0 && (p >> 8 & 0xFF) > 0xE0 && (p & 0xFF) < 0x40; }
  static bool Bluish(uint32_t p) { return (p >> 16 & 0xFF) < 0x40 && (p >> 8 & 0xFF) < 0x40 && (p & 0xFF) > 0xE0; }
  // The limit of 0x60 keeps out the 0x808080 gray, the card, and the hilite colour as well, whose
  // blue is 0xC8. A hilited face therefore never counts as dark.
  static bool Dark(uint32_t p) { return (p >> 16 & 0xFF) < 0x60 && (p >> 8 & 0xFF) < 0x60 && (p & 0xFF) < 0x60; }
  // The card's 0xC8 lies below the limit in every channel, so bare card does not count as light.
  static bool Light(uint32_t p) { return (p >> 16 & 0xFF) > 0xE0 && (p >> 8 & 0xFF) > 0xE0 && (p & 0xFF) > 0xE0; }
  // A picture for a person to look at, when asked for.
  void keep(const char *p_name) {
    // Without the variable the tests write no pictures; their pixel checks do not depend on it.
    const char *t_dir = getenv("KY_TEST_PNG_DIR");
    if (t_dir == nullptr) return;
    const std::string t_path = std::string(t_dir) + "/" + p_name;
    EXPECT_TRUE(KyOffscreenSurfaceWritePng(*m_offscreen.surface(), t_path.c_str()));
  }
  // A part of it enlarged, for the small pieces.
  void keepzoomed(const char *p_name, const KyRectangle &p_part, uint32_t p_scale) {
    const char *t_dir = getenv("KY_TEST_PNG_DIR");
    if (t_dir == nullptr) return;
    const std::string t_path = std::string(t_dir) + "/" + p_name;
    // Integer division repeats each source pixel p_scale times in both directions: at scale 3,
    // output columns 0 to 2 all read the first column of the part.
    EXPECT_TRUE(KyWriteRgbPng(t_path.c_str(), p_part.width * p_scale, p_part.height * p_scale,
                              [&](uint32_t x, uint32_t y) { return px(p_part.x + x / p_scale, p_part.y + y / p_scale); }));
  }

  KyScriptHarness m_harness;
  KyOffscreenCard m_offscreen{kWidth, kHeight};
  // Initialised from m_offscreen, so it has to stay declared after it; members are built in the
  // order of their declaration.
  KyCard *m_card = m_offscreen.card;
  // Captured while the fixture is constructed, before SetUp or a test body can change the global.
  uint16_t m_look = Kylookandfeel;
};

// One button of every style and menu form, in each look, for a person to
// look at; and the fill of each body where it must be.
TEST_F(ButtonDrawTest, EveryStyleDrawsInEachLook) {
  // One button of the picture: its style, its menu form or null for a button that is not a menu,
  // the label, and whether it is hilited.
  struct Row {
    const char *style;
    const char *mode;
    const char *label;
    bool hilite;
  } const t_rows[] = {
      {"standard", nullptr, "Standard", false}, {"standard", nullptr, "Hilited", true},
      {"rectangle", nullptr, "Rectangle", false}, {"roundrect", nullptr, "RoundRect", false},
      {"oval", nullptr, "Oval", false},         {"shadow", nullptr, "Shadow", false},
      {"transparent", nullptr, "Transparent", false}, {"opaque", nullptr, "Opaque", false},
      {"checkbox", nullptr, "Check off", false}, {"checkbox", nullptr, "Check on", true},
      {"radiobutton", nullptr, "Radio off", false}, {"radiobutton", nullptr, "Radio on", true},
      {"menu", "pulldown", "Pulldown", false},  {"menu", "option", "Option", false},
      {"menu", "cascade", "Cascade", false},     {"menu", "combobox", "Combo", false},
  };
  const int t_count = sizeof t_rows / sizeof t_rows[0];
  for (int i = 0; i < t_count; i++) {
    const Row &r = t_rows[i];
    // Four buttons to a row, 115 apart and 100 wide, rows 40 apart. The last of the 16, at i = 15,
    // lands at 355,130 and ends at y 156, above the tab strip that starts at 180.
    const KyRectangle t_rect = KyRectangleSet(static_cast<int16_t>(10 + (i % 4) * 115),
                                              static_cast<int16_t>(10 + (i / 4) * 40), 100, 26);
    KyButton *b = place(t_rect, r.style, r.label);
    // The label is set again after the mode and the items, so the picture shows the row's own
    // label whatever giving the menu its items did to it.
    if (r.mode != nullptr) {
      set(b, kKyPropertyMenuMode, r.mode);
      set(b, kKyPropertyText, "One\nTwo\nThree");
      set(b, kKyPropertyLabel, r.label);
    }
    if (r.hilite) set(b, kKyPropertyHilite, "true");
  }
  // Placed outside the grid because a tabbed button needs room for a pane below its tabs. The
  // second of its three items is made the current one.
  KyButton *t_tabs = place(KyRectangleSet(10, 180, 300, 100), "menu");
  set(t_tabs, kKyPropertyMenuMode, "tabbed");
  set(t_tabs, kKyPropertyText, "First\nSecond\n(Third");
  set(t_tabs, kKyPropertyMenuHistory, "2");
  KyButton *t_disabled = place(KyRectangleSet(330, 180, 100, 26), "standard", "Disabled");
  set(t_disabled, kKyPropertyDisabled, "true");

  const std::pair<uint16_t, const char *> t_looks[] = {
      {kKyLookMotif, "button_styles_motif.png"},
      {kKyLookMacintosh, "button_styles_mac.png"},
      {kKyLookWindows95, "button_styles_win95.png"},
  };
  // The same buttons are kept for all three pictures and only the look changes between them, so
  // differences between the files come from the look alone.
  for (const auto &t_look : t_looks) {
    Kylookandfeel = t_look.first;
    render();
    keep(t_look.second);
    // The strip from y 85 to 154 covers the check boxes, radio buttons and menu forms, whose
    // indicators are too small to judge at normal size. At scale 3 the picture is 1440 by 210.
    keepzoomed((std::string("zoom_") + t_look.second).c_str(), KyRectangleSet(0, 85, 480, 70), 3);
  }
}


// Each style in each look, probed where its fill, border, shadow or
// indicator must be; (dx, dy) from the button's top left, its rectangle
// 100 by 30 and its border 2.
TEST_F(ButtonDrawTest, EachStyleFillsBordersAndMarksWhereItsLookSays) {
  // One pixel relative to the button's top left, and the exact colour expected there; no tolerance
  // is allowed.
  struct Probe {
    int16_t dx, dy;
    uint32_t color;
  };
  // One button, the single look it is probed in, and its probes. It is also drawn in the other two
  // looks, but not checked there.
  struct Case {
    uint16_t look;
    const char *style;
    const char *mode;       // menu mode, or null
    bool own_back;          // the button's own back colour is red
    bool hilite;
    const char *extra;      // "opaque", "disabled", "label" or null
    std::vector<Probe> probes;
  };
  // A local constant that hides the fixture's kCard() function, so that the table below can use
  // the name like the other colours.
  const uint32_t kCard = 0xC8C8C8, kGray = 0x808080;
  // A red back colour tells the button's own face from the card. The Motif shadow row shows the
  // geometry: the body shrinks by 4 to 96 by 26, so 94,24 is in its dark bevel and 98,28 already
  // in the shadow. In the hilited rows Motif replaces the red with the hilite colour, while
  // Windows 95 keeps it and swaps the bevels.
  const Case t_cases[] = {
      // Motif: two-band bevels in the top and bottom colours.
      {kKyLookMotif, "standard", nullptr, true, false, nullptr, {{0, 0, kWhite}, {1, 1, kWhite}, {98, 28, kBlack}, {50, 15, kRed}}},
      {kKyLookMotif, "standard", nullptr, true, true, nullptr, {{0, 0, kBlack}, {99, 29, kWhite}, {50, 15, kHilite}}},
      {kKyLookMotif, "transparent", nullptr, true, false, nullptr, {{0, 0, kCard}, {50, 15, kCard}}},
      {kKyLookMotif, "opaque", nullptr, true, false, nullptr, {{0, 0, kRed}, {50, 15, kRed}}},
      {kKyLookMotif, "shadow", nullptr, true, false, nullptr, {{0, 0, kWhite}, {98, 28, kGreen}, {94, 24, kBlack}}},
      {kKyLookMotif, "roundrect", nullptr, true, false, nullptr, {{0, 0, kCard}, {50, 15, kRed}}},
      {kKyLookMotif, "oval", nullptr, true, false, "opaque", {{0, 0, kCard}, {99, 29, kCard}, {50, 15, kRed}}},
      {kKyLookMotif, "rectangle", nullptr, true, false, nullptr, {{0, 0, kWhite}, {99, 29, kBlack}, {50, 15, kRed}}},
      {kKyLookMotif, "checkbox", nullptr, false, false, nullptr, {{4, 8, kWhite}, {10, 14, kCard}}},
      {kKyLookMotif, "checkbox", nullptr, false, true, nullptr, {{10, 14, kHilite}}},
      {kKyLookMotif, "radiobutton", nullptr, false, true, nullptr, {{10, 14, kHilite}, {2, 14, kCard}}},
      {kKyLookMotif, "menu", "pulldown", false, false, nullptr, {{0, 0, kWhite}, {99, 29, kBlack}}},
      {kKyLookMotif, "menu", "option", false, false, nullptr, {{82, 11, kWhite}, {93, 18, kBlack}, {0, 0, kWhite}}},
      {kKyLookMotif, "menu", "combobox", false, false, nullptr, {{0, 0, kBlack}, {99, 29, kWhite}}},
      {kKyLookMotif, "menu", "cascade", false, false, "label", {{80, 15, kWhite}}},
      // Macintosh: the rounded push-button outline when the face is the
      // look's own, four bands otherwise.
      {kKyLookMacintosh, "standard", nullptr, false, false, nullptr, {{0, 0, kCard}, {2, 0, kBlack}, {0, 2, kBlack}}},
      {kKyLookMacintosh, "standard", nullptr, false, true, nullptr, {{0, 0, kCard}, {2, 0, kBlack}, {50, 15, kGray}}},
      {kKyLookMacintosh, "standard", nullptr, true, false, nullptr, {{0, 0, kWhite}, {1, 1, kRed}, {99, 29, kBlack}, {50, 15, kRed}}},
      {kKyLookMacintosh, "checkbox", nullptr, false, true, nullptr, {{2, 9, kBlack}, {15, 22, kBlack}, {7, 17, kBlack}}},
      {kKyLookMacintosh, "radiobutton", nullptr, false, true, nullptr, {{8, 15, kBlack}, {4, 15, kWhite}}},
      {kKyLookMacintosh, "radiobutton", nullptr, false, false, "disabled", {{7, 9, kGray}, {8, 15, kCard}}},
      {kKyLookMacintosh, "menu", "option", false, false, nullptr, {{0, 0, kCard}, {2, 0, kBlack}}},
      // Windows 95: four bands; pressed, the button keeps its face.
      {kKyLookWindows95, "standard", nullptr, true, false, nullptr, {{0, 0, kWhite}, {1, 1, kRed}, {98, 28, kBlack}, {99, 29, kBlack}}},
      {kKyLookWindows95, "standard", nullptr, true, true, nullptr, {{0, 0, kBlack}, {1, 1, kBlack}, {98, 28, kRed}, {99, 29, kWhite}, {50, 15, kRed}}},
      {kKyLookWindows95, "checkbox", nullptr, false, true, nullptr, {{7, 16, kBlack}, {11, 18, kWhite}}},
      {kKyLookWindows95, "checkbox", nullptr, false, false, nullptr, {{7, 16, kWhite}}},
      {kKyLookWindows95, "radiobutton", nullptr, false, true, nullptr, {{8, 14, kBlack}, {11, 16, kWhite}, {7, 9, kBlack}}},
      {kKyLookWindows95, "menu", "combobox", false, false, nullptr, {{0, 0, kBlack}, {99, 29, kWhite}}},
  };
  std::vector<KyButton *> t_buttons;
  const int t_count = sizeof t_cases / sizeof t_cases[0];
  for (int i = 0; i < t_count; i++) {
    const Case &c = t_cases[i];
    // The 28 cases fill seven rows, the last ending at y 280. The card is 360 high, so this grid
    // has room for 36 cases before buttons fall off the bottom. Most get no label, so that text
    // cannot cover the probe at the centre.
    KyButton *b = place(KyRectangleSet(static_cast<int16_t>(10 + (i % 4) * 115),
                                       static_cast<int16_t>(10 + (i / 4) * 40), 100, 30),
                        c.style, c.extra != nullptr && std::string(c.extra) == "label" ? "Go" : "");
    if (c.mode != nullptr) set(b, kKyPropertyMenuMode, c.mode);
    if (c.own_back) set(b, kKyPropertyBackColor, "255,0,0");
    if (c.hilite) set(b, kKyPropertyHilite, "true");
    if (c.extra != nullptr && std::string(c.extra) == "opaque") set(b, kKyPropertyOpaque, "true");
    if (c.extra != nullptr && std::string(c.extra) == "disabled") set(b, kKyPropertyDisabled, "true");
    t_buttons.push_back(b);
  }
  // Three renders serve all cases: every button is drawn in each look, and the loop inside skips
  // those whose table row belongs to another look.
  for (uint16_t t_look : {kKyLookMotif, kKyLookMacintosh, kKyLookWindows95}) {
    Kylookandfeel = t_look;
    render();
    for (int i = 0; i < t_count; i++) {
      const Case &c = t_cases[i];
      if (c.look != t_look) continue;
      // Probes are taken from the rectangle the button reports, not from the grid formula, so they
      // stay right if the grid is rearranged.
      const KyRectangle &r = t_buttons[i]->getrect();
      for (const Probe &p : c.probes)
        EXPECT_EQ(px(r.x + p.dx, r.y + p.dy), p.color)
            << "case " << i << " (" << c.style << (c.mode != nullptr ? c.mode : "") << ", look " << t_look
            << ") at " << p.dx << "," << p.dy;
    }
  }
}


TEST_F(ButtonDrawTest, AHilitedLabelTurnsWhiteInMotifAndMacintoshAndMovesOnePixelInWindows95) {
  // Four Ms give plenty of solid strokes, enough for the pixel counts to tell white text from
  // black in spite of smoothing.
  KyButton *t_plain = place(KyRectangleSet(20, 20, 120, 30), "standard", "MMMM");
  KyButton *t_hilited = place(KyRectangleSet(20, 70, 120, 30), "standard", "MMMM");
  set(t_hilited, kKyPropertyHilite, "true");
  // Inset by 10 at the sides and 5 at top and bottom, so that the white and black bevels of the
  // button are not counted as text.
  const KyRectangle t_inside = KyRectangleSet(30, 75, 100, 20);
  for (uint16_t t_look : {kKyLookMotif, kKyLookMacintosh}) {
    Kylookandfeel = t_look;
    render();
    // Both counts are needed: light pixels show that the label was drawn, and the absence of dark
    // ones that no black copy lies under or beside it.
    EXPECT_GT(count(t_inside, Light), 20) << t_look;
    EXPECT_EQ(count(t_inside, Dark), 0) << t_look;
  }
  // Windows 95 is the reverse case: the hilited label stays dark and nothing inside the bevels is
  // light.
  Kylookandfeel = kKyLookWindows95;
  render();
  EXPECT_EQ(count(t_inside, Light), 0);
  EXPECT_GT(count(t_inside, Dark), 20);
  // The same text, one pixel right and down.
  const KyRectangle r0 = dark(KyRectangleSet(25, 25, 110, 20)), r1 = dark(KyRectangleSet(25, 75, 110, 20));
  EXPECT_EQ(r1.x, r0.x + 1);
  // The 50 is the distance between the two buttons, the 1 the shift of the pressed label. Equal
  // widths below show that the text was moved and not clipped at an edge.
  EXPECT_EQ(r1.y, r0.y + 50 + 1);
  EXPECT_EQ(r1.width, r0.width);
  (void)t_plain;
}

// The two embossing colours are changed on the card to yellow and blue, since the default pair
// could not be told from ordinary text and bevels by colour.
TEST_F(ButtonDrawTest, ADisabledLabelInWindows95IsEmbossedTopColourBelowRightThenBottomColour) {
  set(m_card, kKyPropertyTopColor, "255,255,0");
  set(m_card, kKyPropertyBottomColor, "0,0,255");
  // The transparent style paints neither face nor bevel, so whatever yellow or blue turns up in
  // the area comes from the label.
  KyButton *b = place(KyRectangleSet(20, 20, 120, 30), "transparent", "MMMM");
  set(b, kKyPropertyDisabled, "true");
  Kylookandfeel = kKyLookWindows95;
  render();
  const KyRectangle t_area = KyRectangleSet(25, 22, 110, 26);
  const KyRectangle t_top = bounds(t_area, Yellowish);
  const KyRectangle t_bottom = bounds(t_area, Bluish);
  // Checked before the edges are compared, because bounds() answers with a zero rectangle when a
  // colour is missing. The letters M stand flat on the baseline, so their bottom rows differ by
  // exactly the offset of the two copies.
  ASSERT_GT(t_top.width, 10);
  ASSERT_GT(t_bottom.width, 10);
  // The top-colour copy shows below the other one.
  EXPECT_EQ(KyRectangleBottom(t_top), KyRectangleBottom(t_bottom) + 1);
  // Motif stipples and Macintosh grays it instead.
  Kylookandfeel = kKyLookMacintosh;
  // The last count guards the two zeros: without it a Macintosh look that drew no label at all
  // would pass.
  render();
  EXPECT_EQ(count(t_area, Yellowish), 0);
  EXPECT_EQ(count(t_area, Bluish), 0);
  EXPECT_GT(count(t_area, [](uint32_t p) { return p != 0xC8C8C8; }), 10);
}

// Both buttons are 100 by 30 with an offset of 4 in size, the first by default and the second set
// to -4. In either case the body is 96 by 26; the sign decides which corner it keeps.
TEST_F(ButtonDrawTest, TheShadowOffsetSignMovesOrShrinksTheBody) {
  KyButton *t_shrunk = place(KyRectangleSet(20, 20, 100, 30), "shadow");
  set(t_shrunk, kKyPropertyBackColor, "255,0,0");
  KyButton *t_moved = place(KyRectangleSet(20, 80, 100, 30), "shadow");
  set(t_moved, kKyPropertyBackColor, "255,0,0");
  set(t_moved, kKyPropertyShadowOffset, "-4");
  Kylookandfeel = kKyLookMotif;
  render();
  // Shrunk: the body keeps its top left, the shadow is below and right.
  EXPECT_EQ(px(20, 20), kWhite);
  // The body covers offsets 0 to 95 and 0 to 25, so 95,25 is its last pixel and belongs to the
  // dark bevel.
  EXPECT_EQ(px(20 + 95, 20 + 25), kBlack);
  EXPECT_EQ(px(20 + 98, 20 + 28), kGreen);
  // Row 28 is below the body, and column 2 lies left of where the shadow begins at 4, so the card
  // must show through in that notch.
  EXPECT_EQ(px(20 + 2, 20 + 28), kCard());
  // Moved: the shadow is above and left, the body 4 right and down.
  EXPECT_EQ(px(20, 80), kGreen);
  EXPECT_EQ(px(20 + 4, 80 + 4), kWhite);
  // The moved body runs from 4 to 99 across and 4 to 29 down, which makes this its last pixel, on
  // the button's own bottom right corner.
  EXPECT_EQ(px(20 + 99, 80 + 29), kBlack);
  EXPECT_EQ(px(20 + 50, 80 + 15), kRed);
}

TEST_F(ButtonDrawTest, ACheckBoxWithShowHiliteDrawsItsBoxOnlyWhileHilited) {
  for (uint16_t t_look : {kKyLookMotif, kKyLookMacintosh, kKyLookWindows95}) {
    Kylookandfeel = t_look;
    // Each look gets a fresh button in the same place. The previous one is hidden at the end of
    // its pass, otherwise its hilited box would spoil the count of zero here.
    KyButton *b = place(KyRectangleSet(20, 20, 120, 30), "checkbox");
    set(b, kKyPropertyShowHilite, "true");
    render();
    // The strip at the left end of the button where the indicator goes. There is no label, so any
    // pixel in it that differs from the card comes from the box.
    const KyRectangle t_box = KyRectangleSet(20, 24, 20, 22);
    EXPECT_EQ(count(t_box, [](uint32_t p) { return p != 0xC8C8C8; }), 0) << t_look;
    set(b, kKyPropertyHilite, "true");
    render();
    EXPECT_GT(count(t_box, Dark), 8) << t_look;
    set(b, kKyPropertyVisible, "false");
  }
}

TEST_F(ButtonDrawTest, ALabelNeverPaintsOutsideAButtonNarrowerThanItsMargins) {
  for (uint16_t t_look : {kKyLookMotif, kKyLookMacintosh, kKyLookWindows95}) {
    Kylookandfeel = t_look;
    // The button is 6 pixels wide, less than the 13 of a check box indicator, so label and
    // indicator must both be cut off at its edges.
    KyButton *b = place(KyRectangleSet(100, 20, 6, 30), "transparent", "A label far wider than the button");
    set(b, kKyPropertyTextAlign, "left");
    KyButton *c = place(KyRectangleSet(100, 70, 6, 30), "checkbox", "Checked");
    set(c, kKyPropertyHilite, "true");
    render();
    // The strips reach 40 pixels to the left and 200 to the right of each button. The right one
    // starts at 106, the first column past 100 + 6, so even one stray pixel is caught.
    for (int16_t y : {int16_t(20), int16_t(70)}) {
      EXPECT_EQ(count(KyRectangleSet(60, y, 40, 30), [](uint32_t p) { return p != 0xC8C8C8; }), 0) << t_look;
      EXPECT_EQ(count(KyRectangleSet(106, y, 200, 30), [](uint32_t p) { return p != 0xC8C8C8; }), 0) << t_look;
    }
    set(b, kKyPropertyVisible, "false");
    set(c, kKyPropertyVisible, "false");
  }
}

TEST_F(ButtonDrawTest, TheWindows95FocusRectangleNeedsADrawnLabel) {
  Kylookandfeel = kKyLookWindows95;
  KyButton *t_labelled = place(KyRectangleSet(20, 20, 100, 30), "standard", "Go");
  KyButton *t_unnamed = place(KyRectangleSet(20, 70, 100, 30), "standard");
  // Both are focused and red; they differ only in the shown label, so the label alone explains a
  // difference in the focus rectangle.
  for (KyButton *b : {t_labelled, t_unnamed}) {
    set(b, kKyPropertyBackColor, "255,0,0");
    b->setstate(true, kKyControlStateFocused);
  }
  render();
  // The dashed line along the top of the rectangle inset by 3, reversed
  // over the red face.
  const auto t_not_red = [](uint32_t p) { return p != kRed; };
  EXPECT_GT(count(KyRectangleSet(20 + 10, 20 + 3, 80, 1), t_not_red), 20);
  EXPECT_LT(count(KyRectangleSet(20 + 10, 20 + 3, 80, 1), t_not_red), 60);
  EXPECT_EQ(count(KyRectangleSet(20 + 10, 70 + 3, 80, 1), t_not_red), 0);
  // No focus rectangle in Motif: its focus border goes around instead.
  Kylookandfeel = kKyLookMotif;
  render();
  EXPECT_EQ(count(KyRectangleSet(20 + 10, 20 + 3, 80, 1), t_not_red), 0);
  // Column 19 is just outside the button, which starts at 20, so the focus border is found beyond
  // the body and not on its face.
  EXPECT_NE(px(19, 35), 0xC8C8C8u);
}


// What a draw puts through a recording context: its texts and lines.
struct Recorded {
  struct Text {
    int x, y;
    std::string text;
  };
  std::vector<Text> texts;
  std::vector<std::vector<int>> lines;  // drawline x1, y1, x2, y2
};

// Draws the button straight into a recording context, without the redraw pass, and reads the calls
// back from its log. Nothing needs to be dirty or visible on screen, and the positions are exact
// numbers, not pixels to search for.
Recorded Record(KyButton *p_button) {
  KyRecordingContext t_context;
  p_button->draw(&t_context, p_button->getrect(), false, false);
  Recorded t_recorded;
  for (const std::string &t_line : t_context.lines()) {
    int a, b, c, d;
    char t_text[128];
    // The width 127 leaves room for the terminator in t_text. A text is taken up to its first
    // double quote, and an empty one is not recorded, since the bracket conversion needs at least
    // one character. Calls other than these two are skipped.
    if (sscanf(t_line.c_str(), "drawtext %d,%d \"%127[^\"]\"", &a, &b, t_text) == 3)
      t_recorded.texts.push_back({a, b, t_text});
    else if (sscanf(t_line.c_str(), "drawline %d,%d,%d,%d", &a, &b, &c, &d) == 4)
      t_recorded.lines.push_back({a, b, c, d});
  }
  return t_recorded;
}

// Adds a font equal to the one place() gives its buttons, so that expected text positions can be
// worked out by measuring rather than written as numbers.
class ButtonTextTest : public ButtonDrawTest {
 protected:
  void SetUp() override {
    ButtonDrawTest::SetUp();
    KyName *t_face = nullptr;
    ASSERT_TRUE(KyNameCreateWithCString("DejaVu Sans", t_face));
    ASSERT_TRUE(KyFontCreate(t_face, KyTextStyleToFontFlags(kKyTextStylePlain), 12, m_font));
    // The name was needed only to create the font; this gives up the reference taken here. The
    // font itself is kept until TearDown.
    KyNameRelease(t_face);
  }
  void TearDown() override {
    KyFontRelease(m_font);
    ButtonDrawTest::TearDown();
  }
  // Width of a text in pixels at the identity transform, which fits because the buttons are
  // recorded without scaling.
  int width(const char *p_text) {
    return KyFontMeasureText(m_font, p_text, static_cast<uint32_t>(strlen(p_text)), false,
                             KyGfxAffineTransformMakeIdentity());
  }
  KyFont *m_font = nullptr;
};

TEST_F(ButtonTextTest, AcceleratorTextEndsAtTheDefaultRightMarginAndStartsAtAnyOther) {
  // The right edge is at 220. With the default margin of 4 the text ends at 216, so it starts at
  // 216 less its width; with a margin of 10 it starts at 210, whatever its width.
  KyButton *b = place(KyRectangleSet(20, 20, 200, 24), "standard", "Open");
  set(b, kKyPropertyAcceleratorText, "Ctrl+O");
  const int t_right = 20 + 200;
  auto t_accelerator = [&]() {
    // The loop refers to a member of a temporary, which keeps the whole Recorded alive until the
    // loop ends. If the text was not drawn the result is -1, which matches neither expected
    // position.
    for (const Recorded::Text &t : Record(b).texts)
      if (t.text == "Ctrl+O") return t.x;
    return -1;
  };
  EXPECT_EQ(t_accelerator(), t_right - 4 - width("Ctrl+O"));
  set(b, kKyPropertyRightMargin, "10");
  EXPECT_EQ(t_accelerator(), t_right - 10);
}

TEST_F(ButtonTextTest, TheMnemonicUnderlinesItsOneCharacterInItsLineExceptInTheMacintoshLook) {
  struct Case {
    uint16_t look;
    const char *label;
    const char *mnemonic;
    int line;          // the line underlined, -1 none
    const char *before;  // the text before the letter in that line
    const char *upto;    // ... and up to the letter
  } const t_cases[] = {
      {kKyLookWindows95, "Open", "2", 0, "O", "Op"},
      {kKyLookMotif, "Open", "1", 0, "", "O"},
      {kKyLookMacintosh, "Open", "2", -1, nullptr, nullptr},
      {kKyLookWindows95, "Open", "5", -1, nullptr, nullptr},
      {kKyLookWindows95, "Ab\nCd", "4", 1, "", "C"},
      {kKyLookWindows95, "Ab\nCd", "3", -1, nullptr, nullptr},
  };
  for (const Case &c : t_cases) {
    Kylookandfeel = c.look;
    KyButton *b = place(KyRectangleSet(20, 20, 120, 50), "transparent", c.label);
    set(b, kKyPropertyMnemonic, c.mnemonic);
    const Recorded r = Record(b);
    set(b, kKyPropertyVisible, "false");
    // Nothing else in a transparent button draws a line here, so an empty list proves there is no
    // underline.
    if (c.line < 0) {
      EXPECT_TRUE(r.lines.empty()) << c.label << " " << c.mnemonic;
      continue;
    }
    ASSERT_GT(r.texts.size(), static_cast<size_t>(c.line)) << c.label;
    const Recorded::Text &t = r.texts[c.line];
    ASSERT_EQ(r.lines.size(), 1u) << c.label << " " << c.mnemonic;
    // The underline runs 2 below the text's y, from the width of the text before the letter to the
    // width including it. For the p of "Open" that is from width("O") to width("Op"), both added
    // to the x of the line's text.
    EXPECT_EQ(r.lines[0], (std::vector<int>{t.x + width(c.before), t.y + 2, t.x + width(c.upto), t.y + 2}))
        << c.label << " " << c.mnemonic;
  }
}

TEST_F(ButtonTextTest, CheckBoxLabelsStartPastTheBoxAndAFocusedUnlabelledButtonDrawsNoName) {
  Kylookandfeel = kKyLookMotif;
  KyButton *b = place(KyRectangleSet(20, 20, 120, 24), "checkbox", "Check");
  set(b, kKyPropertyTextAlign, "left");
  Recorded r = Record(b);
  ASSERT_EQ(r.texts.size(), 1u);
  // The sum is 41, so the label begins 21 in from the button's left edge; the 13 is the width of
  // the indicator box.
  EXPECT_EQ(r.texts[0].x, 20 + 2 + 4 - 2 + 4 + 13);
  // Windows 95 moves it one left and one down.
  Kylookandfeel = kKyLookWindows95;
  const Recorded w = Record(b);
  ASSERT_EQ(w.texts.size(), 1u);
  EXPECT_EQ(w.texts[0].x, r.texts[0].x - 1);
  EXPECT_EQ(w.texts[0].y, r.texts[0].y + 1);
  // A label width draws the name beside the body; without a shown label,
  // neither.
  KyButton *n = place(KyRectangleSet(20, 60, 200, 24), "standard", "Body");
  // The name differs from the label so that the two recorded texts can be told apart: the label in
  // the body comes first, the name beside it second.
  n->setname("Beside");
  set(n, kKyPropertyLabelWidth, "80");
  r = Record(n);
  ASSERT_EQ(r.texts.size(), 2u);
  EXPECT_EQ(r.texts[1].text, "Beside");
  EXPECT_EQ(r.texts[1].x, 20 + 4);
  // Name and body label share one baseline although they are drawn separately.
  EXPECT_EQ(r.texts[1].y, r.texts[0].y);
  set(n, kKyPropertyShowName, "false");
  // Focus is set as well, since the focused state must not bring back a name that is switched off.
  n->setstate(true, kKyControlStateFocused);
  EXPECT_TRUE(Record(n).texts.empty());
}


TEST_F(ButtonDrawTest, TheWidgetStateFollowsPressHiliteAndFocus) {
  KyButton *b = place(KyRectangleSet(20, 20, 100, 30), "standard");
  // The widget type matters as much as the button's state: a press inside gives 0x2 for type 2 but
  // 0 for type 3, which reacts to the hilite instead. A press with the mouse outside gives 0, and
  // a disabled button loses the value a press would give.
  struct Case {
    uint32_t type;
    bool pressed, inside, hilited, focused, disabled;
    uint32_t state;
  } const t_cases[] = {
      {2, false, false, false, false, false, 0},
      {2, true, true, false, false, false, 0x2},
      {2, true, false, false, false, false, 0},
      {3, true, true, false, false, false, 0},
      {3, false, false, true, false, false, 0x6},
      {5, true, true, true, true, false, 0x26},
      {2, true, true, true, false, true, 0x5},
  };
  for (const Case &c : t_cases) {
    // Every case sets all of the inputs, false ones too, because the same button is used
    // throughout and would otherwise carry state over from the case before.
    b->setstate(c.pressed, kKyControlStatePressed);
    b->setstate(c.hilited, kKyButtonStateHilited);
    b->setstate(c.focused, kKyControlStateFocused);
    b->setflag(c.disabled, kKyObjectFlagDisabled);
    // The button spans x 20 to 119 and y 20 to 49, so 50,30 is inside it and 5,30 to the left of
    // it.
    b->setmouseposition(c.inside ? 50 : 5, 30);
    KyWidgetInfo t_info = {};
    // The type is filled in first because getwidgetinfo works out the state from it.
    t_info.type = c.type;
    b->getwidgetinfo(t_info);
    EXPECT_EQ(t_info.state, c.state) << c.type << c.pressed << c.inside << c.hilited << c.focused << c.disabled;
    EXPECT_EQ(t_info.object, b);
  }
}

// Images do not exist yet: an icon-only button shows no icon, so it has no
// shape to hit; anything that draws more takes its whole rectangle.
TEST_F(ButtonDrawTest, AnIconOnlyButtonHasTheIconsShapeAndRedrawsOnlyForAHoverIcon) {
  // Transparent, with no label, border or automatic hilite, so that the icon is the one thing left
  // to draw. Restoring any of these could change the shape or the need to redraw.
  KyButton *b = place(KyRectangleSet(20, 20, 100, 30), "transparent");
  set(b, kKyPropertyShowBorder, "false");
  set(b, kKyPropertyIcon, "1001");
  set(b, kKyPropertyAutoHilite, "false");
  KyObjectShape t_shape = {};
  // A successful lockshape is paired with unlockshape before the button is changed again.
  ASSERT_TRUE(b->lockshape(t_shape));
  EXPECT_EQ(t_shape.kind, kKyObjectShapeEmpty);
  b->unlockshape(t_shape);

  // The render flushes what the property changes left dirty and the log is then cleared, so that
  // any redraw recorded below comes from invalidatestate alone.
  render();
  m_offscreen.platform.clearredraws();
  b->invalidatestate();
  KyRedrawUpdateScreen();
  EXPECT_TRUE(m_offscreen.platform.redraws().empty());
  set(b, kKyPropertyHoverIcon, "1002");
  // The same flush and clear are repeated, since setting the hover icon may itself ask for a
  // redraw and would hide the answer.
  render();
  m_offscreen.platform.clearredraws();
  b->invalidatestate();
  KyRedrawUpdateScreen();
  EXPECT_FALSE(m_offscreen.platform.redraws().empty());

  set(b, kKyPropertyShowBorder, "true");
  ASSERT_TRUE(b->lockshape(t_shape));
  EXPECT_EQ(t_shape.kind, kKyObjectShapeRectangle);
  EXPECT_EQ(KyRectText(t_shape.rectangle), "20,20,100,30");
  b->unlockshape(t_shape);
}


// The theme items a button's draw hands the theme, a line each.
std::string ThemeItems(KyButton *b) {
  // The button is drawn directly, so the result depends on the current look and installed theme at
  // the moment of the call, not on an earlier render.
  KyThemeItemContext t_context;
  b->draw(&t_context, b->getrect(), false, false);
  std::string t_text;
  for (const std::string &t_item : t_context.items) t_text += t_item + "\n";
  return t_text;
}

// Where a theme is loaded (never on Linux; here over a library of fixed
// measures) buttons hand it their widgets: the push button its whole body,
// indicators their 13-pixel boxes, tab strips a pane and one item a tab.
TEST_F(ButtonDrawTest, ALoadedThemeDrawsPushButtonsIndicatorsComboBoxesAndTabs) {
  KyScopedRestore<uint32_t> t_version(Kyosversion, 0x601);
  // Declared before t_installed on purpose: locals are destroyed in reverse order, so Kytheme gets
  // its old value back before the theme it pointed to is deleted.
  std::unique_ptr<KyNativeTheme> t_theme(KyNativeThemeCreateWith(KyFixedThemeLibrary::Open));
  ASSERT_TRUE(t_theme->load());
  KyScopedRestore<KyNativeTheme *> t_installed(Kytheme, t_theme.get());
  // Buttons reach the theme only in its own look, as the last check of this test shows; installing
  // it in Kytheme is not enough.
  Kylookandfeel = t_theme->getlookandfeel();
  const auto t_items = ThemeItems;
  KyButton *t_push = place(KyRectangleSet(20, 20, 100, 30), "standard", "Push");
  KyButton *t_check = place(KyRectangleSet(20, 60, 100, 30), "checkbox", "Check");
  KyButton *t_radio = place(KyRectangleSet(20, 100, 100, 30), "radiobutton", "Radio");
  KyButton *t_combo = place(KyRectangleSet(20, 140, 100, 30), "menu");
  set(t_combo, kKyPropertyMenuMode, "combobox");
  // Expected geometry: the pane starts at y 201 and runs to 280. The current tab is 22 high from
  // 180 and overlaps it by one row, so its clip stops at 201. The other tab starts 2 lower and is
  // clipped from x 72, clear of the current tab, which ends at 71.
  KyButton *t_tabs = place(KyRectangleSet(20, 180, 300, 100), "menu");
  set(t_tabs, kKyPropertyMenuMode, "tabbed");
  set(t_tabs, kKyPropertyText, "One\nTwo");
  EXPECT_EQ(t_items(t_push), "9 1 1 1 20,20,100,30\n");
  // The last four numbers are the rectangle: the box sits 2 in from the left edge and 9 down in a
  // button 30 high.
  EXPECT_EQ(t_items(t_check), "9 1 3 1 22,69,13,13\n");
  EXPECT_EQ(t_items(t_radio), "9 1 2 1 22,109,13,13\n");
  // Two items: the drop button, 28 square and 1 inside the right, top and bottom edges, then the
  // frame over the whole rectangle with the 68 by 26 text area left out.
  EXPECT_EQ(t_items(t_combo), "9 10 1 1 91,141,28,28\n9 2 1 1 20,140,100,30 minus 22,142,68,26\n");
  // The pane first, then the current tab up and the other one dropped.
  EXPECT_EQ(t_items(t_tabs),
            "9 5 9 1 20,201,300,79\n9 5 5 3 20,180,51,22 clip 20,180,51,21\n9 5 4 1 70,182,49,19 clip 72,182,47,18\n");
  // The default look and the disabled state reach the theme; the classic
  // looks draw no theme.
  t_push->setstate(true, kKyButtonStateDefaultLook);
  EXPECT_EQ(t_items(t_push), "9 1 1 5 20,20,100,30\n");
  set(t_push, kKyPropertyDisabled, "true");
  // The default look is still set here, so the change from 5 to 4 shows that the disabled state
  // takes precedence over it.
  EXPECT_EQ(t_items(t_push), "9 1 1 4 20,20,100,30\n");
  // The theme is still installed and loaded; only the look has changed, and that is enough for it
  // to receive nothing.
  Kylookandfeel = kKyLookMotif;
  EXPECT_EQ(t_items(t_push), "");
}


// Under a theme that shows the control under the mouse the tab under the
// pointer is drawn hot, and leaving the strip draws it plain again.
TEST_F(ButtonDrawTest, ALoadedThemeDrawsTheTabUnderTheMouseHotUntilTheMouseLeaves) {
  std::unique_ptr<KyNativeTheme> t_theme(KyNativeThemeCreateWith(KyFixedThemeLibrary::Open));
  ASSERT_TRUE(t_theme->load());
  KyScopedRestore<KyNativeTheme *> t_installed(Kytheme, t_theme.get());
  Kylookandfeel = t_theme->getlookandfeel();
  const auto t_items = ThemeItems;
  KyButton *t_tabs = place(KyRectangleSet(20, 180, 300, 100), "menu");
  set(t_tabs, kKyPropertyMenuMode, "tabbed");
  set(t_tabs, kKyPropertyText, "One\nTwo\nThree");
  // Taken before any mouse movement, as the reference for the comparison at the end.
  const std::string t_plain = t_items(t_tabs);
  EXPECT_NE(t_plain.find("9 5 4 1 70,182,49,19"), std::string::npos) << t_plain;

  // Over the second tab, then over the third.
  t_tabs->mousemove(95, 190);
  // Tabs are numbered from 0, so 1 is the second one. It spans x 70 to 118, and the pointer is at
  // 95. The value is read through the class and not through this button.
  EXPECT_EQ(KyButton::gethoveredtab(), 1u);
  const std::string t_hot = t_items(t_tabs);
  EXPECT_NE(t_hot.find("9 5 4 2 70,182,49,19"), std::string::npos) << t_hot;
  // Moving on to the third tab must also return the second to its plain state; otherwise two tabs
  // would look hot at once.
  t_tabs->mousemove(140, 190);
  EXPECT_EQ(KyButton::gethoveredtab(), 2u);
  EXPECT_NE(t_items(t_tabs).find("9 5 4 1 70,182,49,19"), std::string::npos);

  t_tabs->mouseleave();
  // 0xFFFF stands for no tab. The whole list of items is then compared with the first one, so no
  // other tab may have stayed changed.
  EXPECT_EQ(KyButton::gethoveredtab(), 0xFFFFu);
  EXPECT_EQ(t_items(t_tabs), t_plain);
}


// The default look is drawn outside the body, in what the transient margin
// adds to the redrawn area: a ring 4 out in Motif, the rounded ring 3 out
// on the Macintosh, a one-pixel frame in Windows 95.
TEST_F(ButtonDrawTest, TheDefaultLookRingsTheBodyByLook) {
  KyButton *b = place(KyRectangleSet(20, 20, 100, 30), "standard", "OK");
  b->setstate(true, kKyButtonStateDefaultLook);
  // From the body 20,20,100,30: the Motif ring is 20 - 4 = 16 and 100 + 8 = 108 wide. The
  // Macintosh outline runs from 17 to 122, 3 beyond the last column 119, with its corners cut, and
  // returns to its first point to close. Windows 95 grows by 1 on each side, to 102 by 32.
  const std::pair<uint16_t, const char *> t_cases[] = {
      {kKyLookMotif, "drawrect 16,16,108,38 inside"},
      {kKyLookMacintosh, "drawlines 20,17 119,17 122,20 122,49 119,52 20,52 17,49 17,20 20,17"},
      {kKyLookWindows95, "drawrect 19,19,102,32 inside"},
  };
  for (const auto &c : t_cases) {
    Kylookandfeel = c.first;
    KyRecordingContext t_context;
    b->draw(&t_context, b->getrect(), false, false);
    const std::vector<std::string> &t_lines = t_context.lines();
    // The logged call must match the whole string; other calls of the same draw are ignored, and
    // the full log is printed on failure.
    EXPECT_NE(std::find(t_lines.begin(), t_lines.end(), c.second), t_lines.end()) << c.first << "\n"
                                                                                  << t_context.log();
  }
}


TEST_F(ButtonTextTest, AUtf16LabelSplitsAtItsWideLineFeedsAndCountsTheMnemonicInCharacters) {
  Kylookandfeel = kKyLookWindows95;
  KyButton *b = place(KyRectangleSet(20, 20, 120, 50), "transparent", "x");
  // Four UTF-16 units, handed over below as 8 bytes in the machine's own order. As characters they
  // count A, line feed and two ideographs, so mnemonic 4 is the last ideograph; counted in bytes,
  // 4 would fall in the line feed and underline nothing.
  const std::u16string t_label = u"A\n\u4E2D\u6587";
  set(b, kKyPropertyUnicodeLabel, std::string(reinterpret_cast<const char *>(t_label.data()), t_label.size() * 2));
  set(b, kKyPropertyMnemonic, "4");
  // Record() is not used here because it drops what follows the quoted text, and the unicode mark
  // there is what has to be checked.
  KyRecordingContext t_context;
  b->draw(&t_context, b->getrect(), false, false);
  std::vector<std::string> t_texts;
  int t_lines = 0;
  for (const std::string &t_line : t_context.lines()) {
    // rfind with position 0 looks only at the start of the line, so this is a test for a prefix.
    if (t_line.rfind("drawtext", 0) == 0) t_texts.push_back(t_line);
    if (t_line.rfind("drawline", 0) == 0) t_lines++;
  }
  ASSERT_EQ(t_texts.size(), 2u) << t_context.log();
  EXPECT_NE(t_texts[0].find("\"A\" unicode"), std::string::npos) << t_texts[0];
  // Only the mark is checked for the second line; that the text was split in two is already shown
  // by the count and by the first line holding just "A".
  EXPECT_NE(t_texts[1].find(" unicode"), std::string::npos) << t_texts[1];
  EXPECT_EQ(t_lines, 1);
}

}  // namespace
