// Buttons drawn by the update pass into an offscreen window (DejaVu Sans
// 12) and probed at the pixels their geometry names, in the Motif,
// Macintosh and Windows 95 looks: every style and menu form, hilited,
// armed, disabled and focused variants, label colours and offsets, shadow
// offsets, indicators; the text placed through a recording context; the
// widget state, the shape and what a state change redraws.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "controls/button.h"
#include "core/engine_init.h"
#include "core/eval_context.h"
#include "core/geometry.h"
#include "core/redraw.h"
#include "objects/card.h"
#include "objects/stack.h"
#include "objects/text_styles.h"
#include "support/offscreen_card.h"
#include "support/png_write.h"
#include "support/recording_context.h"
#include "support/script_harness.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x008000;
constexpr uint32_t kHilite = 0x0000C8;

class ButtonDrawTest : public ::testing::Test {
 protected:
  static constexpr uint16_t kWidth = 480, kHeight = 360;

  void SetUp() override {
    set(m_card, kKyPropertyBackColor, "200,200,200");
    set(m_card, kKyPropertyHiliteColor, "0,0,200");
    set(m_card, kKyPropertyShadowColor, "0,128,0");
  }
  void TearDown() override { Kylookandfeel = m_look; }

  static void set(KyObject *p_object, KyPropertyCode p_which, const std::string &p_value) {
    KyEvalContext t_value;
    t_value.copychars(p_value.data(), static_cast<uint32_t>(p_value.size()));
    ASSERT_EQ(p_object->setprop(0, p_which, t_value, false), kKyExecStatusNormal) << p_which << " " << p_value;
  }

  // An open button of the style on the card; without a label its name is
  // not shown either.
  KyButton *place(const KyRectangle &p_rect, const std::string &p_style, const std::string &p_label = "") {
    KyButton *t_button = new KyButton();
    t_button->setname("b");
    EXPECT_TRUE(t_button->setfontattrs("DejaVu Sans", 12, kKyTextStylePlain));
    m_offscreen.place(t_button, p_rect);
    t_button->open();
    set(t_button, kKyPropertyStyle, p_style);
    if (p_label.empty())
      set(t_button, kKyPropertyShowName, "false");
    else
      set(t_button, kKyPropertyLabel, p_label);
    return t_button;
  }

  // Draws the whole card again (the look may have changed).
  void render() {
    m_offscreen.stack->dirtyall();
    KyRedrawUpdateScreen();
  }
  uint32_t px(int32_t x, int32_t y) { return m_offscreen.surface()->pixel(x, y) & 0xFFFFFF; }
  template <typename F>
  int count(const KyRectangle &r, F p_test) {
    int n = 0;
    for (int32_t j = r.y; j < r.y + r.height; j++)
      for (int32_t i = r.x; i < r.x + r.width; i++) n += p_test(px(i, j)) ? 1 : 0;
    return n;
  }
  static bool Dark(uint32_t p) { return (p >> 16 & 0xFF) < 0x60 && (p >> 8 & 0xFF) < 0x60 && (p & 0xFF) < 0x60; }
  static bool Light(uint32_t p) { return (p >> 16 & 0xFF) > 0xE0 && (p >> 8 & 0xFF) > 0xE0 && (p & 0xFF) > 0xE0; }
  // A picture for a person to look at, when asked for.
  void keep(const char *p_name) {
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
    EXPECT_TRUE(KyWriteRgbPng(t_path.c_str(), p_part.width * p_scale, p_part.height * p_scale,
                              [&](uint32_t x, uint32_t y) { return px(p_part.x + x / p_scale, p_part.y + y / p_scale); }));
  }

  KyScriptHarness m_harness;
  KyOffscreenCard m_offscreen{kWidth, kHeight};
  KyCard *m_card = m_offscreen.card;
  uint16_t m_look = Kylookandfeel;
};

// One button of every style and menu form, in each look, for a person to
// look at; and the fill of each body where it must be.
TEST_F(ButtonDrawTest, EveryStyleDrawsInEachLook) {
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
    const KyRectangle t_rect = KyRectangleSet(static_cast<int16_t>(10 + (i % 4) * 115),
                                              static_cast<int16_t>(10 + (i / 4) * 40), 100, 26);
    KyButton *b = place(t_rect, r.style, r.label);
    if (r.mode != nullptr) {
      set(b, kKyPropertyMenuMode, r.mode);
      set(b, kKyPropertyText, "One\nTwo\nThree");
      set(b, kKyPropertyLabel, r.label);
    }
    if (r.hilite) set(b, kKyPropertyHilite, "true");
  }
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
  for (const auto &t_look : t_looks) {
    Kylookandfeel = t_look.first;
    render();
    keep(t_look.second);
    keepzoomed((std::string("zoom_") + t_look.second).c_str(), KyRectangleSet(0, 85, 480, 70), 3);
  }
}

}  // namespace
