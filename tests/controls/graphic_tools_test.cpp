// The graphic's edit tools and the drawing of new graphics with the mouse:
// polygon handles (a closed outline's ends move together), gradient
// handles (turning "to" turns "via"), the shift constraint, polygons drawn
// by clicks and ended by a double click, and the most points a curve takes.
#include <gtest/gtest.h>

#include <string>

#include "controls/graphic.h"
#include "controls/graphic_tools.h"
#include "core/eval_context.h"
#include "core/geometry.h"
#include "core/names.h"
#include "core/scoped_restore.h"
#include "core/screen.h"
#include "core/threads.h"
#include "objects/control.h"
#include "script/global_properties.h"
#include "support/offscreen_card.h"
#include "support/script_harness.h"

namespace {

// Sets a property from text and reports a refusal with EXPECT, so the test runs on and the failure
// names the property code and the value.
void Set(KyObject *p_object, KyPropertyCode p_which, const std::string &p_value) {
  KyEvalContext t_value;
  t_value.copychars(p_value.data(), static_cast<uint32_t>(p_value.size()));
  EXPECT_EQ(p_object->setprop(0, p_which, t_value, false), kKyExecStatusNormal) << p_which << " " << p_value;
}

// A refused property and a value with no text form both give "<error>", which a comparison cannot
// mistake for an empty property.
std::string Get(KyObject *p_object, KyPropertyCode p_which) {
  KyEvalContext t_value;
  if (p_object->getprop(0, p_which, t_value, false) != kKyExecStatusNormal || !t_value.ensurestring())
    return "<error>";
  return std::string(t_value.getstring().chars, t_value.getstring().length);
}

// The status of getarrayprop is dropped, so a key that cannot be read shows up as a text that
// differs from the expected point. The name made for the key is released here once the call is
// done.
std::string GetKey(KyObject *p_object, KyPropertyCode p_which, const char *p_key) {
  KyName *t_key = nullptr;
  EXPECT_TRUE(KyNameCreateWithCString(p_key, t_key));
  KyEvalContext t_value;
  p_object->getarrayprop(0, p_which, t_value, t_key, false);
  KyNameRelease(t_key);
  return t_value.ensurestring() ? std::string(t_value.getstring().chars, t_value.getstring().length) : "";
}

// A failed ASSERT_TRUE leaves only this helper, not the test that called it.
void SetKey(KyObject *p_object, KyPropertyCode p_which, const char *p_key, const std::string &p_value) {
  KyName *t_key = nullptr;
  ASSERT_TRUE(KyNameCreateWithCString(p_key, t_key));
  KyEvalContext t_value;
  t_value.copychars(p_value.data(), static_cast<uint32_t>(p_value.size()));
  EXPECT_EQ(p_object->setarrayprop(0, p_which, t_value, t_key, false), kKyExecStatusNormal);
  KyNameRelease(t_key);
}

// The screen of a desktop: lines and polygons may hold 3500 points.
class DrawingScreen : public KyScreen {
 public:
  // CurvesStopAtTheMostPoints sends 3600 moves to run past this number.
  uint16_t getmaxpoints() override { return 3500; }
};

// Holds the globals for the screen, modifiers, slices, grid and button at known values during one
// test. The old values come back afterwards, so a test may write Kymodifierstate without
// disturbing the next one.
class GraphicToolsTest : public ::testing::Test {
 protected:
  // The members exist before SetUp and outlive TearDown, so the locks are released while m_card
  // still stands.
  void SetUp() override { KyRenderLocksCreate(); }
  void TearDown() override { KyRenderLocksRelease(); }
  // For a graphic that is given points later the rectangle is only a start: the points then set
  // it, as the first test checks.
  KyGraphic *add(const char *p_style, const KyRectangle &p_rect) {
    KyGraphic *t_graphic = KyGraphicNew(nullptr);
    m_card.place(t_graphic, p_rect);
    Set(t_graphic, kKyPropertyStyle, p_style);
    return t_graphic;
  }

