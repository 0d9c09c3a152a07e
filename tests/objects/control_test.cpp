/*
 * Drives the base control class through a test subclass and checks state, sent messages, redrawn
 * areas and drawing calls. Most tests place a control in an open stack, feed it mouse, key or
 * property calls, then compare its rectangle, its message log and the global undo record with
 * expected text. Messages reach the subclass through its handle override, which logs them and
 * returns a chosen status, so the control's default action can be let through or held back. Tool,
 * look, modifiers, button and grid are globals, so the fixture sets them before a test and puts
 * back plain values after it. A second fixture adds a card, for what needs layers: attaching,
 * deleting with undo, and pasting.
 */
#include "objects/control.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/engine_init.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/event_loop.h"
#include "core/geometry.h"
#include "core/names.h"
#include "core/string_slice.h"
#include "graphics/affine_transform.h"
#include "objects/bitmap_effects.h"
#include "objects/card.h"
#include "objects/object_hooks.h"
#include "objects/stack.h"
#include "objects/undo_record.h"
#include "script/expression.h"
#include "support/hook_override.h"
#include "support/recording_context.h"
#include "support/script_harness.h"
#include "support/test_text.h"

namespace {

// A control class of its own: logs the messages that reach it ("mouseUp 1")
// and answers each with a status the test chooses.
class TestControl : public KyControl {
 public:
  explicit TestControl(uint32_t p_type = kKyObjectTypeButton, const char *p_type_name = "button")
      : m_type(p_type), m_type_name(p_type_name) {}
  // Only the base part, the type and its name are copied. The log, the answers, the callback and
  // the flip counters start afresh, so messages seen by the source do not appear in the copy.
  TestControl(const TestControl &p_source)
      : KyControl(p_source), m_type(p_source.m_type), m_type_name(p_source.m_type_name) {}
  uint32_t gettype() override { return m_type; }
  const char *gettypename() override { return m_type_name; }
  // The order here matters: the message is logged first, then the callback runs, then the status
  // is looked up. A callback may therefore change m_answers or raise a global flag while the
  // message is still being handled.
  KyExecStatus handle(KyHandlerKind, KyName *p_message, KyParameter *p_parameters, KyObject *) override {
    std::string t_line = KyNameGetCString(p_message);
    // The first parameter is set off by a space and later ones by commas, so two parameters read
    // "mouseMove 135,121". A parameter that gives no value or no string is left out of the line.
    for (KyParameter *t_parameter = p_parameters; t_parameter != nullptr; t_parameter = t_parameter->getnext()) {
      KyEvalContext t_value;
      if (t_parameter->getvalue(t_value) && t_value.ensurestring()) {
        KyStringSlice t_text = t_value.getstring();
        // The slice carries its own length, so the text is copied by length and not up to a zero
        // byte.
        t_line += (t_parameter == p_parameters ? " " : ",") + std::string(t_text.chars, t_text.length);
      }
    }
    m_log.push_back(t_line);
    if (m_on_message) m_on_message(this, KyNameGetCString(p_message));
    // The first entry that matches without regard to case wins, so a second entry for the same
    // message has no effect. With no match the control sees an unhandled message and goes on to
    // its default action.
    for (const auto &t_answer : m_answers)
      if (KyCStringIsEqualToCaseless(t_answer.first.c_str(), KyNameGetCString(p_message))) return t_answer.second;
    return kKyExecStatusNotHandled;
  }
  // Flips are only counted. The resize tests read the counters to tell a rectangle that crossed
  // its fixed edge from one that merely shrank.
  void fliphorizontal() override { m_hflips++; }
  void flipvertical() override { m_vflips++; }
  // Filling exactly the area passed in makes the recorded log show which dirty rectangle redraw
  // handed down.
  void draw(KyDrawContext *p_context, const KyRectangle &p_dirty, bool, bool) override { p_context->fillrect(p_dirty); }
  // The messages logged, without those of the selection.
  std::vector<std::string> messages() const {
    // Selecting sends selectedObjectChanged, which would clutter the expected lists of most tests.
    // It stays in m_log, where the pasting test checks its place in the order.
    std::vector<std::string> t_lines;
    for (const std::string &t_line : m_log)
      if (t_line != "selectedObjectChanged") t_lines.push_back(t_line);
    return t_lines;
  }
  using KyControl::getlayer;

  std::vector<std::string> m_log;
  std::vector<std::pair<std::string, KyExecStatus>> m_answers;
  void (*m_on_message)(TestControl *, const char *) = nullptr;
  int m_hflips = 0;
  int m_vflips = 0;

 private:
  uint32_t m_type;
  // Not owned and not copied, so the text must outlive the control. The default argument is a
  // string literal, which does.
  const char *m_type_name;
};

// Gives position and size, not the far corner: a rectangle at 100,100 that ends at 160,140 reads
// "100,100,60,40". Comparing text keeps failure output readable.
std::string Rect(const KyRectangle &p_rect) {
  return std::to_string(p_rect.x) + "," + std::to_string(p_rect.y) + "," + std::to_string(p_rect.width) + "," +
         std::to_string(p_rect.height);
}

// Filled by RecordingStack in call order. It is global, so a test that checks one step clears it
// just before that step, or the areas from placing the control would be counted too.
std::vector<std::string> g_dirty;

// A stack that records the areas its controls ask to redraw.
class RecordingStack : public KyStack {
 public:
  // The base version is not called, so a redraw request ends here as a line of text.
  void dirtyrect(const KyRectangle &p_rect) override { g_dirty.push_back(Rect(p_rect)); }
};

// Members are destroyed in reverse order of declaration: the stack goes first, then the script
// harness, and the hooks last. Controls that are locals of a test body are gone even before
// TearDown closes the stack.
class ControlTest : public ::testing::Test {
 protected:
  // The slots SetUp replaces, put back when the test is done.
  KyHookOverrides m_hooks;

  void SetUp() override {
    // Starts from an empty hook table, so the control moves and selects by itself. The test of the
    // selection list fills in the slots it needs.
    m_hooks.set(Kycontrolhooks, KyControlHooks{});
    // The undo record is global, and several tests expect it to be null after a press. A record
    // left by an earlier test would fail them.
    KyControlUndoClear();
    g_dirty.clear();
    Kytool = kKyToolPointer;
    Kylookandfeel = kKyLookMotif;
    Kymousecontrol = nullptr;
    Kymodifierstate = 0;
    // A press starts a move or resize only while a button is down, so the fixture pretends that
    // one is. NoButtonDownMeansNoMoveOrResize sets this to 0 to show the difference.
    Kybuttonstate = 1;
    Kycentered = false;
    Kygrid = false;
    Kyselectionredrawpending = false;
    m_stack.setmode(kKyStackModeToplevel);
    m_stack.setname("s");
    // Tools mean something only in an open stack; the object base's open
    // opens it without a window.
    m_stack.KyObject::open();
  }
  void TearDown() override {
    m_stack.KyObject::close();
    // The record can refer to a control that was local to the test, so it must not outlast the
    // test.
    KyControlUndoClear();
    Kytool = kKyToolBrowse;
    Kylookandfeel = 2;
    Kybuttonstate = 0;
    Kymodifierstate = 0;
    Kygrid = false;
    Kydefaultstack = nullptr;
  }

  // A control in the stack, open, at the rectangle.
  void place(TestControl &x_control, const KyRectangle &p_rect) {
    // Sets only the parent link and does not call appendcontrol. Tests that look at the stack's
    // control list have to append or attach the control themselves.
    x_control.setparent(&m_stack);
    x_control.setrect(p_rect);
    x_control.open();
    // Cleared last, so that messages sent while opening do not show up in a test's expected list.
    x_control.m_log.clear();
  }
  // The mouse goes down at (x, y) with the pointer tool.
  void pressat(TestControl &x_control, int16_t p_x, int16_t p_y) {
    // The position has to be set first, because mousedownselect takes no coordinates and works
    // from the stored pointer. The press leaves "mouseDown 1" in the log.
    x_control.setmouseposition(p_x, p_y);
    x_control.mousedownselect(true);
  }

  std::string execerrors() {
    KyStringSlice t_text = Kyexecerrors->gettext();
    return std::string(t_text.chars, t_text.length);
  }

