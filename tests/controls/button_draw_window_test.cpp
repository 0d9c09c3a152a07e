// Buttons in a real stack window under Xvfb, pressed with XTest: what the
// window shows while a push button is held and after it is let go, and a
// check box's box after a click, in the Motif and Windows 95 looks. A
// screenshot is kept for a person to look at.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "controls/button.h"
#include "core/engine_init.h"
#include "core/eval_context.h"
#include "objects/card.h"
#include "objects/stack.h"
#include "objects/text_styles.h"
#include "support/x11_screenshot.h"
#include "support/x11_stack_fixture.h"

namespace {

class ButtonDrawWindowTest : public KyX11StackTest {
 protected:
  void TearDown() override {
    Kylookandfeel = m_look;
    KyX11StackTest::TearDown();
  }
  KyButton *addbutton(const char *p_name, const char *p_style, const KyRectangle &p_rect) {
    KyButton *t_button = new KyButton();
    EXPECT_TRUE(t_button->setfontattrs("DejaVu Sans", 12, kKyTextStylePlain));
    place(m_stack, t_button, p_name, p_rect);
    t_button->setparent(m_card);
    set(t_button, kKyPropertyStyle, p_style);
    return t_button;
  }
  static void set(KyObject *p_object, KyPropertyCode p_which, const char *p_value) {
    EXPECT_EQ(p_object->setstringprop(p_which, KyStringSliceFromCString(p_value)), kKyExecStatusNormal)
        << p_which << " " << p_value;
  }
  uint32_t pixel(int p_x, int p_y) {
    uint32_t t_pixel = 0;
    EXPECT_TRUE(KyX11PixelAt(m_display, windowof(m_stack), p_x, p_y, t_pixel));
    return t_pixel;
  }

  uint16_t m_look = Kylookandfeel;
};

TEST_F(ButtonDrawWindowTest, APressedButtonShowsItsHiliteUntilReleasedAndACheckBoxKeepsItsMark) {
  set(m_card, kKyPropertyBackColor, "200,200,200");
  set(m_card, kKyPropertyHiliteColor, "0,0,200");
  KyButton *t_push = addbutton("Push", "standard", KyRectangle{20, 20, 120, 30});
  set(t_push, kKyPropertyBackColor, "255,0,0");
  KyButton *t_check = addbutton("Check", "checkbox", KyRectangle{20, 70, 120, 24});
  Kylookandfeel = kKyLookMotif;
  ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
  ASSERT_TRUE(waitformapped(m_stack, true));
  pump(0.2);

  // Away from the label: the face, the hilite while held, the face again.
  EXPECT_EQ(pixel(28, 35), 0xFF0000u);
  movetocard(28, 35);
  press(true);
  pump(0.05);
  EXPECT_EQ(pixel(28, 35), 0x0000C8u);
  EXPECT_EQ(pixel(20, 20), 0x000000u) << "the bevel turns in";
  press(false);
  pump(0.05);
  EXPECT_EQ(pixel(28, 35), 0xFF0000u);
  EXPECT_EQ(pixel(20, 20), 0xFFFFFFu);

  // The check box's box: the card's back, then the hilite after a click.
  const int t_box_x = 20 + 4 - 2 + 2 + 6, t_box_y = 70 + (24 - 13) / 2 + 6;
  EXPECT_EQ(pixel(t_box_x, t_box_y), 0xC8C8C8u);
  movetocard(t_box_x, t_box_y);
  press(true);
  press(false);
  pump(0.05);
  EXPECT_TRUE(t_check->gethilite(0) == 1);
  EXPECT_EQ(pixel(t_box_x, t_box_y), 0x0000C8u);

  // Windows 95: a held push button keeps its face and moves its label.
  Kylookandfeel = kKyLookWindows95;
  m_stack->dirtyall();
  pump(0.6);
  movetocard(28, 35);
  press(true);
  pump(0.05);
  EXPECT_EQ(pixel(28, 35), 0xFF0000u);
  EXPECT_EQ(pixel(20, 20), 0x000000u);
  const std::string t_path = testing::TempDir() + "button_pressed_win95.png";
  EXPECT_TRUE(KyX11Screenshot(m_display, windowof(m_stack), t_path.c_str()));
  printf("buttons drawn to %s\n", t_path.c_str());
  press(false);
}

// A Macintosh-look tab strip picks on release: while the press holds, the
// tab under it is filled dark gray; let go over it, it becomes the current
// tab in the back colour.
TEST_F(ButtonDrawWindowTest, AMacintoshTabUnderThePressIsDrawnPressedUntilTheReleasePicksIt) {
  set(m_card, kKyPropertyBackColor, "200,200,200");
  set(m_card, kKyPropertyShadowColor, "0,128,0");
  KyButton *t_tabs = addbutton("Tabs", "menu", KyRectangle{20, 20, 300, 120});
  set(t_tabs, kKyPropertyMenuMode, "tabbed");
  set(t_tabs, kKyPropertyText, "One\nTwo\nThree");
  set(t_tabs, kKyPropertyBackColor, "255,255,255");
  Kylookandfeel = kKyLookMacintosh;
  ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
  ASSERT_TRUE(waitformapped(m_stack, true));
  pump(0.2);

  // The second tab's middle column, down through the tab row.
  const int t_x = 20 + 2 + t_tabs->tabwidth(0) + t_tabs->tabwidth(1) / 2;
  auto count = [&](uint32_t p_pixel) {
    int n = 0;
    for (int y = 21; y < 44; y++) n += pixel(t_x, y) == p_pixel ? 1 : 0;
    return n;
  };
  EXPECT_GT(count(0x008000u), 4) << "a tab at rest has the shadow colour";
  EXPECT_EQ(count(0x707070u), 0);
  movetocard(t_x, 30);
  press(true);
  pump(0.05);
  EXPECT_GT(count(0x707070u), 4) << "the pressed tab is dark gray";
  EXPECT_EQ(count(0x008000u), 0);
  const std::string t_path = testing::TempDir() + "button_tab_pressed_mac.png";
  EXPECT_TRUE(KyX11Screenshot(m_display, windowof(m_stack), t_path.c_str()));
  printf("tabs drawn to %s\n", t_path.c_str());
  press(false);
  pump(0.05);
  KyEvalContext t_history;
  ASSERT_EQ(t_tabs->getprop(0, kKyPropertyMenuHistory, t_history, false), kKyExecStatusNormal);
  EXPECT_EQ(std::string(t_history.gettextorempty().chars, t_history.gettextorempty().length), "2");
  EXPECT_GT(count(0xFFFFFFu), 4) << "the current tab has the back colour";
  EXPECT_EQ(count(0x707070u), 0);
}

}  // namespace
