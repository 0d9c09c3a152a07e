// Graphics in a real stack window under Xvfb: a card of mixed styles is
// drawn (gradients, dashes, arrows, markers, a label), clicks hit an
// unfilled oval only on its ring, and under the browse tool the edit
// handles take drags made with XTest: a closed polygon's first handle moves
// both its ends, and turning a gradient's "to" turns its "via".
#include <gtest/gtest.h>

#include <string>

#include "controls/graphic.h"
#include "core/eval_context.h"
#include "core/names.h"
#include "objects/card.h"
#include "objects/stack.h"
#include "objects/text_styles.h"
#include "support/x11_screenshot.h"
#include "support/x11_stack_fixture.h"

namespace {

// Set on the card, which hears the mouse messages of graphics that have no handler of their own.
// The short name of the target tells which one was hit.
const char kLoggingScript[] =
    "on mouseUp\nglobal gLog\nput the short name of the target & \".mouseUp \" after gLog\nend mouseUp\n"
    "on mouseRelease\nglobal gLog\nput the short name of the target & \".mouseRelease \" after gLog\nend "
    "mouseRelease\n";

class GraphicWindowTest : public KyX11StackTest {
 protected:
  KyGraphic *add(const char *p_name, const char *p_style, const KyRectangle &p_rect) {
    KyGraphic *t_graphic = KyGraphicNew(nullptr);
    EXPECT_TRUE(t_graphic->setfontattrs("DejaVu Sans", 14, kKyTextStylePlain));
    place(m_stack, t_graphic, p_name, p_rect);
    // The card becomes the parent, although the graphic was placed by way of the stack.
    t_graphic->setparent(m_card);
    set(t_graphic, kKyPropertyStyle, p_style);
    return t_graphic;
  }
  static void set(KyObject *p_object, KyPropertyCode p_which, const std::string &p_value) {
    KyEvalContext t_value;
    t_value.copychars(p_value.data(), static_cast<uint32_t>(p_value.size()));
    EXPECT_EQ(p_object->setprop(0, p_which, t_value, false), kKyExecStatusNormal) << p_which << " " << p_value;
  }
  // A failed ASSERT_TRUE ends this helper but not the calling test. The name is released after its
  // one use.
  static void setkey(KyObject *p_object, KyPropertyCode p_which, const char *p_key, const std::string &p_value) {
    KyName *t_key = nullptr;
    ASSERT_TRUE(KyNameCreateWithCString(p_key, t_key));
    KyEvalContext t_value;
    t_value.copychars(p_value.data(), static_cast<uint32_t>(p_value.size()));
    EXPECT_EQ(p_object->setarrayprop(0, p_which, t_value, t_key, false), kKyExecStatusNormal);
    KyNameRelease(t_key);
  }
  // Without p_key the whole property is read, with it one element of an array property. The status
  // is not looked at; a value with no text form gives "".
  static std::string get(KyObject *p_object, KyPropertyCode p_which, const char *p_key = nullptr) {
    KyEvalContext t_value;
    KyName *t_key = nullptr;
    if (p_key != nullptr) {
      EXPECT_TRUE(KyNameCreateWithCString(p_key, t_key));
      p_object->getarrayprop(0, p_which, t_value, t_key, false);
      KyNameRelease(t_key);
    } else {
      p_object->getprop(0, p_which, t_value, false);
    }
    return t_value.ensurestring() ? std::string(t_value.getstring().chars, t_value.getstring().length) : "";
  }
  // The mask drops the top byte, so colours compare as plain 0xRRGGBB whatever the server puts
  // there.
  uint32_t pixel(int p_x, int p_y) {
    uint32_t t_pixel = 0;
    EXPECT_TRUE(KyX11PixelAt(m_display, windowof(m_stack), p_x, p_y, t_pixel));
    return t_pixel & 0xFFFFFF;
  }
  // The pointer goes by way of the middle, and the pumps let the window handle the press and each
  // motion before the release. A drag from 40,40 to 50,30 passes 45,35.
  void drag(int p_x1, int p_y1, int p_x2, int p_y2) {
    movetocard(p_x1, p_y1);
    press(true);
    pump(0.05);
    movetocard((p_x1 + p_x2) / 2, (p_y1 + p_y2) / 2);
    pump(0.05);
    movetocard(p_x2, p_y2);
    pump(0.05);
    press(false);
    pump(0.2);
  }
};

TEST_F(GraphicWindowTest, MixedStylesDrawAndClicksHitTheShape) {
  ASSERT_TRUE(m_card->setscript(kLoggingScript));
  // With a 6 pixel line the left side of the oval covers about x = 20 to 25 at half height, so
  // 23,60 is on the ring, while the centre 80,60 is well inside.
  KyGraphic *t_ring = add("Ring", "oval", {20, 20, 120, 80});
  set(t_ring, kKyPropertyLineSize, "6");
  set(t_ring, kKyPropertyForeColor, "0,0,200");
  KyGraphic *t_fill = add("Fill", "roundrect", {160, 20, 120, 80});
  set(t_fill, kKyPropertyFilled, "true");
  // Each line of the ramp is an offset and a colour, here red at 0 and yellow at 1. "from" and
  // "to" lie on the left and right edges, 160 and 280, so the colour runs across the whole width.
  setkey(t_fill, kKyPropertyFillGradient, "ramp", "0,255,0,0\n1,255,255,0");
  setkey(t_fill, kKyPropertyFillGradient, "from", "160,60");
  setkey(t_fill, kKyPropertyFillGradient, "to", "280,60");
  setkey(t_fill, kKyPropertyFillGradient, "via", "160,100");
  KyGraphic *t_arrow = add("Arrow", "line", {0, 0, 10, 10});
  set(t_arrow, kKyPropertyLineSize, "2");
  set(t_arrow, kKyPropertyDashes, "10,5");
  set(t_arrow, kKyPropertyEndArrow, "true");
  set(t_arrow, kKyPropertyPoints, "20,140\n140,200");
  KyGraphic *t_marked = add("Marked", "polygon", {0, 0, 10, 10});
  set(t_marked, kKyPropertyPoints, "170,130\n270,130\n220,210\n170,130");
  set(t_marked, kKyPropertyMarkerPoints, "0,-5\n5,5\n-5,5\n0,-5");
  set(t_marked, kKyPropertyMarkerFilled, "true");
  set(t_marked, kKyPropertyBorderColor, "0,160,0");
  set(t_marked, kKyPropertyLabel, "Tri");
  set(t_marked, kKyPropertyShowName, "true");

  ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
  ASSERT_TRUE(waitformapped(m_stack, true));
  pump(0.3);
  // 150,115 is a bare spot between the graphics and serves as the card's own colour.
  const uint32_t t_card_colour = pixel(150, 115);
  EXPECT_EQ(pixel(80, 60), t_card_colour) << "an unfilled oval shows the card inside";
  EXPECT_EQ(pixel(23, 60), 0x0000C8u) << "its outline";
  // The masks leave room for the ramp: at x = 162 green has risen to about 255 * 2 / 120 = 4, and
  // at x = 275 to about 244, which is 0xF4.
  EXPECT_EQ(pixel(162, 60) & 0xF0C000, 0xF00000u) << "the gradient's red end";
  EXPECT_EQ(pixel(275, 60) & 0xF0F000, 0xF0F000u) << "its yellow end";
  // 170,134 is 4 pixels below the vertex 170,130, inside the marker, whose shape reaches 5 pixels
  // down from its vertex.
  EXPECT_EQ(pixel(170, 134) & 0xFFFFFF, 0x00A000u) << "a marker on a vertex";
  EXPECT_TRUE(KyX11KeepScreenshot(m_display, windowof(m_stack), "graphic_window.png"));

  takelog();
  movetocard(80, 60);
  press(true);
  press(false);
  pump(0.3);
  // Only the Ring's message is ruled out; whatever else the click may log is not checked.
  EXPECT_NE(takelog(), "Ring.mouseUp ") << "inside the ring is no hit";
  // Keeps the next press from counting as a double click with the one before.
  pump(0.6);
  movetocard(23, 60);
  press(true);
  press(false);
  pump(0.3);
  EXPECT_EQ(takelog(), "Ring.mouseUp ");
  // Released outside the rectangle: mouseRelease. Inside it, though off the
  // ring, mouseUp.
  pump(0.6);
  movetocard(23, 60);
  press(true);
  movetocard(200, 150);
  pump(0.1);
  press(false);
  pump(0.3);
  // 200,150 is outside the Ring's rectangle, which ends at 140,100.
  EXPECT_EQ(takelog(), "Ring.mouseRelease ");
  pump(0.6);
  movetocard(23, 60);
  press(true);
  movetocard(80, 60);
  pump(0.1);
  press(false);
  pump(0.3);
  // 80,60 is inside the rectangle but off the ring. The shape decides where a press hits, the
  // rectangle decides which message the release sends.
  EXPECT_EQ(takelog(), "Ring.mouseUp ");
}

TEST_F(GraphicWindowTest, EditHandlesTakeDrags) {
  KyGraphic *t_closed = add("Closed", "polygon", {0, 0, 10, 10});
  set(t_closed, kKyPropertyPoints, "40,40\n140,40\n90,120\n40,40");
  set(t_closed, kKyPropertyEditMode, "polygon");
  KyGraphic *t_shaded = add("Shaded", "rectangle", {160, 20, 140, 180});
  set(t_shaded, kKyPropertyFilled, "true");
  setkey(t_shaded, kKyPropertyFillGradient, "from", "200,100");
  setkey(t_shaded, kKyPropertyFillGradient, "to", "260,100");
  setkey(t_shaded, kKyPropertyFillGradient, "via", "200,130");
  set(t_shaded, kKyPropertyEditMode, "fillgradient");
  ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
  ASSERT_TRUE(waitformapped(m_stack, true));
  pump(0.3);

  drag(40, 40, 50, 30);
  // Both ends moved by 10,-10, so the outline is still closed.
  EXPECT_EQ(get(t_closed, kKyPropertyPoints), "50,30\n140,40\n90,120\n50,30");
  // A mouseDown handler that keeps the message takes the press from the tool.
  ASSERT_TRUE(t_closed->setscript("on mouseDown\nend mouseDown\n"));
  pump(0.6);
  drag(140, 40, 150, 60);
  // The handler has no "pass", so the press ended in the script and the drag moved nothing.
  EXPECT_EQ(get(t_closed, kKyPropertyPoints), "50,30\n140,40\n90,120\n50,30");
  ASSERT_TRUE(t_closed->setscript(""));
  // "to" a quarter turn about "from": "via" turns with it.
  drag(260, 100, 200, 160);
  EXPECT_EQ(get(t_shaded, kKyPropertyFillGradient, "to"), "200,160");
  // "to" goes from the offset 60,0 to 0,60 about 200,100. The same quarter turn takes "via" from
  // the offset 0,30 to -30,0, which is 170,100.
  EXPECT_EQ(get(t_shaded, kKyPropertyFillGradient, "via"), "170,100");
  pump(0.2);
  EXPECT_TRUE(KyX11KeepScreenshot(m_display, windowof(m_stack), "graphic_window_handles.png"));
}

}  // namespace
