// A card of controls in a real stack window under Xvfb, drawn in each look
// with no colours of their own: the look's palette shows (no black troughs
// or tabs), hilited text stands out from its hilite, disabled labels are
// grey, and colours a stack sets are kept exactly. A screenshot a look is
// kept for a person to compare side by side.
#include <gtest/gtest.h>

#include <X11/Xutil.h>

#include <algorithm>
#include <string>
#include <vector>

#include "controls/button.h"
#include "controls/scrollbar.h"
#include "core/engine_init.h"
#include "core/eval_context.h"
#include "core/redraw.h"
#include "objects/card.h"
#include "objects/stack.h"
#include "objects/text_styles.h"
#include "support/x11_screenshot.h"
#include "text/field.h"
#include "text/field_pointer_fixture.h"
#include "text/paragraph.h"

namespace {

class ObjectColorsWindowTest : public KyX11FieldPointerTest, public testing::WithParamInterface<uint16_t> {
 protected:
  void SetUp() override {
    KyX11FieldPointerTest::SetUp();
    KyGfxInitialize();
    Kylookandfeel = GetParam();
  }
  void TearDown() override {
    Kylookandfeel = m_look;
    KyX11FieldPointerTest::TearDown();
  }
  template <typename T>
  T *add(T *p_control, const char *p_name, const KyRectangle &p_rect) {
    place(m_stack, p_control, p_name, p_rect);
    p_control->setparent(m_stack->getcurrentcard());
    EXPECT_TRUE(p_control->setfontattrs("DejaVu Sans", 12, kKyTextStylePlain));
    return p_control;
  }
  static void set(KyObject *p_object, KyPropertyCode p_which, const char *p_value) {
    EXPECT_EQ(p_object->setstringprop(p_which, KyStringSliceFromCString(p_value)), kKyExecStatusNormal)
        << p_which << " " << p_value;
  }
  KyButton *button(const char *p_name, const char *p_style, const KyRectangle &p_rect) {
    KyButton *t_button = add(new KyButton(), p_name, p_rect);
    set(t_button, kKyPropertyStyle, p_style);
    set(t_button, kKyPropertyLabel, p_name);
    return t_button;
  }
  KyScrollbar *bar(const char *p_name, const char *p_style, const KyRectangle &p_rect) {
    KyScrollbar *t_bar = add(KyScrollbarNew(nullptr), p_name, p_rect);
    if (*p_style != '\0') set(t_bar, kKyPropertyStyle, p_style);
    set(t_bar, kKyPropertyEndValue, "100");
    set(t_bar, kKyPropertyThumbPosition, "0");
    return t_bar;
  }
  // The window's pixels, read once.
  void grab() {
    XWindowAttributes t_attributes;
    ASSERT_TRUE(XGetWindowAttributes(m_display, windowof(m_stack), &t_attributes));
    XImage *t_image = XGetImage(m_display, windowof(m_stack), 0, 0, t_attributes.width, t_attributes.height,
                                AllPlanes, ZPixmap);
    ASSERT_NE(t_image, nullptr);
    m_width = t_attributes.width;
    m_pixels.assign(size_t(t_attributes.width) * t_attributes.height, 0);
    for (int y = 0; y < t_attributes.height; y++)
      for (int x = 0; x < t_attributes.width; x++)
        m_pixels[size_t(y) * m_width + x] = XGetPixel(t_image, x, y) & 0xFFFFFF;
    XDestroyImage(t_image);
  }
  uint32_t px(int x, int y) const { return m_pixels[size_t(y) * m_width + x]; }
  static int Luma(uint32_t p) { return (299 * (p >> 16 & 0xFF) + 587 * (p >> 8 & 0xFF) + 114 * (p & 0xFF)) / 1000; }
  // The darkest and lightest pixel of a rectangle.
  void range(const KyRectangle &r, int &r_dark, int &r_light) const {
    r_dark = 255, r_light = 0;
    for (int y = r.y; y < r.y + r.height; y++)
      for (int x = r.x; x < r.x + r.width; x++) {
        r_dark = std::min(r_dark, Luma(px(x, y)));
        r_light = std::max(r_light, Luma(px(x, y)));
      }
  }

