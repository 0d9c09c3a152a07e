// Quick clicks under Xvfb: the press and the release reach the server back
// to back, before the engine has handled either, so the release is already
// waiting while "mouseDown" runs. It must still arrive as "mouseUp", on a
// button and on the card itself.
#include <gtest/gtest.h>

#include <X11/extensions/XTest.h>

#include <string>

#include "controls/button.h"
#include "core/eval_context.h"
#include "objects/card.h"
#include "objects/stack.h"
#include "support/x11_stack_fixture.h"

namespace {

// "mouseDown" works a while, as a handler that draws or computes does: the
// engine polls the server meanwhile and sees the release come.
const char kLoggingScript[] =
    "on mouseDown b\nglobal gLog\nput the short name of me & \".mouseDown(\" & b & \") \" after gLog\n"
    "repeat 20000\nadd 1 to x\nend repeat\nend mouseDown\n"
    "on mouseUp b\nglobal gLog\nput the short name of me & \".mouseUp(\" & b & \") \" after gLog\nend mouseUp\n"
    "on mouseRelease b\nglobal gLog\nput the short name of me & \".mouseRelease(\" & b & \") \" after gLog\n"
    "end mouseRelease\n";

class CardClickWindowTest : public KyX11StackTest {
 protected:
  void SetUp() override {
    KyX11StackTest::SetUp();
    if (HasFatalFailure()) return;
    m_card->setname("Card");
    ASSERT_TRUE(m_card->setscript(kLoggingScript));
    m_button = place(m_stack, new KyButton(), "Push", KyRectangle{20, 20, 100, 30});
    m_button->setparent(m_card);
    ASSERT_TRUE(m_button->setscript(kLoggingScript));
    ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
    ASSERT_TRUE(waitformapped(m_stack, true));
    pump(0.2);
  }
  // Press and release with nothing handled between them.
  void quickclick(unsigned p_button) {
    XTestFakeButtonEvent(m_display, p_button, True, 0);
    XTestFakeButtonEvent(m_display, p_button, False, 0);
    XFlush(m_display);
    pump(0.1);
  }

  KyButton *m_button = nullptr;
};

TEST_F(CardClickWindowTest, AQuickClickGivesMouseDownThenMouseUpOnAButtonAndOnTheCard) {
  struct Case {
    int x, y;
    unsigned button;
    const char *log;
  } const t_cases[] = {
      {60, 35, 1, "Push.mouseDown(1) Push.mouseUp(1) "},
      {60, 35, 3, "Push.mouseDown(3) Push.mouseUp(3) "},
      {200, 150, 1, "Card.mouseDown(1) Card.mouseUp(1) "},
      {200, 150, 3, "Card.mouseDown(3) Card.mouseUp(3) "},
  };
  for (const Case &c : t_cases) {
    movetocard(c.x, c.y);
    // Far enough apart in time not to make a double click.
    pump(0.6);
    takelog();
    quickclick(c.button);
    EXPECT_EQ(takelog(), c.log) << c.x << "," << c.y << " button " << c.button;
    EXPECT_EQ(Kybuttonstate, 0) << "no button left down";
    EXPECT_FALSE(m_button->getstate(kKyControlStatePressed));
  }
}

TEST_F(CardClickWindowTest, AReleaseFlushedBeforeItsDeliveryLeavesNoButtonDown) {
  ASSERT_TRUE(m_button->setscript(
      "on mouseDown b\nglobal gLog\nput \"down \" after gLog\nrepeat 20000\nadd 1 to x\nend repeat\n"
      "get flushEvents(\"mouseUp\")\nend mouseDown\n"
      "on mouseUp\nglobal gLog\nput \"up \" after gLog\nend mouseUp\n"));
  movetocard(60, 35);
  pump(0.6);
  takelog();
  quickclick(1);
  EXPECT_EQ(takelog(), "down ");
  EXPECT_EQ(Kybuttonstate, 0);
  EXPECT_FALSE(m_button->getstate(kKyControlStatePressed));
}

}  // namespace