  KyScriptHarness m_harness;
  KyOffscreenCard m_card{400, 300};
  DrawingScreen m_screen;
  // Declared after m_screen and so destroyed before it: Kyscreen stops pointing at m_screen while
  // that object still exists.
  KyScopedRestore<KyScreen *> m_use_screen{Kyscreen, &m_screen};
  KyScopedRestore<uint32_t> m_modifiers{Kymodifierstate, 0};
  // 16 slices make steps of 360 / 16 = 22.5 degrees, on which the expected points of the shift
  // tests rest.
  KyScopedRestore<uint16_t> m_slices{Kyslices, 16};
  KyScopedRestore<bool> m_grid{Kygrid, false};
  // The button is held down while a graphic is drawn.
  KyScopedRestore<uint16_t> m_buttons{Kybuttonstate, 1};
};

TEST_F(GraphicToolsTest, AClosedPolygonsFirstHandleDragsBothEnds) {
  KyGraphic *t_closed = add("polygon", {0, 0, 10, 10});
  // The last point repeats the first, which is what makes the outline closed.
  Set(t_closed, kKyPropertyPoints, "10,10\n50,10\n30,40\n10,10");
  Set(t_closed, kKyPropertyEditMode, "polygon");
  KyGraphicEditTool *t_tool = t_closed->getedittool();
  ASSERT_NE(t_tool, nullptr);
  EXPECT_TRUE(t_tool->mousemove(51, 11)) << "hovering over a handle";
  // 30,20 lies inside the triangle but 20 pixels from the nearest corner: the interior is no
  // handle.
  EXPECT_FALSE(t_tool->mousemove(30, 20));
  // The press is 1,-1 off the corner 10,10 and still takes it. The drag adds the pointer's
  // movement, 21 - 11 = 10 and 14 - 9 = 5, so the corner goes to 20,15 and does not jump to the
  // pointer.
  ASSERT_TRUE(t_tool->mousedown(11, 9));
  t_tool->mousemove(21, 14);
  EXPECT_TRUE(t_tool->mouseup());
  EXPECT_EQ(Get(t_closed, kKyPropertyPoints), "20,15\n50,10\n30,40\n20,15");
  // The points span 20 to 50 across and 10 to 40 down; the rectangle lies one pixel further out on
  // each side.
  EXPECT_EQ(Get(t_closed, kKyPropertyRectangle), "19,9,51,41") << "the rectangle follows the points";

  KyGraphic *t_open = add("polygon", {0, 0, 10, 10});
  Set(t_open, kKyPropertyPoints, "10,10\n50,10\n30,40");
  Set(t_open, kKyPropertyEditMode, "polygon");
  ASSERT_TRUE(t_open->getedittool()->mousedown(10, 10));
  t_open->getedittool()->mousemove(20, 15);
  // Read before any release: the move itself already changes the points. With no repeated last
  // point, just the first one moves.
  EXPECT_EQ(Get(t_open, kKyPropertyPoints), "20,15\n50,10\n30,40");

  KyGraphic *t_box = add("rectangle", {100, 100, 50, 50});
  Set(t_box, kKyPropertyEditMode, "polygon");
  EXPECT_FALSE(t_box->getedittool()->mousedown(100, 100)) << "a rectangle has no points to take";
}

TEST_F(GraphicToolsTest, TurningToTurnsVia) {
  KyGraphic *t_graphic = add("rectangle", {0, 0, 200, 200});
  Set(t_graphic, kKyPropertyFilled, "true");
  SetKey(t_graphic, kKyPropertyFillGradient, "from", "50,50");
  SetKey(t_graphic, kKyPropertyFillGradient, "to", "90,50");
  SetKey(t_graphic, kKyPropertyFillGradient, "via", "50,70");
  Set(t_graphic, kKyPropertyEditMode, "fillgradient");
  KyGraphicEditTool *t_tool = t_graphic->getedittool();
  ASSERT_NE(t_tool, nullptr);
  // A quarter turn clockwise on the screen.
  ASSERT_TRUE(t_tool->mousedown(90, 50));
  t_tool->mousemove(50, 90);
  t_tool->mouseup();
  EXPECT_EQ(GetKey(t_graphic, kKyPropertyFillGradient, "to"), "50,90");
  // About "from" at 50,50 the offset of "to" turns from 40,0 to 0,40. The same turn takes the
  // offset of "via" from 0,20 to -20,0, which gives 30,50.
  EXPECT_EQ(GetKey(t_graphic, kKyPropertyFillGradient, "via"), "30,50");
  // With shift "via" stays.
  Kymodifierstate = kKyModifierStateShift;
  ASSERT_TRUE(t_tool->mousedown(50, 90));
  t_tool->mousemove(90, 50);
  t_tool->mouseup();
  EXPECT_EQ(GetKey(t_graphic, kKyPropertyFillGradient, "via"), "30,50");
  // "from" with shift moves alone; without, the whole gradient moves.
  ASSERT_TRUE(t_tool->mousedown(50, 50));
  t_tool->mousemove(60, 50);
  t_tool->mouseup();
  EXPECT_EQ(GetKey(t_graphic, kKyPropertyFillGradient, "to"), "90,50");
  Kymodifierstate = 0;
  ASSERT_TRUE(t_tool->mousedown(60, 50));
  // The move of 10,10 carries all three points: "from" to 70,60, "to" to 100,60 and "via" to
  // 40,60.
  t_tool->mousemove(70, 60);
  t_tool->mouseup();
  EXPECT_EQ(GetKey(t_graphic, kKyPropertyFillGradient, "to"), "100,60");
  EXPECT_EQ(GetKey(t_graphic, kKyPropertyFillGradient, "via"), "40,60");
  // Where "to" and "via" overlap the press takes "via".
  SetKey(t_graphic, kKyPropertyFillGradient, "via", "102,62");
  // 101,61 is one pixel diagonally from both handles. The drag of 49,89 added to 102,62 gives
  // 151,151, which shows that "via" was taken.
  ASSERT_TRUE(t_tool->mousedown(101, 61));
  t_tool->mousemove(150, 150);
  t_tool->mouseup();
  EXPECT_EQ(GetKey(t_graphic, kKyPropertyFillGradient, "via"), "151,151");
  // A colour set over the gradient releases it; the tool then finds none.
  Set(t_graphic, kKyPropertyBackColor, "red");
  // 70,60 is where "from" last stood, so the press would take a handle if there were still a
  // gradient. The tool was fetched before the gradient went away and has to cope with that.
  EXPECT_FALSE(t_tool->mousedown(70, 60));
  EXPECT_FALSE(t_tool->mousemove(70, 60));
}

TEST(GraphicConstraint, ShiftTurnsOntoTheNearestSlice) {
  KyScopedRestore<uint16_t> t_slices(Kyslices, 16);
  KyScopedRestore<bool> t_grid(Kygrid, false);
  struct Case {
    int16_t x, y;
    bool shift;
    KyPoint expected;
  };
  // The offset 10,3 lies at 16.7 degrees, nearer to 22.5 than to 0. Its length of 10.44 is kept:
  // 9.65 and 3.995 lose their fractions and give 109,103. The offset 10,1 lies at 5.7 degrees and
  // falls back to 0.
  const Case t_cases[] = {{110, 101, true, {110, 100}},
                          {110, 103, true, {109, 103}},
                          {100, 112, true, {100, 112}},
                          {110, 103, false, {110, 103}}};
  for (const Case &t_case : t_cases) {
    const KyPoint t_at = KyGraphicConstrainedPoint(t_case.x, t_case.y, {100, 100}, t_case.shift);
    EXPECT_EQ(t_at.x, t_case.expected.x) << t_case.x << "," << t_case.y;
    EXPECT_EQ(t_at.y, t_case.expected.y) << t_case.x << "," << t_case.y;
  }
}

TEST_F(GraphicToolsTest, LinesFollowTheMouseWithTheShiftConstraint) {
  KyScopedRestore<uint32_t> t_tool(Kytool, kKyToolGraphic);
  KyGraphic *t_line = add("line", {0, 0, 8, 8});
  t_line->createwithtool(100, 100);
  Kymodifierstate = kKyModifierStateShift;
  t_line->mousemove(110, 103);
  EXPECT_EQ(Get(t_line, kKyPropertyPoints), "100,100\n109,103");
  t_line->mousemove(110, 101);
  // mouseup takes no coordinates, so the last position is handed over beforehand.
  t_line->setmouseposition(110, 100);
  t_line->mouseup(1, false);
  EXPECT_EQ(Get(t_line, kKyPropertyPoints), "100,100\n110,100");
  EXPECT_FALSE(t_line->getstate(kKyGraphicStateCreatingPoints));
}

TEST_F(GraphicToolsTest, PolygonsGrowByClicksAndEndWithADoubleClick) {
  KyScopedRestore<uint32_t> t_tool(Kytool, kKyToolGraphic);
  KyGraphic *t_polygon = add("polygon", {0, 0, 8, 8});
  t_polygon->createwithtool(50, 50);
  t_polygon->mousemove(80, 50);
  EXPECT_TRUE(t_polygon->mouseup(1, false)) << "the release keeps the polygon going";
  // The press fixes the corner at 80,50 and adds a third point on the same spot, which the next
  // move carries away.
  EXPECT_TRUE(t_polygon->mousedown(1));
  EXPECT_EQ(Get(t_polygon, kKyPropertyPoints), "50,50\n80,50\n80,50") << "the press adds a copy, not noise";
  t_polygon->mousemove(80, 90);
  t_polygon->mouseup(1, false);
  // The double click: its first press adds a point, its release ends.
  t_polygon->mousedown(1);
  t_polygon->mouseup(1, false);
  t_polygon->mousedoubledown(1);
  EXPECT_TRUE(t_polygon->mousedoubleup(1));
  // The first press of the double click had put a second point at 80,90; the finished polygon
  // holds that corner once.
  EXPECT_EQ(Get(t_polygon, kKyPropertyPoints), "50,50\n80,50\n80,90");
  EXPECT_FALSE(t_polygon->getstate(kKyGraphicStateCreatingPoints));

  // A press on the first point closes and ends it.
  KyGraphic *t_closed = add("polygon", {0, 0, 8, 8});
  t_closed->createwithtool(200, 200);
  t_closed->mousemove(240, 200);
  t_closed->mouseup(1, false);
  t_closed->mousedown(1);
  t_closed->mousemove(200, 200);
  t_closed->mousedown(1);
  EXPECT_FALSE(t_closed->getstate(kKyGraphicStateCreatingPoints));
  EXPECT_EQ(Get(t_closed, kKyPropertyPoints), "200,200\n240,200\n200,200");
}

TEST_F(GraphicToolsTest, CurvesStopAtTheMostPoints) {
  KyScopedRestore<uint32_t> t_tool(Kytool, kKyToolGraphic);
  KyGraphic *t_curve = add("curve", {0, 0, 8, 8});
  t_curve->createwithtool(10, 10);
  // From i = 1 on, each move lands on a new pixel: x runs from 10 to 309 and y goes down a row
  // every 300 moves, ending at 309,21. So no move could be left out as a repeat of the last.
  for (int32_t i = 0; i < 3600; i++)
    t_curve->mousemove(static_cast<int16_t>(10 + i % 300), static_cast<int16_t>(10 + i / 300));
  t_curve->mouseup(1, false);
  EXPECT_EQ(t_curve->getpointcount(), 3500u);
}

}  // namespace