  uint16_t m_look = Kylookandfeel;
  std::vector<uint32_t> m_pixels;
  int m_width = 0;
};

TEST_P(ObjectColorsWindowTest, ACardOfControlsDrawsInTheLooksPalette) {
  m_stack->setrect(KyRectangle{60, 60, 420, 300});
  KyScrollbar *t_empty = bar("empty", "progress", KyRectangle{10, 10, 180, 20});
  KyScrollbar *t_yellow = bar("yellow", "progress", KyRectangle{10, 40, 180, 20});
  set(t_yellow, kKyPropertyShadowColor, "255,255,0");
  KyScrollbar *t_scale = bar("scale", "scale", KyRectangle{10, 70, 180, 24});
  KyScrollbar *t_horizontal = bar("bar", "", KyRectangle{10, 104, 180, 16});
  set(t_horizontal, kKyPropertyThumbSize, "20");
  KyButton *t_tabs = button("tabs", "menu", KyRectangle{210, 10, 200, 80});
  set(t_tabs, kKyPropertyMenuMode, "tabbed");
  set(t_tabs, kKyPropertyText, "One\nTwo\n(Three");
  set(t_tabs, kKyPropertyMenuHistory, "1");
  KyField *t_list = add(new KyField(), "list", KyRectangle{210, 100, 200, 70});
  set(t_list, kKyPropertyListBehavior, "true");
  set(t_list, kKyPropertyText, "alpha\nbeta\ngamma");
  // A light hilite a field sets: its text stays dark on it.
  KyField *t_light_list = add(new KyField(), "light", KyRectangle{270, 210, 140, 50});
  set(t_light_list, kKyPropertyListBehavior, "true");
  set(t_light_list, kKyPropertyText, "one\ntwo");
  set(t_light_list, kKyPropertyHiliteColor, "255,255,160");
  KyButton *t_check = button("check", "checkbox", KyRectangle{10, 130, 120, 22});
  set(t_check, kKyPropertyHilite, "true");
  KyButton *t_radio = button("radio", "radiobutton", KyRectangle{10, 156, 120, 22});
  set(t_radio, kKyPropertyHilite, "true");
  KyButton *t_plain = button("plain", "checkbox", KyRectangle{10, 182, 120, 22});
  KyButton *t_enabled = button("Enabled", "standard", KyRectangle{10, 220, 120, 26});
  KyButton *t_disabled = button("Disabled", "standard", KyRectangle{140, 220, 120, 26});
  set(t_disabled, kKyPropertyDisabled, "true");

  ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
  ASSERT_TRUE(waitformapped(m_stack, true));
  set(t_list, kKyPropertyHilitedLines, "2");
  set(t_light_list, kKyPropertyHilitedLines, "1");
  m_stack->dirtyall();
  KyRedrawUpdateScreen();
  pump(0.2);
  grab();
  const std::string t_name = "controls_look_" + std::to_string(GetParam()) + ".png";
  EXPECT_TRUE(KyX11KeepScreenshot(m_display, windowof(m_stack), t_name.c_str()));
  const uint16_t t_look = GetParam();
  int t_dark = 0, t_light = 0;

  // Troughs in the look's light or mid tones, never black; a set colour
  // exactly.
  EXPECT_GT(Luma(px(100, 20)), 100) << "empty progress bar";
  EXPECT_EQ(px(100, 50), 0xFFFF00u);
  EXPECT_GT(Luma(px(170, 82)), 100) << "scale";
  EXPECT_GT(Luma(px(130, 112)), 100) << "scrollbar";

  // Tabs behind the current one: a face the label shows on, and a margin
  // between each label and the tab's right edge.
  range(KyRectangle{262, 16, 90, 10}, t_dark, t_light);
  EXPECT_GT(t_light, 150) << "tab face";
  EXPECT_LT(t_dark, 100) << "tab label";
  auto t_dark_at = [&](int x, int y) { return Luma(px(x, y)) < 90; };
  for (int x = 212; x < 400; x++) {
    int t_rows = 0;
    for (int y = 16; y < 29; y++) t_rows += t_dark_at(x, y) ? 1 : 0;
    if (t_rows == 0 || t_rows >= 11) continue;  // nothing, or an edge
    // Ink: the next edge to its right is not the next column.
    for (int e = x + 1; e < x + 3; e++) {
      int t_edge = 0;
      for (int y = 16; y < 29; y++) t_edge += t_dark_at(e, y) ? 1 : 0;
      EXPECT_LT(t_edge, 11) << "a label runs into its tab's edge at x " << x;
    }
  }

  // The hilited line's text stands out from its hilite.
  KyParagraph *t_second = t_list->peekparagraphs()->next();
  const int32_t t_band = t_list->gettexttop() + t_list->paragraphy(t_second);
  range(KyRectangle{218, static_cast<int16_t>(t_band + 2), 40, 10}, t_dark, t_light);
  EXPECT_GT(t_light - t_dark, 128) << "hilited text on its hilite";
  const int32_t t_light_band = t_light_list->gettexttop() + t_light_list->paragraphy(t_light_list->peekparagraphs());
  range(KyRectangle{278, static_cast<int16_t>(t_light_band + 2), 24, 10}, t_dark, t_light);
  EXPECT_GT(t_light - t_dark, 128) << "hilited text on a light hilite";

  // A disabled label is grey where an enabled one is dark.
  range(KyRectangle{20, 226, 100, 14}, t_dark, t_light);
  EXPECT_LT(t_dark, 60) << "enabled label";
  range(KyRectangle{150, 226, 100, 14}, t_dark, t_light);
  EXPECT_GE(t_dark, 80) << "disabled label";
  // The middle of the disabled tab's label, clear of the tab's edges.
  range(KyRectangle{static_cast<int16_t>(t_look == kKyLookMacintosh ? 320 : 298), 18, 24, 6}, t_dark, t_light);
  EXPECT_GE(t_dark, 80) << "disabled tab";

  // A hilited check box or radio button is framed no more than a plain one.
  for (int x : {60, 100, 125})
    for (int t_row : {0, 21}) {
      EXPECT_EQ(px(x, 130 + t_row), px(x, 182 + t_row)) << "check box frame at " << x;
      EXPECT_EQ(px(x, 156 + t_row), px(x, 182 + t_row)) << "radio button frame at " << x;
    }

  // A colour the stack sets reaches the troughs exactly.
  set(m_stack, kKyPropertyShadowColor, "0,128,128");
  m_stack->dirtyall();
  KyRedrawUpdateScreen();
  pump(0.1);
  grab();
  // (A Windows 95 scrollbar fills with its dither, a scale outside Motif
  // draws no trough.)
  EXPECT_EQ(px(100, 20), 0x008080u) << "empty progress bar";
  if (t_look != kKyLookWindows95) {
    EXPECT_EQ(px(130, 112), 0x008080u) << "scrollbar";
  }
  if (t_look == kKyLookMotif) {
    EXPECT_EQ(px(170, 82), 0x008080u) << "scale";
  }
  (void)t_empty, (void)t_scale, (void)t_horizontal, (void)t_tabs, (void)t_check, (void)t_radio, (void)t_plain,
      (void)t_enabled, (void)t_disabled;
}

INSTANTIATE_TEST_SUITE_P(Looks, ObjectColorsWindowTest, testing::Values(kKyLookMotif, kKyLookWindows95, kKyLookMacintosh));

}  // namespace