  KyScriptHarness m_harness;
  RecordingStack m_stack;
};

TEST_F(ControlTest, ANewControlHasTheDefaults) {
  TestControl t_control;
  // The size of 128 by 32 turns up again when a control that was never placed is centred on a
  // card.
  EXPECT_EQ(Rect(t_control.getrect()), "-1,-1,128,32");
  EXPECT_EQ(t_control.getleftmargin(), 4);
  EXPECT_EQ(t_control.getbottommargin(), 4);
  EXPECT_EQ(t_control.getmousex(), 0);
  EXPECT_EQ(t_control.getlayermode(), kKyLayerModeStatic);
  EXPECT_TRUE(t_control.getlayerattrsdirty());
  EXPECT_EQ(t_control.getbitmapeffects(), nullptr);
}

TEST_F(ControlTest, ACopyKeepsMarginsModeAndEffectsButNotFocusOrPointer) {
  TestControl t_control;
  place(t_control, KyRectangleSet(10, 10, 50, 50));
  KyEvalContext t_value;
  t_value.setstaticcstring("1,2,3,4");
  ASSERT_EQ(t_control.setprop(0, kKyPropertyMargins, t_value, false), kKyExecStatusNormal);
  t_value.setstaticcstring("scrolling");
  ASSERT_EQ(t_control.setprop(0, kKyPropertyLayerMode, t_value, false), kKyExecStatusNormal);
  KyName *t_key = nullptr;
  ASSERT_TRUE(KyNameCreateWithCString("size", t_key));
  t_value.setstaticcstring("5");
  ASSERT_EQ(t_control.setarrayprop(0, kKyPropertyDropShadow, t_value, t_key, false), kKyExecStatusNormal);
  KyNameRelease(t_key);
  // focusin ignores a control without this flag, so without it the check on the copied focus state
  // would prove nothing.
  t_control.setflag(true, kKyObjectFlagTraversalOn);
  t_control.focusin();
  t_control.setmouseposition(20, 20);

  TestControl t_copy(t_control);
  EXPECT_EQ(t_copy.getleftmargin(), 1);
  EXPECT_EQ(t_copy.gettopmargin(), 2);
  EXPECT_EQ(t_copy.getlayermode(), kKyLayerModeScrolling);
  EXPECT_EQ(t_copy.getlayerid(), 0u);
  ASSERT_NE(t_copy.getbitmapeffects(), nullptr);
  // The copy must hold an effects object of its own. With a shared one, a change to the effects of
  // one control would show in the other.
  EXPECT_NE(t_copy.getbitmapeffects(), t_control.getbitmapeffects());
  EXPECT_FALSE(t_copy.getstate(kKyControlStateFocused));
  EXPECT_EQ(t_copy.getmousex(), 0);
  EXPECT_EQ(t_copy.getid(), 0u);
}

// The handle side is a third of the smaller dimension, held between 3 and 8. For 60 by 60 a third
// is 20, cut to 8; the middle handle then starts at 10 + (60 - 8) / 2 = 36 and the last at 10 + 60
// - 8 = 62. Halves round down: for 6 by 30 the middle starts at (30 - 3) / 2 = 13.
TEST_F(ControlTest, SelectionHandlesShrinkOnSmallControls) {
  struct Case {
    KyRectangle rect;
    // The order is part of the contract: top row from left to right, then the left and right
    // middles, then the bottom row. There is no handle in the centre.
    std::vector<std::string> handles;
  };
  const Case t_cases[] = {
      // A third of 6 is 2, raised to 3.
      {KyRectangleSet(0, 0, 6, 30),
       {"0,0,3,3", "1,0,3,3", "3,0,3,3", "0,13,3,3", "3,13,3,3", "0,27,3,3", "1,27,3,3", "3,27,3,3"}},
      {KyRectangleSet(10, 20, 60, 60),
       {"10,20,8,8", "36,20,8,8", "62,20,8,8", "10,46,8,8", "62,46,8,8", "10,72,8,8", "36,72,8,8", "62,72,8,8"}},
      // A third of 15 is 5: between 3 and 8.
      {KyRectangleSet(0, 0, 100, 15),
       {"0,0,5,5", "47,0,5,5", "95,0,5,5", "0,5,5,5", "95,5,5,5", "0,10,5,5", "47,10,5,5", "95,10,5,5"}},
  };
  for (const Case &t_case : t_cases) {
    TestControl t_control;
    t_control.setrect(t_case.rect);
    // gethandlerects is given no count, so the array must have room for all eight handles.
    KyRectangle t_handles[8];
    t_control.gethandlerects(t_handles);
    std::vector<std::string> t_texts;
    for (const KyRectangle &t_handle : t_handles) t_texts.push_back(Rect(t_handle));
    EXPECT_EQ(t_texts, t_case.handles) << Rect(t_case.rect);
  }
}

// With side 8 the corner handles of this control cover x 100 to 107 and 152 to 159, and the middle
// ones x 126 to 133. A point in a corner handle answers two edge bits, a point in a middle handle
// one, and the inside none.
TEST_F(ControlTest, SizeHandleAnswersTheEdgesAndTheOffsetsToThem) {
  struct Case {
    int16_t x, y;
    uint32_t bits;
    // Distance from the pointer to the edge being dragged, measured inwards. At 158,107 the right
    // edge is 160 and the top 100, which gives 2 and 7. An axis whose edge does not move keeps the
    // -1 set before the call.
    int16_t offset_x, offset_y;
  };
  // Control 100,100,60,40; handles of side 8.
  const Case t_cases[] = {
      {102, 103, kKyControlStateSizeLeft | kKyControlStateSizeTop, 2, 3},
      {127, 101, kKyControlStateSizeTop, -1, 1},
      {158, 107, kKyControlStateSizeRight | kKyControlStateSizeTop, 2, 7},
      {100, 117, kKyControlStateSizeLeft, 0, -1},
      {153, 123, kKyControlStateSizeRight, 7, -1},
      {101, 139, kKyControlStateSizeLeft | kKyControlStateSizeBottom, 1, 1},
      {130, 133, kKyControlStateSizeBottom, -1, 7},
      {159, 139, kKyControlStateSizeRight | kKyControlStateSizeBottom, 1, 1},
      {130, 120, 0, -1, -1},
  };
  for (const Case &t_case : t_cases) {
    TestControl t_control;
    t_control.setrect(KyRectangleSet(100, 100, 60, 40));
    t_control.setmouseposition(t_case.x, t_case.y);
    // A value no real hit here produces, so an offset that was not written can be told from one
    // that came out as 0.
    Kymoveoffset = {-1, -1};
    EXPECT_EQ(t_control.sizehandle(), t_case.bits) << t_case.x << "," << t_case.y;
    EXPECT_EQ(Kymoveoffset.x, t_case.offset_x) << t_case.x << "," << t_case.y;
    EXPECT_EQ(Kymoveoffset.y, t_case.offset_y) << t_case.x << "," << t_case.y;
  }
  TestControl t_locked;
  t_locked.setrect(KyRectangleSet(100, 100, 60, 40));
  t_locked.setflag(true, kKyObjectFlagLockLocation);
  // This point is inside the bottom right handle, so the answer of 0 comes from the lock and not
  // from a miss.
  t_locked.setmouseposition(159, 139);
  EXPECT_EQ(t_locked.sizehandle(), 0u);
}

// The grabbed edge keeps its distance from the pointer. Pressing at 156,136 is 4 short of the
// corner at 160,140, so moving to 176,156 puts the corner at 180,160 and the size becomes 80 by
// 60.
TEST_F(ControlTest, ResizingWithThePointerTool) {
  struct Case {
    const char *what;
    KyRectangle start;
    int16_t down_x, down_y, to_x, to_y;
    // From 100 by 50, the drag to 296,246 asks for 200 by 150. Shift lets the width lead and
    // derives the height, 200 * 50 / 100 = 100. Alt takes the smaller side for both, 150 by 150.
    // When the top edge moves under shift the bottom stays at 150, so the top becomes 50.
    uint32_t modifiers;
    // The opposite edge moves by the same amount the other way. Dragging the right edge from 200
    // to 220 also takes the left from 100 to 80, so the width is 140.
    bool centered;
    // The edge is rounded to the nearest multiple, not the pointer. With a grid of 10, moving to
    // 233,177 puts the corner at 237,181, which becomes 240,180 and a size of 140 by 80. A value
    // of 0 here turns the grid off.
    uint16_t grid;
    // No side goes below 8. Dragging the left edge to 153 stops it at 152, because the right edge
    // stays at 160.
    const char *rect;
    // A flip is expected when the right or bottom edge is pulled past the opposite one. Moving to
    // 50 puts the right edge at 54, left of the fixed 100, so the control flips once and is laid
    // out on the other side, from 92 to 100.
    int hflips, vflips;
  };
  const Case t_cases[] = {
      {"bottom right", KyRectangleSet(100, 100, 60, 40), 156, 136, 176, 156, 0, false, 0, "100,100,80,60", 0, 0},
      {"top left", KyRectangleSet(100, 100, 60, 40), 104, 104, 84, 94, 0, false, 0, "80,90,80,50", 0, 0},
      {"right edge past the left", KyRectangleSet(100, 100, 60, 40), 156, 120, 50, 120, 0, false, 0, "92,100,8,40", 1,
       0},
      {"never below the minimum", KyRectangleSet(100, 100, 60, 40), 156, 136, 90, 90, 0, false, 0, "92,92,8,8", 1, 1},
      {"left edge stops short of the right", KyRectangleSet(100, 100, 60, 40), 102, 120, 155, 120, 0, false, 0,
       "152,100,8,40", 0, 0},
      {"shift keeps the proportions", KyRectangleSet(100, 100, 100, 50), 196, 146, 296, 246, kKyModifierStateShift, false, 0,
       "100,100,200,100", 0, 0},
      {"shift with the top edge moving", KyRectangleSet(100, 100, 100, 50), 196, 104, 296, 4, kKyModifierStateShift, false,
       0, "100,50,200,100", 0, 0},
      {"alt makes it square", KyRectangleSet(100, 100, 100, 50), 196, 146, 296, 246, kKyModifierStateAlt, false, 0,
       "100,100,150,150", 0, 0},
      {"centered", KyRectangleSet(100, 100, 100, 50), 196, 125, 216, 125, 0, true, 0, "80,100,140,50", 0, 0},
      {"snapped to the grid", KyRectangleSet(100, 100, 100, 50), 196, 146, 233, 177, 0, false, 10, "100,100,140,80", 0,
       0},
  };
  for (const Case &t_case : t_cases) {
    TestControl t_control;
    place(t_control, t_case.start);
    // The press is made without modifiers, because shift at mouse-down toggles the selection. The
    // case's modifiers are set only once the resize has begun.
    Kymodifierstate = 0;
    Kycentered = t_case.centered;
    Kygrid = t_case.grid != 0;
    Kygridsize = t_case.grid;
    pressat(t_control, t_case.down_x, t_case.down_y);
    // The constant covers several edge bits, so the test asks whether one or more of them are set.
    ASSERT_NE(t_control.getstate() & kKyControlStateSizing, 0u) << t_case.what;
    // The mouse-down leaves the rectangle before the resize for undo.
    ASSERT_NE(Kycontrolundorecord, nullptr) << t_case.what;
    EXPECT_EQ(Kycontrolundorecord->kind, kKyUndoResize);
    EXPECT_EQ(Rect(Kycontrolundorecord->data.rect), Rect(t_case.start)) << t_case.what;
    EXPECT_EQ(Kycontrolundoobject, &t_control);

    Kymodifierstate = t_case.modifiers;
    t_control.mousemove(t_case.to_x, t_case.to_y);
    EXPECT_EQ(Rect(t_control.getrect()), t_case.rect) << t_case.what;
    EXPECT_EQ(t_control.m_hflips, t_case.hflips) << t_case.what;
    EXPECT_EQ(t_control.m_vflips, t_case.vflips) << t_case.what;
    EXPECT_GE(t_control.getrect().width, 8) << t_case.what;
    EXPECT_GE(t_control.getrect().height, 8) << t_case.what;

    // The first argument decides whether the closing mouse message is sent, the second whether it
    // is mouseRelease instead of mouseUp. Here the control gets resizeControl and then "mouseUp
    // 1".
    t_control.endmoveresize(true, false);
    EXPECT_EQ(t_control.messages(),
              (std::vector<std::string>{"mouseDown 1",
                                        "mouseMove " + std::to_string(t_case.to_x) + "," + std::to_string(t_case.to_y),
                                        "resizeControl", "mouseUp 1"}))
        << t_case.what;

    // Undoing exchanges the rectangles, so undoing again redoes it.
    t_control.undo(Kycontrolundorecord);
    EXPECT_EQ(Rect(t_control.getrect()), Rect(t_case.start)) << t_case.what;
    t_control.undo(Kycontrolundorecord);
    EXPECT_EQ(Rect(t_control.getrect()), t_case.rect) << t_case.what;
    // The record still refers to this pass's control, which is about to go out of scope. Clearing
    // it also makes the next pass show that its own press creates a record.
    KyControlUndoClear();
    Kycentered = false;
    Kygrid = false;
  }
}

TEST_F(ControlTest, MovingWithThePointerToolLeavesAMoveRecord) {
  TestControl t_control;
  place(t_control, KyRectangleSet(100, 100, 60, 40));
  pressat(t_control, 130, 120);
  EXPECT_TRUE(t_control.getstate(kKyControlStateSelected));
  EXPECT_TRUE(t_control.getstate(kKyControlStateMoving));
  // Unlike a resize, a move has nothing to record at the press: the record holds a distance, which
  // is known only when the move ends.
  EXPECT_EQ(Kycontrolundorecord, nullptr);
  t_control.mousemove(135, 121);
  t_control.mousemove(140, 125);
  // The pointer went from 130,120 to 140,125, so the control moves by 10,5 in total, whatever
  // steps lay in between.
  EXPECT_EQ(Rect(t_control.getrect()), "110,105,60,40");
  // Leaves only what endmoveresize asks to redraw, since the moves before it may have added areas
  // of their own.
  g_dirty.clear();
  // With the second argument true the sequence closes with mouseRelease. moveControl comes before
  // it, so a script sees the final position first.
  t_control.endmoveresize(true, true);
  EXPECT_FALSE(t_control.getstate(kKyControlStateMoving));
  EXPECT_EQ(t_control.messages(), (std::vector<std::string>{"mouseDown 1", "mouseMove 135,121", "mouseMove 140,125",
                                                            "moveControl", "mouseRelease 1"}));
  EXPECT_FALSE(g_dirty.empty());

  ASSERT_NE(Kycontrolundorecord, nullptr);
  ASSERT_EQ(Kycontrolundorecord->kind, kKyUndoMove);
  EXPECT_EQ(Kycontrolundorecord->data.move.dx, 10);
  EXPECT_EQ(Kycontrolundorecord->data.move.dy, 5);
  t_control.undo(Kycontrolundorecord);
  EXPECT_EQ(Rect(t_control.getrect()), "100,100,60,40");
  // Undo moves back by the stored distance and reverses its sign. The same record therefore serves
  // as redo the next time, with -10,-5 undone to +10,+5.
  EXPECT_EQ(Kycontrolundorecord->data.move.dx, -10);
  t_control.undo(Kycontrolundorecord);
  EXPECT_EQ(Rect(t_control.getrect()), "110,105,60,40");

  // A press and release without moving sends no moveControl.
  t_control.m_log.clear();
  pressat(t_control, 130, 120);
  t_control.endmoveresize(true, false);
  EXPECT_EQ(t_control.messages(), (std::vector<std::string>{"mouseDown 1", "mouseUp 1"}));
}

TEST_F(ControlTest, ALockedLocationNeitherResizesNorUndoesAMove) {
  TestControl t_control;
  place(t_control, KyRectangleSet(100, 100, 60, 40));
  t_control.setflag(true, kKyObjectFlagLockLocation);
  // The point lies in the bottom right handle and would start a resize if the location were not
  // locked.
  pressat(t_control, 159, 139);
  EXPECT_EQ(t_control.getstate() & kKyControlStateSizing, 0u);
  KyUndoRecord t_record = KyUndoRecordMove(10, 10);
  t_control.undo(&t_record);
  EXPECT_EQ(Rect(t_control.getrect()), "100,100,60,40");
  // The distance keeps its sign because the undo was refused. Had it been reversed without a move,
  // the next undo would go the wrong way.
  EXPECT_EQ(t_record.data.move.dx, 10);
}

TEST_F(ControlTest, TheSelectionListServesTheMoveWhenItExists) {
  // Static, so that the lambdas can reach it without capturing anything. Its contents would
  // survive a repeated run in the same process, hence the clear that follows.
  static std::vector<std::string> s_calls;
  s_calls.clear();
  KyHookOverride t_hook(Kycontrolhooks.selectionselectonly, [](KyObject *p_object) {
    s_calls.push_back("selectonly");
    p_object->select();
  });
  KyHookOverride t_hook2(Kycontrolhooks.selectionstartmove, [](int16_t p_x, int16_t p_y, bool p_duplicate) {
    s_calls.push_back("start " + std::to_string(p_x) + "," + std::to_string(p_y) + (p_duplicate ? " duplicate" : ""));
  });
  // The hook is given the pointer position, not a distance: 131,122 is passed on as it came.
  KyHookOverride t_hook3(Kycontrolhooks.selectionmoveto, [](int16_t p_x, int16_t p_y) {
    s_calls.push_back("moveto " + std::to_string(p_x) + "," + std::to_string(p_y));
  });
  KyHookOverride t_hook4(Kycontrolhooks.selectionendmove, []() {
    s_calls.push_back("end");
    // False reports that nothing moved, which keeps moveControl from being sent.
    return false;
  });
  TestControl t_control;
  place(t_control, KyRectangleSet(100, 100, 60, 40));
  // The duplicate modifier: control alone outside the "Macintosh" look.
  Kymodifierstate = kKyModifierStateControl;
  pressat(t_control, 130, 120);
  t_control.mousemove(131, 122);
  // Both arguments are false, so no mouseUp or mouseRelease follows.
  t_control.endmoveresize(false, false);
  EXPECT_EQ(s_calls, (std::vector<std::string>{"selectonly", "start 130,120 duplicate", "moveto 131,122", "end"}));
  // The list moved nothing: no moveControl.
  EXPECT_EQ(t_control.messages(), (std::vector<std::string>{"mouseDown 1", "mouseMove 131,122"}));

  s_calls.clear();
  // Makes the second press start from an unselected control, as the first did. The control
  // modifier is still set, and under the Macintosh look it alone no longer asks for a duplicate.
  t_control.deselect();
  Kylookandfeel = kKyLookMacintosh;
  pressat(t_control, 130, 120);
  EXPECT_EQ(s_calls, (std::vector<std::string>{"selectonly", "start 130,120"}));
}

// Only a mouseDown that the script fully handled stops the default selection. Passing it on or not
// handling it lets the control be selected, and so does an exit to top even when the status is
// normal.
TEST_F(ControlTest, AMouseDownTheScriptHandlesDoesNotSelect) {
  struct Case {
    KyExecStatus answer;
    bool exit_to_top;
    bool selected;
  };
  const Case t_cases[] = {
      {kKyExecStatusNormal, false, false},
      {kKyExecStatusPass, false, true},
      {kKyExecStatusNotHandled, false, true},
      {kKyExecStatusNormal, true, true},
  };
  for (const Case &t_case : t_cases) {
    TestControl t_control;
    place(t_control, KyRectangleSet(100, 100, 60, 40));
    t_control.m_answers = {{"mouseDown", t_case.answer}};
    if (t_case.exit_to_top)
      t_control.m_on_message = [](TestControl *, const char *p_message) {
        // Raised from inside the message, as a running handler would do it. The press must also
        // lower it again, which the last check of the loop confirms, or the flag would carry over
        // into the next case.
        if (strcmp(p_message, "mouseDown") == 0) Kyexittop = true;
      };
    pressat(t_control, 130, 120);
    EXPECT_EQ(t_control.getstate(kKyControlStateSelected), t_case.selected) << t_case.answer;
    EXPECT_FALSE(Kyexittop);
  }
}

TEST_F(ControlTest, ShiftClickTogglesTheSelection) {
  TestControl t_control;
  place(t_control, KyRectangleSet(100, 100, 60, 40));
  Kymodifierstate = kKyModifierStateShift;
  pressat(t_control, 130, 120);
  EXPECT_TRUE(t_control.getstate(kKyControlStateSelected));
  // Ends the move begun by the first press, so that the later check of the moving bit concerns the
  // second press alone.
  t_control.endmoveresize(false, false);
  pressat(t_control, 130, 120);
  EXPECT_FALSE(t_control.getstate(kKyControlStateSelected));
  EXPECT_FALSE(t_control.getstate(kKyControlStateMoving));
}

TEST_F(ControlTest, NoButtonDownMeansNoMoveOrResize) {
  TestControl t_control;
  place(t_control, KyRectangleSet(100, 100, 60, 40));
  Kybuttonstate = 0;
  // The point is in a resize handle, yet with no button down the press only selects, and no undo
  // record is made.
  pressat(t_control, 159, 139);
  EXPECT_TRUE(t_control.getstate(kKyControlStateSelected));
  EXPECT_EQ(t_control.getstate() & (kKyControlStateSizing | kKyControlStateMoving), 0u);
  EXPECT_EQ(Kycontrolundorecord, nullptr);
}

TEST_F(ControlTest, CreatingByDraggingEndsWithTheNewMessage) {
  TestControl t_control;
  place(t_control, KyRectangleSet(0, 0, 10, 10));
  Kygrid = true;
  Kygridsize = 10;
  // The start point snaps to the grid, 41,52 to 40,50, and the control begins at the minimum of 8
  // by 8. Moving to 103,88 snaps the far corner to 100,90, which gives 60 by 40.
  t_control.createwithtool(41, 52);
  EXPECT_EQ(Rect(t_control.getrect()), "40,50,8,8");
  EXPECT_TRUE(t_control.getstate(kKyControlStateCreating));
  t_control.mousemove(103, 88);
  EXPECT_EQ(Rect(t_control.getrect()), "40,50,60,40");
  t_control.endmoveresize(true, false);
  EXPECT_FALSE(t_control.getstate(kKyControlStateCreating));
  std::vector<std::string> t_messages = t_control.messages();
  // Guards the index size() - 2 below, which would wrap around on a shorter list. Only the last
  // two messages matter here: the new message has to come before the mouseUp.
  ASSERT_GE(t_messages.size(), 2u);
  EXPECT_EQ(t_messages[t_messages.size() - 2], "newbutton");
  EXPECT_EQ(t_messages.back(), "mouseUp 1");
}

TEST_F(ControlTest, GrabbedControlsFollowThePointer) {
  TestControl t_control;
  place(t_control, KyRectangleSet(100, 100, 60, 40));
  t_control.setmouseposition(110, 105);
  // Does nothing yet, because a grab needs the pressed state. After that bit is set the same call
  // takes hold.
  t_control.startgrab();
  EXPECT_FALSE(t_control.getstate(kKyControlStateGrabbed));  // not pressed
  t_control.setstate(true, kKyControlStatePressed);
  t_control.startgrab();
  // The grab keeps the pointer's offset inside the control. It was 10,5 from the corner, so moving
  // to 210,305 places the corner at 200,300.
  t_control.mousemove(210, 305);
  EXPECT_EQ(Rect(t_control.getrect()), "200,300,60,40");
  t_control.sendmouseup(1);
  EXPECT_FALSE(t_control.getstate(kKyControlStateGrabbed));
  EXPECT_EQ(t_control.messages().back(), "mouseUp 1");
}

TEST_F(ControlTest, KeysThatClick) {
  struct Case {
    uint32_t keysym;
    // What keydown returns. It is true for the keys that end in a click and false for the others,
    // even for 0xFF1B, which does send escapeKey.
    bool handled;
  };
  // The key messages come first; a key nobody took clicks.
  struct Messages {
    uint32_t keysym;
    std::vector<std::string> messages;
  };
  const Case t_cases[] = {{32, true}, {0xFF0D, true}, {0xFF8D, true}, {'a', false}, {0xFF1B, false}};
  // Runs parallel to t_cases and is read with the same index, so a key added to one table must be
  // added to the other at the same place. The codes show up in decimal in the log: 0xFF0D is
  // 65293.
  const Messages t_messages[] = {{32, {"rawKeyDown 32", "mouseUp 1"}},
                                 {0xFF0D, {"rawKeyDown 65293", "returnKey", "mouseUp 1"}},
                                 {0xFF8D, {"rawKeyDown 65421", "enterKey", "mouseUp 1"}},
                                 {'a', {"rawKeyDown 97"}},
                                 {0xFF1B, {"rawKeyDown 65307", "escapeKey"}}};
  for (size_t i = 0; i < sizeof t_cases / sizeof t_cases[0]; i++) {
    const Case &t_case = t_cases[i];
    TestControl t_control;
    place(t_control, KyRectangleSet(0, 0, 10, 10));
    EXPECT_EQ(t_control.keydown("", t_case.keysym), t_case.handled) << t_case.keysym;
    EXPECT_EQ(t_control.messages(), t_messages[i].messages) << t_case.keysym;
  }
}

// Under tool 2, button 1 is refused without a message, while button 3 still reaches the control.
// Button 4 is the reverse: reported as handled, but with nothing sent.
TEST_F(ControlTest, DoubleClicksDependOnTheTool) {
  struct Case {
    uint32_t tool;
    uint16_t button;
    bool handled;
    std::vector<std::string> messages;
  };
  const Case t_cases[] = {
      {kKyToolBrowse, 1, true, {"mouseDoubleDown 1", "mouseDoubleUp 1"}},
      {kKyToolPointer, 1, true, {"mouseDoubleDown 1", "mouseDoubleUp 1"}},
      {2 /* brush */, 1, false, {}},
      {2, 3, true, {"mouseDoubleDown 3", "mouseDoubleUp 3"}},
      {kKyToolBrowse, 4, true, {}},
  };
  for (const Case &t_case : t_cases) {
    Kytool = t_case.tool;
    TestControl t_control;
    place(t_control, KyRectangleSet(0, 0, 10, 10));
    EXPECT_EQ(t_control.mousedoubledown(t_case.button), t_case.handled) << t_case.tool;
    EXPECT_EQ(t_control.mousedoubleup(t_case.button), t_case.handled) << t_case.tool;
    EXPECT_EQ(t_control.messages(), t_case.messages) << t_case.tool;
  }
}

TEST_F(ControlTest, FocusSetsTheBitTheMarginAndTheMessages) {
  TestControl t_control;
  place(t_control, KyRectangleSet(10, 10, 50, 20));
  t_control.focusin();
  EXPECT_FALSE(t_control.getstate(kKyControlStateFocused));  // traversalOn is off
  t_control.setflag(true, kKyObjectFlagTraversalOn);
  t_control.focusin();
  EXPECT_TRUE(t_control.getstate(kKyControlStateFocused));
  EXPECT_EQ(t_control.gettransientmargin(), 2);
  KyRectangle t_effective;
  t_control.geteffectiverect(t_effective);
  // The margin of 2 is added on all four sides: 10 - 2 = 8 for the position, 50 + 4 and 20 + 4 for
  // the size.
  EXPECT_EQ(Rect(t_effective), "8,8,54,24");
  Kylookandfeel = kKyLookMacintosh;
  EXPECT_EQ(t_control.gettransientmargin(), 0);
  // Put back before focus is lost, because the area to redraw depends on the margin of the current
  // look.
  Kylookandfeel = kKyLookMotif;
  g_dirty.clear();
  t_control.focusout();
  EXPECT_FALSE(t_control.getstate(kKyControlStateFocused));
  // The old area with the border, and the new one without.
  EXPECT_EQ(g_dirty, (std::vector<std::string>{"8,8,54,24", "10,10,50,20"}));
  // The control no longer has the focus, so this call sends nothing and the log keeps a single
  // focusOut. The first focusin, made without the flag, left no message either.
  t_control.focusout();
  EXPECT_EQ(t_control.messages(), (std::vector<std::string>{"focusIn", "focusOut"}));
  // Selecting takes the focus away.
  t_control.focusin();
  t_control.select();
  EXPECT_FALSE(t_control.getstate(kKyControlStateFocused));
}

TEST_F(ControlTest, MarginsProperty) {
  TestControl t_control;
  place(t_control, KyRectangleSet(0, 0, 10, 10));
  KyEvalContext t_value;
  // A single number sets all four margins, and four equal margins read back as one number.
  t_value.setstaticcstring("3");
  ASSERT_EQ(t_control.setprop(0, kKyPropertyMargins, t_value, false), kKyExecStatusNormal);
  KyEvalContext t_out;
  ASSERT_EQ(t_control.getprop(0, kKyPropertyMargins, t_out, false), kKyExecStatusNormal);
  ASSERT_TRUE(t_out.ensurestring());
  EXPECT_STREQ(t_out.getcstring(), "3");

  // The four numbers stand for left, top, right and bottom, in that order.
  t_value.setstaticcstring("1,2,3,4");
  ASSERT_EQ(t_control.setprop(0, kKyPropertyMargins, t_value, false), kKyExecStatusNormal);
  EXPECT_EQ(t_control.getleftmargin(), 1);
  EXPECT_EQ(t_control.gettopmargin(), 2);
  EXPECT_EQ(t_control.getrightmargin(), 3);
  EXPECT_EQ(t_control.getbottommargin(), 4);
  ASSERT_EQ(t_control.getprop(0, kKyPropertyMargins, t_out, false), kKyExecStatusNormal);
  ASSERT_TRUE(t_out.ensurestring());
  EXPECT_STREQ(t_out.getcstring(), "1,2,3,4");

  t_value.setstaticcstring("9");
  ASSERT_EQ(t_control.setprop(0, kKyPropertyRightMargin, t_value, false), kKyExecStatusNormal);
  EXPECT_EQ(t_control.getrightmargin(), 9);

  // In turn: too few numbers, not a number, too many numbers, and a number out of range for a
  // margin.
  for (const char *t_bad : {"1,2,3", "a", "1,2,3,4,5", "70000"}) {
    // Without this the first error code could belong to the pass before.
    Kyexecerrors->clear();
    t_value.setstaticcstring(t_bad);
    EXPECT_EQ(t_control.setprop(0, kKyPropertyMargins, t_value, false), kKyExecStatusError) << t_bad;
    EXPECT_EQ(FirstErrorCodes(execerrors(), 1), (std::vector<int>{kKyErrorControlBadMargins})) << t_bad;
  }
  // The left margin is still the 1 set earlier, so the refused values did not change it.
  EXPECT_EQ(t_control.getleftmargin(), 1);
}

TEST_F(ControlTest, LayerModes) {
  TestControl t_control;
  place(t_control, KyRectangleSet(0, 0, 10, 10));
  // Computing the attributes clears their dirty mark, which lets the test see that setting a new
  // mode raises it again.
  t_control.computelayerattrs(true);
  EXPECT_FALSE(t_control.getlayerattrsdirty());

  KyEvalContext t_value;
  // Case is ignored when the mode is set, and it reads back in lower case.
  t_value.setstaticcstring("Dynamic");
  ASSERT_EQ(t_control.setprop(0, kKyPropertyLayerMode, t_value, false), kKyExecStatusNormal);
  EXPECT_EQ(t_control.getlayermode(), kKyLayerModeDynamic);
  EXPECT_TRUE(t_control.getlayerattrsdirty());

  KyEvalContext t_out;
  ASSERT_EQ(t_control.getprop(0, kKyPropertyLayerMode, t_out, false), kKyExecStatusNormal);
  ASSERT_TRUE(t_out.ensurestring());
  EXPECT_STREQ(t_out.getcstring(), "dynamic");
  // The effective kind is the one last computed.
  ASSERT_EQ(t_control.getprop(0, kKyPropertyLayerMode, t_out, true), kKyExecStatusNormal);
  ASSERT_TRUE(t_out.ensurestring());
  // The mode was set after the last computation, so the effective one lags behind until
  // computelayerattrs runs again.
  EXPECT_STREQ(t_out.getcstring(), "static");
  EXPECT_EQ(t_control.computelayerattrs(true), kKyLayerModeDynamic);
  t_control.setlayerkind(kKyLayerModeContainer, 0);
  ASSERT_EQ(t_control.getprop(0, kKyPropertyLayerMode, t_out, true), kKyExecStatusNormal);
  ASSERT_TRUE(t_out.ensurestring());
  EXPECT_STREQ(t_out.getcstring(), "container");

  // An unchanged mode does nothing.
  t_control.computelayerattrs(true);
  g_dirty.clear();
  t_value.setstaticcstring("dynamic");
  ASSERT_EQ(t_control.setprop(0, kKyPropertyLayerMode, t_value, false), kKyExecStatusNormal);
  EXPECT_FALSE(t_control.getlayerattrsdirty());
  EXPECT_TRUE(g_dirty.empty());

  // "container" can be read as an effective mode, as above, but cannot be set. Empty text and the
  // shortened "stat" are refused as well.
  for (const char *t_bad : {"container", "", "stat"}) {
    Kyexecerrors->clear();
    t_value.setstaticcstring(t_bad);
    EXPECT_EQ(t_control.setprop(0, kKyPropertyLayerMode, t_value, false), kKyExecStatusError) << t_bad;
    EXPECT_EQ(FirstErrorCodes(execerrors(), 1), (std::vector<int>{kKyErrorControlBadLayerMode})) << t_bad;
  }

  // The first open resets the layer unless bit 29 keeps it.
  TestControl t_kept;
  t_kept.setlayerid(7);
  // Two bits are set to show that opening treats them differently: the layer id is kept, while the
  // pressed state is dropped.
  t_kept.setstate(true, kKyControlStateKeepLayer | kKyControlStatePressed);
  t_kept.setparent(&m_stack);
  t_kept.open();
  EXPECT_EQ(t_kept.getlayerid(), 7u);
  EXPECT_FALSE(t_kept.getstate(kKyControlStatePressed));
  TestControl t_reset;
  t_reset.setlayerid(7);
  t_reset.setparent(&m_stack);
  t_reset.open();
  EXPECT_EQ(t_reset.getlayerid(), 0u);
}

TEST_F(ControlTest, ToolTipsAreKeptAsUtf8) {
  TestControl t_control;
  place(t_control, KyRectangleSet(0, 0, 10, 10));
  KyEvalContext t_value;
  // One byte, 0xE9, in the native text becomes the two bytes C3 A9 in the stored UTF-8. Reading
  // the property converts it back to the single byte.
  t_value.setstaticcstring("caf\xE9");
  ASSERT_EQ(t_control.setprop(0, kKyPropertyToolTip, t_value, false), kKyExecStatusNormal);
  EXPECT_STREQ(t_control.gettooltip(), "caf\xC3\xA9");
  KyEvalContext t_out;
  ASSERT_EQ(t_control.getprop(0, kKyPropertyToolTip, t_out, false), kKyExecStatusNormal);
  ASSERT_TRUE(t_out.ensurestring());
  EXPECT_STREQ(t_out.getcstring(), "caf\xE9");
  ASSERT_EQ(t_control.getprop(0, kKyPropertyUnicodeToolTip, t_out, false), kKyExecStatusNormal);
  ASSERT_TRUE(t_out.ensurestring());
  const uint16_t t_expected[] = {'c', 'a', 'f', 0xE9};
  // The Unicode form is counted in bytes: four 16-bit units make 8, with no terminator included.
  ASSERT_EQ(t_out.getstring().length, sizeof(t_expected));
  EXPECT_EQ(memcmp(t_out.getstring().chars, t_expected, sizeof(t_expected)), 0);

  const uint16_t t_euro[] = {0x20AC};
  t_value.copybytes(t_euro, sizeof(t_euro));
  ASSERT_EQ(t_control.setprop(0, kKyPropertyUnicodeToolTip, t_value, false), kKyExecStatusNormal);
  EXPECT_STREQ(t_control.gettooltip(), "\xE2\x82\xAC");

  // Setting empty text removes the tip, so the getter answers null and not an empty string.
  // Callers have to allow for that.
  t_value.setstaticcstring("");
  ASSERT_EQ(t_control.setprop(0, kKyPropertyToolTip, t_value, false), kKyExecStatusNormal);
  EXPECT_EQ(t_control.gettooltip(), nullptr);
}

TEST_F(ControlTest, BitmapEffectsGrowTheEffectiveRectangleAndRedrawBothAreas) {
  TestControl t_control;
  place(t_control, KyRectangleSet(0, 0, 10, 10));
  KyName *t_key = nullptr;
  ASSERT_TRUE(KyNameCreateWithCString("size", t_key));
  KyEvalContext t_value;
  t_value.setstaticcstring("5");
  // Drops the areas recorded while placing the control, so that only the effect's own redraw is
  // compared.
  g_dirty.clear();
  ASSERT_EQ(t_control.setarrayprop(0, kKyPropertyOuterGlow, t_value, t_key, false), kKyExecStatusNormal);
  KyEvalContext t_out;
  ASSERT_EQ(t_control.getarrayprop(0, kKyPropertyOuterGlow, t_out, t_key, false), kKyExecStatusNormal);
  ASSERT_TRUE(t_out.ensurestring());
  EXPECT_STREQ(t_out.getcstring(), "5");
  KyNameRelease(t_key);
  KyRectangle t_effective;
  t_control.geteffectiverect(t_effective);
  // A glow of size 5 reaches 5 pixels out on every side: the corner goes from 0 to -5 and the size
  // from 10 to 20.
  EXPECT_EQ(Rect(t_effective), "-5,-5,20,20");
  // The old area comes first and then the grown one, so a change that shrinks the effect would
  // also repaint what it used to cover.
  EXPECT_EQ(g_dirty, (std::vector<std::string>{"0,0,10,10", "-5,-5,20,20"}));
  EXPECT_TRUE(t_control.getlayerattrsdirty());
}

TEST_F(ControlTest, MouseLeaveForgetsThePointer) {
  TestControl t_control;
  place(t_control, KyRectangleSet(20, 30, 10, 10));
  Kytool = kKyToolBrowse;
  t_control.enter();
  EXPECT_EQ(Kymousecontrol, &t_control);
  t_control.mouseleave();
  EXPECT_EQ(Kymousecontrol, nullptr);
  // The stored pointer is moved one pixel outside the top left corner, 20 - 1 and 30 - 1, so later
  // checks cannot take it to be still over the control.
  EXPECT_EQ(t_control.getmousex(), 19);
  EXPECT_EQ(t_control.getmousey(), 29);
  EXPECT_EQ(t_control.messages(), (std::vector<std::string>{"mouseEnter", "mouseLeave"}));

  // A pressed control gets one more move and a release instead.
  t_control.m_log.clear();
  t_control.enter();
  t_control.setstate(true, kKyControlStatePressed);
  t_control.setmouseposition(25, 35);
  t_control.mouseleave();
  EXPECT_FALSE(t_control.getstate(kKyControlStatePressed));
  // The move repeats the last known position, and mouseRelease takes the place of mouseLeave.
  EXPECT_EQ(t_control.messages(), (std::vector<std::string>{"mouseEnter", "mouseMove 25,35", "mouseRelease 1"}));

  // Entering another control makes the first leave.
  TestControl t_other;
  place(t_other, KyRectangleSet(50, 50, 10, 10));
  t_control.m_log.clear();
  t_other.enter();
  EXPECT_EQ(t_control.messages(), (std::vector<std::string>{"mouseLeave"}));
  EXPECT_EQ(Kymousecontrol, &t_other);
  // Closing the control under the pointer must clear the global as well, or it would go on naming
  // a closed control.
  t_other.close();
  EXPECT_EQ(Kymousecontrol, nullptr);
}

TEST_F(ControlTest, DestructionForgetsTheMouseControl) {
  // Made with new so that it can be deleted while it is still open and under the pointer. Its
  // destructor has to clear Kymousecontrol, which would otherwise point at freed memory.
  TestControl *t_control = new TestControl();
  place(*t_control, KyRectangleSet(0, 0, 10, 10));
  t_control->enter();
  EXPECT_EQ(Kymousecontrol, t_control);
  delete t_control;
  EXPECT_EQ(Kymousecontrol, nullptr);
}

TEST_F(ControlTest, TheIdleTimerSendsWhatTheScriptHandles) {
  TestControl t_control;
  place(t_control, KyRectangleSet(10, 10, 10, 10));
  // The timer sends only messages for which the script has a handler, so the script names all
  // three. The handlers are empty, since the check is on the log.
  ASSERT_TRUE(
      t_control.setscript("on mouseWithin\nend mouseWithin\non mouseStillDown\nend mouseStillDown\n"
                          "on idle\nend idle\n"));
  ASSERT_TRUE(t_control.parsescript(false, true));
  t_control.setmouseposition(15, 15);
  Kytool = kKyToolPointer;
  t_control.timer(Kyname_idle, nullptr);
  EXPECT_TRUE(t_control.messages().empty());  // only under the browse tool
  Kytool = kKyToolBrowse;
  t_control.timer(Kyname_idle, nullptr);
  // The pointer is inside and nothing is pressed, so mouseWithin is sent and mouseStillDown is
  // not.
  EXPECT_EQ(t_control.messages(), (std::vector<std::string>{"mouseWithin", "idle"}));
  t_control.m_log.clear();
  // Outside the rectangle but pressed gives the opposite pair: mouseStillDown is sent and
  // mouseWithin is not.
  t_control.setmouseposition(50, 50);
  t_control.setstate(true, kKyControlStatePressed);
  t_control.timer(Kyname_idle, nullptr);
  EXPECT_EQ(t_control.messages(), (std::vector<std::string>{"mouseStillDown", "idle"}));
}

TEST_F(ControlTest, FindingAndCountingByTypeNameAndId) {
  TestControl t_control;
  t_control.setidfield(1005);
  t_control.setaltid(7);
  t_control.setname("OK");
  KyName *t_name = nullptr;
  // The name searched for includes the type and the quotes, and "ok" matches the control's "OK"
  // because case is ignored.
  ASSERT_TRUE(KyNameCreateWithCString("button \"ok\"", t_name));
  EXPECT_EQ(t_control.findbyname(kKyObjectTypeButton, t_name), &t_control);
  EXPECT_EQ(t_control.findbyname(kKyObjectTypeControl, t_name), &t_control);
  EXPECT_EQ(t_control.findbyname(kKyObjectTypeField, t_name), nullptr);
  KyNameRelease(t_name);

  EXPECT_EQ(t_control.findbyid(kKyObjectTypeButton, 1005, false), &t_control);
  // The alternate id counts only when the last argument is true.
  EXPECT_EQ(t_control.findbyid(kKyObjectTypeButton, 7, false), nullptr);
  EXPECT_EQ(t_control.findbyid(kKyObjectTypeButton, 7, true), &t_control);

  // The counter says how many matching controls are still to be passed over. This control takes it
  // from 2 to 1 without being the answer; one of another type leaves it alone, and at 0 the
  // control is found.
  uint16_t t_counter = 2;
  EXPECT_EQ(t_control.findbynumber(kKyObjectTypeControl, t_counter), nullptr);
  EXPECT_EQ(t_counter, 1);
  EXPECT_EQ(t_control.findbynumber(kKyObjectTypeField, t_counter), nullptr);
  EXPECT_EQ(t_counter, 1);
  t_counter = 0;
  EXPECT_EQ(t_control.findbynumber(kKyObjectTypeButton, t_counter), &t_control);

  uint16_t t_count = 0;
  EXPECT_FALSE(t_control.countobjects(kKyObjectTypeButton, nullptr, t_count));
  // The result tells whether the given object was reached. It is true here although the type does
  // not match, and for the same reason the count stays at 1.
  EXPECT_TRUE(t_control.countobjects(kKyObjectTypeField, &t_control, t_count));
  EXPECT_EQ(t_count, 1);
}

TEST_F(ControlTest, HitTestingSkipsHiddenAndDisabledControls) {
  TestControl t_control;
  place(t_control, KyRectangleSet(10, 10, 10, 10));
  EXPECT_EQ(t_control.hittest(15, 15), &t_control);
  // The right edge is exclusive: a control at 10 with width 10 covers x from 10 to 19.
  EXPECT_EQ(t_control.hittest(20, 15), nullptr);
  t_control.setflag(true, kKyObjectFlagDisabled);
  EXPECT_EQ(t_control.hittest(15, 15), &t_control);  // the pointer tool
  Kytool = kKyToolBrowse;
  EXPECT_EQ(t_control.hittest(15, 15), nullptr);
  t_control.setflag(false, kKyObjectFlagDisabled);
  t_control.setflag(false, kKyObjectFlagVisible);
  EXPECT_EQ(t_control.hittest(15, 15), nullptr);
  // Neither SetUp nor TearDown touches this global, so the test has to lower it again itself.
  Kyshowinvisibles = true;
  EXPECT_EQ(t_control.hittest(15, 15), &t_control);
  Kyshowinvisibles = false;
}

TEST_F(ControlTest, TheBaseCannotClone) {
  TestControl t_control;
  t_control.setidfield(1042);
  // Capturing has to begin before the call, because the refusal is reported on the error stream as
  // well as by the null result.
  testing::internal::CaptureStderr();
  EXPECT_EQ(t_control.clone(true, 0, false), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Control: ERROR tried to clone control id 1042\n");
}

TEST_F(ControlTest, WidgetInfo) {
  TestControl t_control;
  t_control.setrect(KyRectangleSet(0, 0, 10, 10));
  KyWidgetInfo t_info{};
  // Both fields are given values beforehand to show what the call does to them: the type is left
  // as it is, and the attributes are reset to 0.
  t_info.type = 3;
  t_info.attributes = 9;
  t_control.getwidgetinfo(t_info);
  EXPECT_EQ(t_info.state, 0u);
  EXPECT_EQ(t_info.type, 3u);
  EXPECT_EQ(t_info.attributes, 0u);
  EXPECT_EQ(t_info.object, &t_control);
  t_control.setstate(true, kKyControlStatePressed);
  t_control.setmouseposition(5, 5);
  t_control.getwidgetinfo(t_info);
  EXPECT_EQ(t_info.state, kKyWidgetStatePressed);
  t_control.setflag(true, kKyObjectFlagDisabled);
  t_control.getwidgetinfo(t_info);
  // The pressed bit is still set, so disabled takes precedence over it.
  EXPECT_EQ(t_info.state, kKyWidgetStateDisabled);
}

TEST_F(ControlTest, TheInnerRectangleOfATransformedRectangle) {
  // Scale by 1.5 and move by 0.25: {1.75, 3.25} to {16.75, 18.25}.
  KyGfxAffineTransform t_transform = {1.5f, 0, 0, 1.5f, 0.25f, 0.25f};
  // Edges are rounded inwards so that the result fits inside the transformed area: left and top go
  // up to 2 and 4, right and bottom go down to 16 and 18, which leaves 14 by 14.
  EXPECT_EQ(Rect(KyRectangleTransformInner(KyRectangleSet(1, 2, 10, 10), t_transform)), "2,4,14,14");
  KyGfxAffineTransform t_identity = {1, 0, 0, 1, 0, 0};
  // Whole edges are kept as they are, negative ones too, so an identity transform does not shrink
  // the rectangle.
  EXPECT_EQ(Rect(KyRectangleTransformInner(KyRectangleSet(-3, 4, 5, 6), t_identity)), "-3,4,5,6");
}

TEST_F(ControlTest, DeletingNeedsAParentAnIdleScriptAndAModifiableStack) {
  TestControl t_orphan;
  EXPECT_FALSE(t_orphan.deleteobject());
  EXPECT_EQ(FirstErrorCodes(execerrors(), 1), (std::vector<int>{kKyErrorControlCantDelete}));

  TestControl *t_control = new TestControl();
  m_stack.appendcontrol(t_control);
  Kyexecerrors->clear();
  // A depth above 0 stands for a handler of the control that is still running, and deletion is
  // refused until it is back at 0.
  t_control->sethandlerdepth(1);
  EXPECT_FALSE(t_control->deleteobject());
  EXPECT_EQ(FirstErrorCodes(execerrors(), 1), (std::vector<int>{kKyErrorControlCantDelete}));
  t_control->sethandlerdepth(0);

  // All three refusals give the same error code, so the list has to be emptied between them to
  // show that this one raised it.
  Kyexecerrors->clear();
  m_stack.setflag(true, kKyStackFlagCantModify);
  EXPECT_FALSE(t_control->deleteobject());
  EXPECT_EQ(FirstErrorCodes(execerrors(), 1), (std::vector<int>{kKyErrorControlCantDelete}));
  m_stack.setflag(false, kKyStackFlagCantModify);

  // Directly in the stack: taken out of its control list.
  Kydragdestination = t_control;
  EXPECT_TRUE(t_control->deleteobject());
  EXPECT_EQ(m_stack.getcontrols(), nullptr);
  // The global must let go of the deleted control, or a drag in progress would go on naming it.
  EXPECT_EQ(Kydragdestination, nullptr);
  EXPECT_EQ(t_control->messages(), (std::vector<std::string>{"deleteButton"}));
  // deleteobject only takes the control out of the stack. The object stays alive, which is what
  // makes undo possible, and whoever holds it must free it.
  delete t_control;
}

TEST_F(ControlTest, DrawingTheSelectionHandles) {
  TestControl t_control;
  t_control.setrect(KyRectangleSet(0, 0, 6, 30));
  Kyselectionhandlecolor = KyRecordingContext::makecolor(0x1000, 0x2000, 0x3000);
  KyRecordingContext t_context;
  t_control.drawselection(&t_context);
  EXPECT_EQ(t_context.log(),
            "setopacity 255\nsetink 3\nsetfillmode 0\nsetforecolor 4096,8192,12288\n"
            "fillrects 8: 0,0,3,3 1,0,3,3 3,0,3,3 0,13,3,3 3,13,3,3 0,27,3,3 1,27,3,3 3,27,3,3\n");

  t_context.clearlog();
  // A locked control gets the same handles in another fill mode. The closing "setfillmode 0" puts
  // the context back for whatever is drawn next.
  t_control.setflag(true, kKyObjectFlagLockLocation);
  t_control.drawselection(&t_context);
  EXPECT_EQ(t_context.lines().front(), "setopacity 255");
  EXPECT_EQ(t_context.lines()[2], "setfillmode 2");
  EXPECT_EQ(t_context.lines().back(), "setfillmode 0");

  t_context.clearlog();
  // While a redraw of the selection is pending, drawselection leaves the context untouched.
  Kyselectionredrawpending = true;
  t_control.drawselection(&t_context);
  EXPECT_EQ(t_context.log(), "");
  Kyselectionredrawpending = false;
}

TEST_F(ControlTest, DrawingTheFocusBorder) {
  TestControl t_control;
  place(t_control, KyRectangleSet(10, 10, 50, 20));
  ASSERT_TRUE(t_control.setcolor(kKyColorSlotFocus, KyStringSliceFromCString("1,2,3")));
  ASSERT_TRUE(t_control.setcolor(kKyColorSlotBorder, KyStringSliceFromCString("9,9,9")));
  KyRecordingContext t_context;
  t_control.drawfocusborder(&t_context, KyRectangleSet(0, 0, 100, 100));
  std::string t_motif = t_context.log();
  // Drawn in the focus colour, not the border colour.
  EXPECT_NE(t_motif.find("setforecolor 257,514,771\n"), std::string::npos) << t_motif;
  EXPECT_EQ(t_motif.find("setforecolor 2313,2313,2313"), std::string::npos) << t_motif;
  EXPECT_NE(t_motif.find("drawrect 8,8,54,24 inside"), std::string::npos) << t_motif;
  EXPECT_NE(t_motif.find("setstrokestyle 2,"), std::string::npos) << t_motif;

  t_context.clearlog();
  Kylookandfeel = kKyLookMacintosh;
  t_control.drawfocusborder(&t_context, KyRectangleSet(0, 0, 100, 100));
  // This look draws one pixel outside the control: 10 - 1 = 9 for the position and 50 + 2 and 20 +
  // 2 for the size.
  EXPECT_NE(t_context.log().find("drawrect 9,9,52,22 inside"), std::string::npos) << t_context.log();

  t_context.clearlog();
  Kylookandfeel = kKyLookWindows95;
  t_control.drawfocusborder(&t_context, KyRectangleSet(0, 0, 100, 100));
  EXPECT_EQ(t_context.log(), "");

  Kylookandfeel = kKyLookMotif;
  // The flag is tested under the Motif look, which drew a border above, so the empty log is due to
  // the flag.
  t_control.setdisplayflag(true, kKyDisplayBitNoFocusBorder);
  t_control.drawfocusborder(&t_context, KyRectangleSet(0, 0, 100, 100));
  EXPECT_EQ(t_context.log(), "");
}

TEST_F(ControlTest, DrawingArrows) {
  struct Case {
    uint16_t size;
    uint32_t direction;
    // Two base corners and then the apex. For size 16 pointing down the base runs from 4 to 10,
    // and the apex lies halfway at 7, three pixels below it.
    const char *points;
  };
  // Outside the "Motif" look, unboxed: only the triangle, in black.
  const Case t_cases[] = {
      {16, kKyArrowDown, "4,5 10,5 7,8"},
      {16, kKyArrowRight, "5,4 5,10 8,7"},
      // An odd base moves the apex one pixel along it.
      {18, kKyArrowUp, "4,9 11,9 8,6"},
      {18, kKyArrowLeft, "9,4 9,11 6,8"},
  };
  Kylookandfeel = kKyLookWindows95;
  for (const Case &t_case : t_cases) {
    TestControl t_control;
    KyRecordingContext t_context;
    t_control.drawarrow(&t_context, 0, 0, t_case.size, t_case.direction, false, false);
    EXPECT_EQ(t_context.log(), std::string("setforecolor 0,0,0\nfillpolygon ") + t_case.points + "\ndrawlines " +
                                   t_case.points + " closed\n")
        << t_case.size << " " << t_case.direction;
  }
  // Disabled: the context's gray; pressed in this look moves nothing.
  TestControl t_disabled;
  t_disabled.setflag(true, kKyObjectFlagDisabled);
  KyRecordingContext t_context;
  t_disabled.drawarrow(&t_context, 10, 20, 16, kKyArrowDown, false, true);
  EXPECT_EQ(t_context.lines().front(), "setforecolor 32896,32896,32896");
  // For the enabled arrow the origin 10,20 would give 14,25 20,25 17,28. The first polygon of the
  // disabled one lies a pixel further right and down.
  EXPECT_EQ(t_context.lines()[1], "fillpolygon 15,26 21,26 18,29");

  // "Motif" draws a bevelled triangle first, its sides stroked twice.
  Kylookandfeel = kKyLookMotif;
  TestControl t_motif;
  KyRecordingContext t_motif_context;
  t_motif.drawarrow(&t_motif_context, 0, 0, 16, kKyArrowDown, false, false);
  int t_fills = 0, t_lines = 0;
  for (const std::string &t_line : t_motif_context.lines()) {
    // rfind with position 0 matches only at the start of the line, so it works as a prefix test.
    t_fills += t_line.rfind("fillpolygon", 0) == 0;
    // The trailing blank matters: without it "drawlines" would be counted too. Three sides stroked
    // twice make 6.
    t_lines += t_line.rfind("drawline ", 0) == 0;
  }
  EXPECT_EQ(t_fills, 2);
  EXPECT_EQ(t_lines, 6);
  EXPECT_NE(t_motif_context.log().find("fillpolygon 1,1 14,1 7,14\n"), std::string::npos) << t_motif_context.log();
}

TEST_F(ControlTest, RedrawingAChildClipsToItsEffectiveRectangle) {
  TestControl t_control;
  KyRecordingContext t_context;
  t_control.setrect(KyRectangleSet(10, 10, 50, 20));
  t_control.redraw(&t_context, KyRectangleSet(0, 0, 40, 40));
  EXPECT_EQ(t_context.log(), "");  // not open
  place(t_control, KyRectangleSet(10, 10, 50, 20));
  t_control.redraw(&t_context, KyRectangleSet(0, 0, 40, 40));
  // The clip is the overlap of the dirty area with the control: x from 10 to 40 and y from 10 to
  // 30. The same rectangle is handed to draw, and save and restore keep the clip from leaking into
  // later drawing.
  EXPECT_EQ(t_context.log(), "save\nsetopacity 255\nsetink 3\ncliprect 10,10,30,20\nfillrect 10,10,30,20\nrestore\n");
  t_context.clearlog();
  t_control.redraw(&t_context, KyRectangleSet(100, 100, 40, 40));
  EXPECT_EQ(t_context.log(), "");
}

// Controls on a card of the stack.
class ControlOnCardTest : public ControlTest {
 protected:
  void SetUp() override {
    // The base fixture goes first, because the card is appended to a stack that is already open.
    ControlTest::SetUp();
    m_card = new KyCard();
    m_card->setrect(KyRectangleSet(0, 0, 400, 300));
    m_stack.appendcard(m_card);
    m_card->open();
    // Pasting takes its target card from the default stack. The base TearDown sets it back to
    // null.
    Kydefaultstack = &m_stack;
  }
  void TearDown() override {
    // The card is closed before its stack, the reverse of the order of opening.
    m_card->close();
    ControlTest::TearDown();
  }
  TestControl *attachnew(const KyRectangle &p_rect) {
    TestControl *t_control = new TestControl();
    t_control->setrect(p_rect);
    // attach takes no target, so the parent has to be set before it. The log is not cleared here,
    // so "newbutton" is still in it for the tests to check.
    t_control->setparent(m_card);
    t_control->attach(kKyPlacementAsIs, false);
    return t_control;
  }
  KyCard *m_card = nullptr;
};

TEST_F(ControlOnCardTest, AttachingGivesAnIdAndPutsTheControlOnTop) {
  TestControl *t_first = attachnew(KyRectangleSet(0, 0, 10, 10));
  EXPECT_NE(t_first->getid(), 0u);
  EXPECT_EQ(t_first->getparent(), m_card);
  EXPECT_EQ(m_stack.getcontrols(), t_first);
  EXPECT_EQ(t_first->messages(), (std::vector<std::string>{"newbutton"}));
  TestControl *t_second = attachnew(KyRectangleSet(0, 0, 10, 10));
  EXPECT_EQ(m_card->getlayer(t_first), 1u);
  EXPECT_EQ(m_card->getlayer(t_second), 2u);
  EXPECT_GT(t_second->getid(), t_first->getid());

  // Centred when never placed; a duplicate moves by 32.
  TestControl *t_centred = new TestControl();
  t_centred->setparent(m_card);
  t_centred->attach(kKyPlacementCentre, true);
  // Centred on the 400 by 300 card: (400 - 128) / 2 = 136 and (300 - 32) / 2 = 134. The second
  // argument to attach, true here, leaves the control hidden.
  EXPECT_EQ(Rect(t_centred->getrect()), "136,134,128,32");
  EXPECT_FALSE(t_centred->getflag(kKyObjectFlagVisible));
  TestControl *t_duplicate = new TestControl();
  t_duplicate->setrect(KyRectangleSet(5, 6, 10, 10));
  t_duplicate->setparent(m_card);
  t_duplicate->attach(kKyPlacementDuplicate, false);
  EXPECT_EQ(Rect(t_duplicate->getrect()), "37,38,10,10");
}

TEST_F(ControlOnCardTest, DeletingTakesTheControlOffTheCardAndUndoPutsItBack) {
  TestControl *t_bottom = attachnew(KyRectangleSet(0, 0, 10, 10));
  TestControl *t_middle = attachnew(KyRectangleSet(0, 0, 10, 10));
  TestControl *t_top = attachnew(KyRectangleSet(0, 0, 10, 10));
  (void)t_bottom;
  (void)t_top;
  // Read before the deletion, since the layer is 0 afterwards and undo needs the old one to put
  // the control back in the same place.
  uint16_t t_layer = t_middle->getlayer();
  EXPECT_EQ(t_layer, 2);
  t_middle->m_log.clear();
  ASSERT_TRUE(t_middle->deleteobject());
  EXPECT_EQ(m_card->getlayer(t_middle), 0u);
  EXPECT_EQ(t_middle->messages(), (std::vector<std::string>{"deleteButton"}));
  bool t_in_stack = false;
  // The control list is a ring, so the walk ends on returning to the head. Checking before
  // stepping covers the head too; the list must not be empty, and two controls remain here.
  KyObject *t_node = m_stack.getcontrols();
  do {
    t_in_stack = t_in_stack || t_node == t_middle;
    t_node = static_cast<KyObject *>(t_node->next());
  } while (t_node != m_stack.getcontrols());
  EXPECT_FALSE(t_in_stack);

  // Undo puts it back at its layer; undoing again deletes it again.
  KyUndoRecord t_record = KyUndoRecordDelete(t_layer);
  t_middle->undo(&t_record);
  // The kind of the record switches between the two states, which is how one record serves for
  // both undo and redo.
  EXPECT_EQ(t_record.kind, kKyUndoDeleteRestored);
  EXPECT_EQ(m_card->getlayer(t_middle), 2u);
  EXPECT_TRUE(t_middle->getstate(kKyControlStateSelected));
  t_middle->undo(&t_record);
  EXPECT_EQ(t_record.kind, kKyUndoDelete);
  EXPECT_EQ(m_card->getlayer(t_middle), 0u);
  // The last undo took the control out again, so the test holds it alone and has to free it.
  delete t_middle;
}

TEST_F(ControlOnCardTest, PastingPutsTheControlOnTheCurrentCard) {
  TestControl *t_control = new TestControl();
  // Placed far outside the card so that pasting has to bring it in: (400 - 20) / 2 = 190 and (300
  // - 10) / 2 = 145.
  t_control->setrect(KyRectangleSet(900, 900, 20, 10));
  t_control->paste();
  EXPECT_EQ(t_control->getparent(), m_card);
  EXPECT_EQ(Rect(t_control->getrect()), "190,145,20,10");
  EXPECT_EQ(m_card->getlayer(t_control), 1u);
  // Pasted under the pointer tool: selected.
  EXPECT_TRUE(t_control->getstate(kKyControlStateSelected));
  // Uses the raw log, because messages() would hide selectedObjectChanged, and the point is that
  // selecting comes after the new message.
  std::vector<std::string> t_log = t_control->m_log;
  EXPECT_EQ(t_log, (std::vector<std::string>{"newbutton", "selectedObjectChanged"}));

  // Not into a stack that is not in the editable top-level mode.
  m_stack.setmode(kKyStackModeModal);
  TestControl t_refused;
  t_refused.paste();
  EXPECT_EQ(t_refused.getparent(), nullptr);
}

}  // namespace

TEST_F(ControlTest, DragStartsAndHelpClicks) {
  struct Case {
    uint32_t tool;
    bool disabled;
    std::vector<std::string> messages;
  };
  // A disabled control under the browse tool starts the drag without a word.
  const Case t_cases[] = {{kKyToolBrowse, false, {"dragStart"}},
                          {kKyToolBrowse, true, {}},
                          {kKyToolPointer, true, {"dragStart"}}};
  for (const Case &t_case : t_cases) {
    Kytool = t_case.tool;
    TestControl t_control;
    place(t_control, KyRectangleSet(0, 0, 10, 10));
    t_control.setflag(t_case.disabled, kKyObjectFlagDisabled);
    Kydragstartobject = nullptr;
    t_control.dragstart();
    EXPECT_EQ(t_control.messages(), t_case.messages) << t_case.tool << t_case.disabled;
    // The drag source is recorded in all three cases, even when no message was sent.
    EXPECT_EQ(Kydragstartobject, &t_control);
    // Cleared because the control goes out of scope at the end of the pass.
    Kydragstartobject = nullptr;
  }

  // The help click hands back the tool in force before, handled or not.
  TestControl t_control;
  place(t_control, KyRectangleSet(0, 0, 10, 10));
  t_control.m_answers.push_back({"help", kKyExecStatusNormal});
  // The tool that sendhelp must bring back. It differs from the current one, so the final check
  // sees a real change.
  Kyoldtool = kKyToolBrowse;
  Kytool = kKyToolHelp;
  t_control.sendhelp();
  EXPECT_EQ(t_control.messages(), std::vector<std::string>{"help"});
  EXPECT_EQ(Kytool, static_cast<uint32_t>(kKyToolBrowse));
}
