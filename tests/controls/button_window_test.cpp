// Buttons of several styles in a real stack window under Xvfb, clicked with
// XTest: the messages that reach their scripts ("mouseEnter", "mouseDown",
// "mouseUp", "mouseRelease", "mouseDoubleUp", "mouseLeave") and the
// hilites the clicks leave. A screenshot is kept for a person to look at.
#include <gtest/gtest.h>

#include <X11/extensions/XTest.h>

#include <cstdio>
#include <string>

#include "controls/button.h"
#include "core/eval_context.h"
#include "objects/card.h"
#include "objects/stack.h"
#include "support/x11_screenshot.h"
#include "support/x11_stack_fixture.h"

namespace {

const char kLoggingScript[] =
    "on mouseEnter\nglobal gLog\nput the short name of me & \".mouseEnter \" after gLog\nend mouseEnter\n"
    "on mouseLeave\nglobal gLog\nput the short name of me & \".mouseLeave \" after gLog\nend mouseLeave\n"
    "on mouseDown b\nglobal gLog\nput the short name of me & \".mouseDown(\" & b & \") \" after gLog\nend mouseDown\n"
    "on mouseUp b\nglobal gLog\nput the short name of me & \".mouseUp(\" & b & \") \" after gLog\nend mouseUp\n"
    "on mouseRelease b\nglobal gLog\nput the short name of me & \".mouseRelease(\" & b & \") \" after gLog\n"
    "end mouseRelease\n"
    "on mouseDoubleDown b\nglobal gLog\nput the short name of me & \".mouseDoubleDown(\" & b & \") \" after gLog\n"
    "end mouseDoubleDown\n"
    "on mouseDoubleUp b\nglobal gLog\nput the short name of me & \".mouseDoubleUp(\" & b & \") \" after gLog\n"
    "end mouseDoubleUp\n";

class ButtonWindowTest : public KyX11StackTest {
 protected:
  KyButton *addbutton(const char *p_name, const char *p_style, const KyRectangle &p_rect) {
    KyButton *t_button = place(m_stack, new KyButton(), p_name, p_rect);
    t_button->setparent(m_card);
    EXPECT_TRUE(t_button->setscript(kLoggingScript));
    EXPECT_EQ(t_button->setstringprop(kKyPropertyStyle, KyStringSliceFromCString(p_style)), kKyExecStatusNormal);
    return t_button;
  }
  bool hilited(KyButton *p_button) { return p_button->gethilite(0) == 1; }
  void clickwith(unsigned p_button) {
    XTestFakeButtonEvent(m_display, p_button, True, 0);
    XFlush(m_display);
    pump(0.05);
    XTestFakeButtonEvent(m_display, p_button, False, 0);
    XFlush(m_display);
    pump(0.05);
  }
};

TEST_F(ButtonWindowTest, ClicksOnButtonsOfEachStyleSendTheirMessages) {
  KyButton *t_push = addbutton("Push", "standard", KyRectangle{20, 20, 100, 30});
  KyButton *t_check = addbutton("Check", "checkbox", KyRectangle{20, 70, 100, 24});
  KyButton *t_radio = addbutton("Radio", "radiobutton", KyRectangle{20, 110, 100, 24});
  addbutton("Rect", "rectangle", KyRectangle{160, 20, 100, 30});
  KyButton *t_arm = addbutton("Arm", "rectangle", KyRectangle{160, 110, 100, 24});
  ASSERT_EQ(t_arm->setstringprop(kKyPropertyAutoArm, KyStringSliceFromCString("true")), kKyExecStatusNormal);
  ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
  ASSERT_TRUE(waitformapped(m_stack, true));
  pump(0.2);
  movetocard(290, 190);
  takelog();

  // A click on the push button, entering it first.
  movetocard(60, 35);
  press(true);
  EXPECT_TRUE(hilited(t_push)) << "hilited while pressed";
  press(false);
  EXPECT_EQ(takelog(), "Push.mouseEnter Push.mouseDown(1) Push.mouseUp(1) ");
  EXPECT_FALSE(hilited(t_push));

  // Pressed again (after the double-click time), dragged off and released
  // outside.
  pump(0.6);
  press(true);
  movetocard(60, 160);
  EXPECT_FALSE(hilited(t_push)) << "the hilite follows the pointer out";
  press(false);
  EXPECT_EQ(takelog(), "Push.mouseDown(1) Push.mouseRelease(1) Push.mouseLeave ");

  // A check box and a radio button change their hilites on the click.
  movetocard(60, 82);
  press(true);
  press(false);
  EXPECT_TRUE(hilited(t_check));
  movetocard(60, 122);
  press(true);
  press(false);
  EXPECT_TRUE(hilited(t_radio));
  EXPECT_EQ(takelog(),
            "Check.mouseEnter Check.mouseDown(1) Check.mouseUp(1) Check.mouseLeave "
            "Radio.mouseEnter Radio.mouseDown(1) Radio.mouseUp(1) ");

  // A right click and a double click on the rectangle button.
  movetocard(200, 35);
  clickwith(3);
  EXPECT_EQ(takelog(), "Radio.mouseLeave Rect.mouseEnter Rect.mouseDown(3) Rect.mouseUp(3) ");
  pump(0.6);
  clickwith(1);
  clickwith(1);
  EXPECT_EQ(takelog(), "Rect.mouseDown(1) Rect.mouseUp(1) Rect.mouseDoubleDown(1) Rect.mouseDoubleUp(1) ");
  movetocard(290, 190);
  EXPECT_EQ(takelog(), "Rect.mouseLeave ");

  // An autoArm button arms while the pointer is over it.
  movetocard(200, 122);
  EXPECT_TRUE(t_arm->getstate(kKyButtonStateArmed));
  movetocard(290, 190);
  EXPECT_FALSE(t_arm->getstate(kKyButtonStateArmed));
  EXPECT_EQ(takelog(), "Arm.mouseEnter Arm.mouseLeave ");

  const std::string t_path = testing::TempDir() + "button_clicks.png";
  EXPECT_TRUE(KyX11Screenshot(m_display, windowof(m_stack), t_path.c_str()));
  printf("buttons drawn to %s\n", t_path.c_str());
}

}  // namespace
