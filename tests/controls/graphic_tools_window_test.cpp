// Drawing new graphics with the graphic tool in a real window under Xvfb,
// with XTest: a press on the empty card makes a copy of the template
// graphic that follows the mouse; with shift down a line keeps to one of 16
// directions, and a polygon grows a corner a click until a double click
// ends it.
#include <gtest/gtest.h>

#include <X11/extensions/XTest.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <string>

#include "controls/graphic.h"
#include "core/eval_context.h"
#include "core/geometry.h"
#include "core/scoped_restore.h"
#include "objects/card.h"
#include "objects/object_pointer.h"
#include "objects/stack.h"
#include "objects/templates.h"
#include "script/global_properties.h"
#include "support/x11_screenshot.h"
#include "support/x11_stack_fixture.h"

namespace {

class GraphicToolsWindowTest : public KyX11StackTest {
 protected:
  // The base class goes first because m_card and m_stack are used below. The tool changes last,
  // once the window is mapped and has settled.
  void SetUp() override {
    KyX11StackTest::SetUp();
    m_template = KyGraphicNew(nullptr);
    m_template->setrect({-1, -1, 100, 100});
    Kytemplategraphic = m_template;
    // Each new graphic adds "new " to the log, so takelog tells how many were made.
    ASSERT_TRUE(m_card->setscript("on newGraphic\nglobal gLog\nput \"new \" after gLog\nend newGraphic\n"));
    ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
    ASSERT_TRUE(waitformapped(m_stack, true));
    pump(0.3);
    Kytool = kKyToolGraphic;
  }
  // The global is cleared before the template is deleted, so it does not point at a dead object,
  // and the base class is torn down last.
  void TearDown() override {
    Kytool = kKyToolBrowse;
    Kytemplategraphic = nullptr;
    delete m_template;
    KyX11StackTest::TearDown();
  }
  // The style goes on the template, since the graphic made by the next press is a copy of it.
  void style(const char *p_style) {
    KyEvalContext t_value;
    t_value.setstaticcstring(p_style);
    ASSERT_EQ(m_template->setprop(0, kKyPropertyStyle, t_value, false), kKyExecStatusNormal);
  }
  // XTest changes the key state in the X server itself, so a shift pressed here stays down until
  // shift(false).
  void shift(bool p_down) {
    XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, XK_Shift_L), p_down ? True : False, 0);
    XFlush(m_display);
    pump(0.05);
  }
  // The control on top of the card.
  KyGraphic *newest() {
    KyObjectPointer *t_first = m_card->getobjects();
    if (t_first == nullptr) return nullptr;
    // The list is a ring: the entry before the first is the last one, which is the topmost
    // control.
    KyObjectPointer *t_top = static_cast<KyObjectPointer *>(t_first->previous());
    return KyGraphicFromControl(t_top->getref<KyControl>());
  }
  static std::string points(KyGraphic *p_graphic) {
    KyEvalContext t_value;
    p_graphic->getprop(0, kKyPropertyPoints, t_value, false);
    return t_value.ensurestring() ? std::string(t_value.getstring().chars, t_value.getstring().length) : "";
  }
  // Drags by p_dx, p_dy with a stop half way, rounded toward zero: 10,3 from 40,100 stops at
  // 45,101 first. The pumps let each motion be handled before the next.
  void line(int p_x, int p_y, int p_dx, int p_dy) {
    movetocard(p_x, p_y);
    press(true);
    movetocard(p_x + p_dx / 2, p_y + p_dy / 2);
    pump(0.05);
    movetocard(p_x + p_dx, p_y + p_dy);
    pump(0.05);
    press(false);
    pump(0.1);
  }

  // Whether another client can take the pointer now.
  bool pointerfree() {
    // A second connection is needed because X refuses a grab only when another client holds the
    // pointer; asking on m_display could succeed in spite of the window's own grab.
    Display *t_other = XOpenDisplay(DisplayString(m_display));
    if (t_other == nullptr) return false;
    const int t_status = XGrabPointer(t_other, DefaultRootWindow(t_other), False, ButtonPressMask, GrabModeAsync,
                                      GrabModeAsync, None, None, CurrentTime);
    // The probe gives the pointer back at once, or it would itself block the window under test.
    if (t_status == GrabSuccess) XUngrabPointer(t_other, CurrentTime);
    XCloseDisplay(t_other);
    return t_status == GrabSuccess;
  }

  KyGraphic *m_template = nullptr;
  KyScopedRestore<bool> m_grid{Kygrid, false};
  KyScopedRestore<uint16_t> m_slices{Kyslices, 16};
};

TEST_F(GraphicToolsWindowTest, ShiftKeepsALineToSixteenDirections) {
  style("line");
  // Empties the log, so that the check at the end counts only the graphics drawn here.
  takelog();
  shift(true);
  line(40, 40, 10, 1);
  KyGraphic *t_flat = newest();
  ASSERT_NE(t_flat, nullptr);
  EXPECT_EQ(points(t_flat), "40,40\n50,40");
  line(40, 100, 10, 3);
  KyGraphic *t_sloped = newest();
  ASSERT_NE(t_sloped, t_flat);
  // The offset 10,3 turns from 16.7 to 22.5 degrees, and the fractions of the new offset are
  // dropped, leaving 9,3.
  EXPECT_EQ(points(t_sloped), "40,100\n49,103") << "22.5 degrees, the distance kept";
  shift(false);
  line(120, 40, 60, 50);
  EXPECT_EQ(points(newest()), "120,40\n180,90");
  EXPECT_EQ(takelog(), "new new new ");
  EXPECT_TRUE(KyX11KeepScreenshot(m_display, windowof(m_stack), "graphic_tool_lines.png"));
}

TEST_F(GraphicToolsWindowTest, APolygonEndsWithADoubleClick) {
  style("polygon");
  takelog();
  movetocard(60, 40);
  press(true);
  movetocard(150, 40);
  pump(0.05);
  press(false);
  KyGraphic *t_polygon = newest();
  ASSERT_NE(t_polygon, nullptr);
  // The button is already up here, so this is not the grab X itself keeps while a button is held.
  EXPECT_FALSE(pointerfree()) << "the pointer is grabbed while the polygon is drawn";
  // A click fixes the moving corner and starts the next edge.
  press(true);
  press(false);
  // Long enough that the next press does not count as the second half of a double click.
  pump(0.6);
  movetocard(150, 130);
  pump(0.05);
  press(true);
  press(false);
  pump(0.6);
  movetocard(60, 130);
  pump(0.05);
  press(true);
  press(false);
  // No pause after the last release, so that this press makes a double click and ends the polygon.
  press(true);
  press(false);
  pump(0.3);
  EXPECT_EQ(points(t_polygon), "60,40\n150,40\n150,130\n60,130");
  EXPECT_FALSE(t_polygon->getstate(kKyGraphicStateCreatingPoints));
  EXPECT_TRUE(pointerfree()) << "and let go when it ends";
  // One "new" for the whole polygon: the later clicks added corners and made no further graphics.
  EXPECT_EQ(takelog(), "new ");
  EXPECT_TRUE(KyX11KeepScreenshot(m_display, windowof(m_stack), "graphic_tool_polygon.png"));
}

}  // namespace
