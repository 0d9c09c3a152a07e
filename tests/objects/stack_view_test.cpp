// The stack view, redraw requests and the update pass, headless: a stack
// with a card and boxes that paint their back colour, its "window" an
// offscreen surface whose platform records every region the pass redraws.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "builtins/control.h"
#include "builtins/put.h"
#include "core/eval_context.h"
#include "core/geometry.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/redraw.h"
#include "core/scoped_restore.h"
#include "core/screen.h"
#include "graphics/draw_context.h"
#include "objects/card.h"
#include "objects/control.h"
#include "objects/dispatcher.h"
#include "objects/group.h"
#include "objects/stack.h"
#include "objects/stack_list.h"
#include "script/global_settings.h"
#include "support/offscreen_surface.h"
#include "support/script_harness.h"

namespace {

using Box = KyFilledBox;

// A picture for a person to look at, only when a folder is given for it.
void KeepPng(KyOffscreenSurface &p_surface, const char *p_name) {
  const char *t_dir = getenv("KY_TEST_PNG_DIR");
  // Without the variable the surface is not even read, so an ordinary run writes no file. With it,
  // a picture that can't be written fails the calling test, but the test goes on, since
  // EXPECT_TRUE does not return.
  if (t_dir == nullptr) return;
  const std::string t_path = std::string(t_dir) + "/" + p_name;
  EXPECT_TRUE(KyOffscreenSurfaceWritePng(p_surface, t_path.c_str()));
}

// A stack whose vertical scroll a test sets, and which can ask for its
// window to be made again whenever it is redrawn wholly.
class ViewStack : public KyStack {
 public:
  // Writes the member directly, so the tests can check the coordinate mapping at a chosen scroll
  // without first building a state that leads to it.
  void setscroll(int32_t p_scroll) { m_vertical_scroll = p_scroll; }
  void makemenu() { m_kind_bits |= kKyStackKindMenu; }
  // Counts the request and, when told to, marks the window for remaking before the base class sees
  // the rectangle. A redraw of the whole window thus asks for yet another window, which is how a
  // test drives the update pass into its limit on rounds.
  void dirtyrect(const KyRectangle &p_rect) override {
    m_dirtied++;
    if (m_ask_again) setstate(true, kKyStackStateRecreateWindow);
    KyStack::dirtyrect(p_rect);
  }
  int m_dirtied = 0;
  bool m_ask_again = false;
};

// A screen without windows that answers where the stack's window is.
class WindowScreen : public KyScreen {
 public:
  // Reports m_geometry for whatever window is asked about. A test plays a window moved or resized
  // from outside by changing that field and then calling viewsync.
  bool getwindowgeometry(KyWindow, KyRectangle &r_rect) override {
    r_rect = m_geometry;
    return true;
  }
  KyRectangle m_geometry{0, 0, 200, 100};
};

// One display of 1600 x 900.
class OneDisplayScreen : public KyScreen {
 public:
  // The array is allocated afresh on each call and not released here. Screen area and work area
  // are the same, so no margin for a task bar enters the expected full-screen numbers.
  bool fetchdisplays(bool, KyDisplayInfo *&r_displays, uint32_t &r_count) override {
    if (!KyMemoryNewArray(1, r_displays)) return false;
    r_displays[0] = KyDisplayInfo{0, {0, 0, 1600, 900}, {0, 0, 1600, 900}, 1.0f};
    r_count = 1;
    return true;
  }
};

const uint32_t kUntouched = 0xFF00FF00;  // opaque green, never drawn by the stack

// Fixture with one 200 x 100 stack, one card and a red box at 20,10 of 30 x 20. SetUp ends after a
// complete first frame with the redraw log emptied, so what a test finds in the log comes from its
// own changes.
class StackViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KyControlRegisterStatements();
    KyPutRegisterStatements();
    Kyscreen = &m_screen;
    Kydispatcher = new KyDispatcher();
    Kystacks = &m_stacks;
    Kyshowinvisibles = false;

    m_stack = new ViewStack();
    m_stack->setname("s");
    m_stack->setparent(Kydispatcher);
    Kydispatcher->appendstack(m_stack);
    Kydefaultstack = m_stack;
    m_stack->getrect() = KyRectangle{0, 0, 200, 100};
    m_card = new KyCard();
    m_card->setidfield(m_stack->newid());
    m_card->getrect() = KyRectangle{0, 0, 200, 100};
    m_stack->appendcard(m_card);
    m_box = place(new Box(), "b", KyRectangle{20, 10, 30, 20});
    setcolor(m_box, "255,0,0");

    // The mode is set by hand because the qualified call below goes straight to KyObject::open and
    // bypasses any override in KyStack. Opening through the stack would ask a real window platform
    // for a window.
    m_stack->setmode(kKyStackModeToplevel);
    // The object base's open: the test's platform gives the window below.
    m_stack->KyObject::open();
    m_card->open();
    // Kystacks points at this list, so adding the stack here puts it among the stacks that global
    // code can find. The surface attached next has the same size as the stack's rectangle, so
    // stack points and pixels agree one to one.
    m_stacks.add(m_stack);
    m_platform.attach(*m_stack, 200, 100);
    m_stack->setrequestedrect(m_stack->getrect());
    // The first frame covers the whole window, then only what changes.
    KyRedrawUpdateScreen();
    // One string stands for one redraw of the window, written as x,y,width,height. A region made
    // of several rectangles is still one string, with the rectangles separated by spaces.
    EXPECT_EQ(m_platform.redraws(), (std::vector<std::string>{"0,0,200,100"}));
    // Pixels read as alpha, red, green, blue from the top byte down, so the colour 255,0,0 comes
    // back as 0xFFFF0000. The point 25,15 is inside the box, which covers x 20 to 49 and y 10 to
    // 29.
    EXPECT_EQ(surface()->pixel(25, 15), 0xFFFF0000u);
    // Painting over the first frame lets a later test tell a pixel that was redrawn from one that
    // was left alone.
    surface()->fill(kUntouched);
    m_platform.clearredraws();
  }

  // The stack leaves the list and loses its surface before anything is closed or deleted. The
  // closing is done in loops because one close need not undo all opens. The globals are cleared
  // since several point at members of this fixture, which end with it.
  void TearDown() override {
    m_stacks.remove(m_stack);
    m_platform.detach(*m_stack);
    while (m_card->isopen()) m_card->close();
    while (m_stack->isopen()) m_stack->close();
    delete Kydispatcher;
    Kydispatcher = nullptr;
    Kydefaultstack = nullptr;
    Kystacks = nullptr;
    Kyscreen = nullptr;
    Kyshowinvisibles = false;
    // The lock count is global and would outlive a test that stopped between lock and unlock. It
    // is forced to zero first because a pass under a lock does nothing, and the pass is what
    // resets the pending flag for the next test.
    KyRedrawForceUnlockScreen();
    KyRedrawUpdateScreen();
  }

  // Gives the control its name, id and rectangle before anything else knows it, then enters it in
  // the stack and in a card, which is m_card unless another is passed. The caller gets the pointer
  // back with its concrete type.
  template <typename T>
  T *place(T *p_control, const char *p_name, KyRectangle p_rect, KyCard *p_card = nullptr) {
    p_control->setname(p_name);
    p_control->setidfield(m_stack->newid());
    p_control->setrect(p_rect);
    m_stack->appendcontrol(p_control);
    (p_card != nullptr ? p_card : m_card)->newcontrol(p_control);
    return p_control;
  }

  // Sets the colour through setprop, so the redraw request is made by the property code under test
  // and not by the helper. A failed ASSERT_EQ leaves this helper but not the calling test, which
  // carries on.
  static void setcolor(KyObject *p_object, const char *p_color) {
    KyEvalContext t_value;
    t_value.setstaticcstring(p_color);
    ASSERT_EQ(p_object->setprop(0, kKyPropertyBackColor, t_value, false), kKyExecStatusNormal);
  }

  // Looked up anew at each call. Tests that detach and attach the window get another surface, so a
  // pointer kept from before must not be used afterwards.
  KyOffscreenSurface *surface() { return m_platform.surface(*m_stack); }

 public:
  // Public because the table of redraw cases holds lambdas that take a StackViewTest reference.
  // Code in a derived test class may not reach protected members through a reference to the base
  // class.
  std::vector<std::string> redraws() { return m_platform.redraws(); }

  KyScriptHarness m_harness;
  WindowScreen m_screen;
  KyStackList m_stacks;
  KyOffscreenWindowPlatform m_platform;
  ViewStack *m_stack = nullptr;
  KyCard *m_card = nullptr;
  Box *m_box = nullptr;
};

TEST_F(StackViewTest, APropertyChangeRedrawsExactlyTheControlsArea) {
  setcolor(m_box, "0,0,255");
  // Setting the property merely records the area and marks a pass as due. Nothing is drawn until
  // KyRedrawUpdateScreen runs.
  EXPECT_TRUE(Kyredrawpending);
  KyRedrawUpdateScreen();
  EXPECT_FALSE(Kyredrawpending);
  EXPECT_EQ(redraws(), (std::vector<std::string>{"20,10,30,20"}));

  // Inside the box its new colour, just outside nothing was touched.
  KyOffscreenSurface *t_surface = surface();
  // The right and bottom edges are exclusive: 20 + 30 = 50 and 10 + 20 = 30, so 49,29 is the last
  // pixel of the box while column 50 and row 30 lie outside.
  EXPECT_EQ(t_surface->pixel(20, 10), 0xFF0000FFu);
  EXPECT_EQ(t_surface->pixel(49, 29), 0xFF0000FFu);
  EXPECT_EQ(t_surface->pixel(19, 10), kUntouched);
  EXPECT_EQ(t_surface->pixel(50, 29), kUntouched);
  EXPECT_EQ(t_surface->pixel(20, 30), kUntouched);
  KeepPng(*t_surface, "stack_view_property_change.png");

  // Nothing changed: the next pass draws nothing.
  KyRedrawUpdateScreen();
  // The log was not cleared in between, so a size of 1 means the second pass added nothing to the
  // first.
  EXPECT_EQ(redraws().size(), 1u);
}

TEST_F(StackViewTest, RedrawRequestsOfControlsAndCards) {
  struct Case {
    const char *what;
    // A plain function pointer, so the lambdas can capture nothing and work on the fixture they
    // are handed.
    void (*change)(StackViewTest &);
    std::vector<std::string> expected;
  };
  // An empty expected list means the window was not redrawn at all. The card row resizes to the
  // size the card already has, so no strip grows and nothing is asked for.
  const Case t_cases[] = {
      {"a move redraws the old and the new area",
       [](StackViewTest &t) { t.m_box->setrectandinvalidate(KyRectangle{60, 10, 30, 20}, false); },
       {"20,10,30,20 60,10,30,20"}},
      {"a hidden control asks for nothing",
       [](StackViewTest &t) {
         t.m_box->setflag(false, kKyObjectFlagVisible);
         t.m_box->invalidateall();
       },
       {}},
      {"showInvisibles shows a hidden control's area",
       [](StackViewTest &t) {
         t.m_box->setflag(false, kKyObjectFlagVisible);
         Kyshowinvisibles = true;
         t.m_box->invalidateall();
       },
       {"20,10,30,20"}},
      {"a part of the control", [](StackViewTest &t) { t.m_box->invalidaterect(KyRectangle{25, 12, 4, 4}); },
       {"25,12,4,4"}},
      {"a card grown without a border redraws the strips that grew",
       [](StackViewTest &t) { t.m_card->resizeandinvalidate(200, 100); }, {}},
      {"the selection rectangle moved", [](StackViewTest &t) {
         // The two areas stay separate rectangles of one region. Their bounding box would be
         // 0,0,105,55 and would redraw far more than the two 5 x 5 squares.
         t.m_card->invalidatetworects(KyRectangle{0, 0, 5, 5}, KyRectangle{100, 50, 5, 5});
       },
       {"0,0,5,5 100,50,5,5"}},
      {"outside the window nothing", [](StackViewTest &t) { t.m_stack->dirtyrect(KyRectangle{300, 0, 10, 10}); },
       {}},
  };
  // Each round first puts the box and the global back, then runs a pass and empties the log.
  // Without that pass, the redraws caused by the reset itself would be counted with the case's
  // own.
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.what);
    m_box->setflag(true, kKyObjectFlagVisible);
    m_box->setrect(KyRectangle{20, 10, 30, 20});
    Kyshowinvisibles = false;
    KyRedrawUpdateScreen();
    m_platform.clearredraws();
    t_case.change(*this);
    KyRedrawUpdateScreen();
    EXPECT_EQ(redraws(), t_case.expected);
  }
}

TEST_F(StackViewTest, AControlInAGroupRedrawsOnlyWhatTheGroupShows) {
  KyGroup *t_group = place(new KyGroup(), "g", KyRectangle{0, 0, 40, 40});
  // The box has to leave both the card and the stack before it becomes the group's child,
  // otherwise it would be listed in two places. Its parent is then set to the group, and it is
  // opened if the move left it closed.
  m_card->removecontrol(m_box, true);
  m_stack->removecontrol(m_box);
  t_group->appendcontrol(m_box);
  m_box->setparent(t_group);
  if (!m_box->isopen()) m_box->open();
  // A group that shows only part of its child.
  t_group->getrect() = KyRectangle{0, 0, 40, 40};
  KyRedrawUpdateScreen();
  m_platform.clearredraws();
  setcolor(m_box, "0,255,255");
  KyRedrawUpdateScreen();
  // The box reaches x = 50 but the group ends at x = 40, so the width is cut from 30 to 20. Its
  // bottom at 30 is inside the group, so the height stays 20.
  EXPECT_EQ(redraws(), (std::vector<std::string>{"20,10,20,20"}));
}

TEST_F(StackViewTest, ACardGrowingWithoutABorderRedrawsOnlyTheNewStrip) {
  // The stack and its surface are made wider than the card first. A strip outside the window would
  // not be redrawn, so the growth from 400 to 500 must have room to show.
  m_stack->getrect() = KyRectangle{0, 0, 500, 300};
  m_platform.detach(*m_stack);
  m_platform.attach(*m_stack, 500, 300);
  m_stack->setrequestedrect(m_stack->getrect());
  m_card->getrect() = KyRectangle{0, 0, 400, 300};
  KyRedrawUpdateScreen();
  m_platform.clearredraws();
  m_card->resizeandinvalidate(500, 300);
  KyRedrawUpdateScreen();
  EXPECT_EQ(redraws(), (std::vector<std::string>{"400,0,100,300"}));
}

TEST_F(StackViewTest, LockingTheScreenGroupsChangesIntoOnePass) {
  // Locks nest, so two locks need two unlocks. After the first unlock the count is still 1, and
  // the pass that follows must leave the log empty.
  KyRedrawLockScreen();
  KyRedrawLockScreen();
  setcolor(m_box, "0,0,255");
  m_box->setrectandinvalidate(KyRectangle{100, 10, 30, 20}, false);
  // The statement loop's pass: locked, so nothing.
  EXPECT_FALSE(Kyredrawpending);
  // The two flags differ on purpose while locked: the screen is known to be dirty, yet no pass is
  // due. The last unlock turns the first fact into the second.
  EXPECT_TRUE(Kyscreendirty);
  KyRedrawUpdateScreen();
  KyRedrawUnlockScreen();
  KyRedrawUpdateScreen();
  EXPECT_TRUE(redraws().empty());
  KyRedrawUnlockScreenWithEffects();
  EXPECT_TRUE(Kyredrawpending);
  KyRedrawUpdateScreen();
  // The colour change and the move come out as one redraw whose region holds the old and the new
  // place of the box.
  EXPECT_EQ(redraws(), (std::vector<std::string>{"20,10,30,20 100,10,30,20"}));
  // Extra unlocks are harmless.
  KyRedrawUnlockScreen();
  EXPECT_EQ(KyRedrawGetLockCount(), 0);
}

TEST_F(StackViewTest, LockScreenInAScriptMakesOnePassOfItsStatements) {
  const char *t_script =
      "on unlocked\n"
      "  set the backColor of button \"b\" to \"0,0,255\"\n"
      "  set the backColor of button \"b\" to \"0,255,0\"\n"
      "end unlocked\n"
      "on locked\n"
      "  global gWasLocked, gNowLocked\n"
      "  set the lockScreen to true\n"
      "  set the backColor of button \"b\" to \"0,0,255\"\n"
      "  set the backColor of button \"b\" to \"0,255,0\"\n"
      "  put the lockScreen into gWasLocked\n"
      "  set the lockScreen to false\n"
      "  put the lockScreen into gNowLocked\n"
      "end locked\n";
  m_card->setscript(t_script);
  KyName *t_unlocked = nullptr;
  KyName *t_locked = nullptr;
  ASSERT_TRUE(KyNameCreateWithCString("unlocked", t_unlocked));
  ASSERT_TRUE(KyNameCreateWithCString("locked", t_locked));

  // The test itself starts no pass here; the redraws come from running the statements. Two colour
  // changes without a lock give two redraws, while the same two under lockScreen give one.
  EXPECT_EQ(m_card->message(t_unlocked, nullptr, true, false, false), kKyExecStatusNormal) << m_harness.execerrors();
  EXPECT_EQ(redraws().size(), 2u);
  m_platform.clearredraws();

  EXPECT_EQ(m_card->message(t_locked, nullptr, true, false, false), kKyExecStatusNormal) << m_harness.execerrors();
  EXPECT_EQ(redraws(), (std::vector<std::string>{"20,10,30,20"}));
  EXPECT_EQ(m_harness.global("gWasLocked"), "true");
  EXPECT_EQ(m_harness.global("gNowLocked"), "false");
  EXPECT_EQ(surface()->pixel(30, 20), 0xFF00FF00u);
  KyNameRelease(t_unlocked);
  KyNameRelease(t_locked);
}

TEST_F(StackViewTest, AGlobalAppearanceSettingRedrawsEveryOpenStackWhole) {
  m_card->setscript("on reveal\n  set the showInvisibles to true\nend reveal\n");
  KyName *t_reveal = nullptr;
  ASSERT_TRUE(KyNameCreateWithCString("reveal", t_reveal));
  EXPECT_EQ(m_card->message(t_reveal, nullptr, true, false, false), kKyExecStatusNormal);
  KyNameRelease(t_reveal);
  // The whole window is redrawn although no object was changed, because the setting decides what
  // is visible anywhere in the stack.
  EXPECT_EQ(redraws(), (std::vector<std::string>{"0,0,200,100"}));
}

TEST_F(StackViewTest, AWindowMadeAgainRestartsThePassOnceAtMost) {
  m_stack->setstate(true, kKyStackStateRecreateWindow);
  KyRedrawScheduleUpdate();
  KyRedrawUpdateScreen();
  // Opened again and redrawn whole in the second round.
  EXPECT_FALSE(m_stack->getstate(kKyStackStateRecreateWindow));
  EXPECT_FALSE(Kyscreendirty);
  EXPECT_EQ(redraws(), (std::vector<std::string>{"0,0,200,100"}));

  // A window that asks again every time it is opened: two rounds, then
  // the pass gives up until the next one, without recursing.
  m_platform.clearredraws();
  m_stack->m_ask_again = true;
  m_stack->setstate(true, kKyStackStateRecreateWindow);
  m_stack->m_dirtied = 0;
  KyRedrawScheduleUpdate();
  KyRedrawUpdateScreen();
  // The count of 2 is one whole-window request per round, and each request set the recreate state
  // again. The pass ended before drawing, so the log is empty and Kyscreendirty stays set for a
  // later pass.
  EXPECT_EQ(m_stack->m_dirtied, 2);
  EXPECT_TRUE(Kyscreendirty);
  EXPECT_TRUE(redraws().empty());
  m_stack->m_ask_again = false;
  m_stack->setstate(false, kKyStackStateRecreateWindow);
}

TEST_F(StackViewTest, DirtyingAClosedOrHiddenStackChangesNothing) {
  m_stack->setflag(false, kKyObjectFlagVisible);
  m_stack->dirtyrect(KyRectangle{0, 0, 10, 10});
  m_stack->setflag(true, kKyObjectFlagVisible);
  while (m_stack->isopen()) m_stack->close();
  m_stack->dirtyrect(KyRectangle{0, 0, 10, 10});
  // A stack that has no dirty region and one whose region is empty both count as having nothing to
  // redraw.
  EXPECT_EQ(m_stack->viewgetdirtyregion() == nullptr || KyGfxRegionIsEmpty(m_stack->viewgetdirtyregion()), true);
  EXPECT_FALSE(m_stack->viewneedsredraw());
  m_stack->KyObject::open();
}

TEST_F(StackViewTest, ScaleAndScrollMapPointsBetweenStackAndWindow) {
  m_stack->setscalefactor(2.0);
  EXPECT_EQ(KyRectText(m_stack->viewgetwindowrect()), "0,0,400,200");
  EXPECT_EQ(KyRectText(m_stack->getviewrect()), "0,0,200,100");
  EXPECT_FLOAT_EQ(m_stack->viewgettransform().a, 2.0f);
  EXPECT_FLOAT_EQ(m_stack->viewgettransform().d, 2.0f);

  m_stack->setscroll(10);
  KyPoint t_window = m_stack->stacktowindowloc(KyPoint{30, 25});
  // The scroll is taken off before scaling: x is 30 * 2 = 60 and y is (25 - 10) * 2 = 30. The way
  // back divides first and then adds the scroll, 30 / 2 + 10 = 25.
  EXPECT_EQ(t_window.x, 60);
  EXPECT_EQ(t_window.y, 30);
  KyPoint t_back = m_stack->windowtostackloc(t_window);
  EXPECT_EQ(t_back.x, 30);
  EXPECT_EQ(t_back.y, 25);
  EXPECT_EQ(KyRectText(m_stack->getvisiblecontent()), "0,10,200,100");
  // The content is the view's height of 100 plus the 10 scrolled away at the top.
  EXPECT_EQ(KyRectText(m_stack->getcontentsize()), "0,0,200,110");
  m_stack->setscroll(0);

  // The screen: the window's position after the view.
  m_stack->setrequestedrect(KyRectangle{10, 20, 200, 100});
  // The scale applies to the position too, so 10,20 becomes 20,40. A stack point adds the position
  // before scaling: (5 + 10) * 2 = 30 and (5 + 20) * 2 = 50.
  EXPECT_EQ(KyRectText(m_stack->viewgetwindowrect()), "20,40,400,200");
  KyPoint t_root = m_stack->stacktorootloc(KyPoint{5, 5});
  EXPECT_EQ(t_root.x, 30);
  EXPECT_EQ(t_root.y, 50);
  KyPoint t_stack = m_stack->roottostackloc(t_root);
  EXPECT_EQ(t_stack.x, 5);
  EXPECT_EQ(t_stack.y, 5);
  EXPECT_EQ(KyRectText(m_stack->stacktorootrect(KyRectangle{5, 5, 10, 10})), "30,50,20,20");
  // Another stack whose window sits at the screen's origin, unscaled.
  ViewStack t_other;
  KyPoint t_there = m_stack->mappointfrom(t_other, KyPoint{5, 5});
  EXPECT_EQ(t_there.x, 30);
  EXPECT_EQ(t_there.y, 50);

  // A menu stack scrolls its controls and keeps the offset.
  m_stack->scrollmenu(-15, false);
  // Scrolling a menu moves the controls' own rectangles, here from y = 10 to y = -5, and adds up
  // the offset. Scrolling by the opposite amount must therefore restore both.
  EXPECT_EQ(KyRectText(m_box->getrect()), "20,-5,30,20");
  EXPECT_EQ(m_stack->getmenuscroll(), -15);
  m_stack->scrollmenu(15, false);
  EXPECT_EQ(KyRectText(m_box->getrect()), "20,10,30,20");
  EXPECT_EQ(m_stack->getmenuscroll(), 0);
}

TEST_F(StackViewTest, ScrollingTheFocusedControlOfAShortenedMenuIntoView) {
  // A 100-pixel menu whose items go down to 200.
  m_stack->setmenufullheight(200);
  Box *t_item = place(new Box(), "item", KyRectangle{0, 160, 200, 20});
  m_card->setfocused(m_card->findref(t_item));
  m_stack->scrolltofocus();
  // Scrolled up by the larger of 100 - 160 - 20 - 16 and 100 - 0 - 200.
  EXPECT_EQ(m_stack->getmenuscroll(), -96);
  // From 160 the item moves up by 96 to 64 and ends at 84, which leaves 16 pixels below it in the
  // 100-pixel window.
  EXPECT_EQ(t_item->getrect().y, 64);
  m_card->setfocused(nullptr);
}

// One full-screen mode with its expected window, view transform and content. The rectangles are
// kept as text in the form KyRectText gives, and the content is in stack coordinates.
struct FullscreenCase {
  const char *mode;
  const char *window;
  // The view transform's a, d, tx, ty.
  float a, d, tx, ty;
  const char *content;
};

TEST_F(StackViewTest, FullscreenModesMapTheStackOntoTheDisplay) {
  OneDisplayScreen t_screen;
  Kyscreen = &t_screen;
  // A 400 x 300 stack on 1600 x 900 has the ratios 4 and 3. Fitting takes the smaller: 400 * 3 =
  // 1200 leaves 400, hence tx = 200. Filling takes the larger: 300 * 4 = 1200 is 300 too tall,
  // hence ty = -150.
  const FullscreenCase t_cases[] = {
      {"exactFit", "0,0,1600,900", 4, 3, 0, 0, "0,0,400,300"},
      {"showAll", "0,0,1600,900", 3, 3, 200, 0, "-67,0,534,300"},
      {"letterbox", "0,0,1600,900", 3, 3, 200, 0, "0,0,400,300"},
      {"noBorder", "0,0,1600,900", 4, 4, 0, -150, "0,37,400,226"},
      {"noScale", "0,0,1600,900", 1, 1, 600, 300, "0,0,400,300"},
      {"", "0,0,1600,900", 1, 1, 0, 0, "0,0,1600,900"},
  };
  for (const FullscreenCase &t_case : t_cases) {
    SCOPED_TRACE(t_case.mode);
    m_stack->setfullscreen(false);
    m_stack->setrequestedrect(KyRectangle{100, 100, 400, 300});
    uint32_t t_mode = 0;
    ASSERT_TRUE(KyStackFullscreenModeFromString(KyStringSliceFromCString(t_case.mode), t_mode));
    m_stack->setfullscreenmode(t_mode);
    m_stack->setfullscreen(true);
    EXPECT_STREQ(KyStackFullscreenModeToString(m_stack->getfullscreenmode()), t_case.mode);
    EXPECT_EQ(KyRectText(m_stack->viewgetwindowrect()), t_case.window);
    const KyGfxAffineTransform &t = m_stack->viewgettransform();
    EXPECT_FLOAT_EQ(t.a, t_case.a);
    EXPECT_FLOAT_EQ(t.d, t_case.d);
    EXPECT_FLOAT_EQ(t.tx, t_case.tx);
    EXPECT_FLOAT_EQ(t.ty, t_case.ty);
    // Fractions round outwards so that no visible part is lost. In showAll the edges -66.7 and
    // 466.7 become -67 and 467, a width of 534. In noBorder 37.5 and 262.5 become 37 and 263, a
    // height of 226.
    EXPECT_EQ(KyRectText(m_stack->getcontentrect()), t_case.content);
  }
  uint32_t t_mode = 0;
  EXPECT_FALSE(KyStackFullscreenModeFromString(KyStringSliceFromCString("stretch"), t_mode));
  EXPECT_EQ(KyStackFullscreenModeToString(9), nullptr);

  // A stack with no size is not scaled by infinity.
  m_stack->setfullscreenmode(kKyFullscreenModeShowAll);
  m_stack->setrequestedrect(KyRectangle{0, 0, 0, 0});
  const KyGfxAffineTransform &t = m_stack->viewgettransform();
  EXPECT_TRUE(std::isfinite(t.a) && std::isfinite(t.d) && std::isfinite(t.tx) && std::isfinite(t.ty));
  m_stack->setfullscreen(false);
  // t_screen is a local variable, so the global must point back at the fixture's screen before
  // this function ends.
  Kyscreen = &m_screen;
}

TEST_F(StackViewTest, LetterboxBarsArePaintedBlack) {
  OneDisplayScreen t_screen;
  Kyscreen = &t_screen;
  m_platform.detach(*m_stack);
  m_platform.attach(*m_stack, 1600, 900);
  m_stack->setfullscreenmode(kKyFullscreenModeLetterbox);
  m_stack->setrequestedrect(KyRectangle{0, 0, 200, 100});
  m_stack->setfullscreen(true);
  KyRedrawUpdateScreen();
  // 200 x 100 on 1600 x 900: a scale of 8, 50-pixel bars above and below.
  KyOffscreenSurface *t_surface = surface();
  EXPECT_EQ(t_surface->pixel(800, 20), 0xFF000000u);
  EXPECT_EQ(t_surface->pixel(800, 880), 0xFF000000u);
  // The middle of the box's first stack pixel, which covers 8 x 8 surface pixels: x is 164, and y
  // is 134 with the upper bar included.
  EXPECT_EQ(t_surface->pixel(20 * 8 + 4, 50 + 10 * 8 + 4), 0xFFFF0000u);
  KeepPng(*t_surface, "stack_view_letterbox.png");
  m_stack->setfullscreen(false);
  Kyscreen = &m_screen;
}

TEST_F(StackViewTest, CompositorSettingsAreKept) {
  EXPECT_FALSE(m_stack->hastilecache());
  EXPECT_EQ(m_stack->gettilesize(), 0u);
  m_stack->setcompositortype(kKyCompositorTypeSoftware);
  EXPECT_EQ(m_stack->gettilecachetype(), kKyCompositorTypeSoftware);
  // Choosing a compositor type fills in a tile size and a cache limit that can afterwards be
  // changed singly, as settilesize does below.
  EXPECT_EQ(m_stack->gettilesize(), 32u);
  EXPECT_EQ(m_stack->gettilecachelimit(), 4u * 1024 * 1024);
  m_stack->settilesize(64);
  EXPECT_EQ(m_stack->gettilesize(), 64u);
  m_stack->setcompositortype(kKyCompositorTypeNone);
  m_stack->setacceleratedrendering(true);
  EXPECT_EQ(m_stack->gettilecachelimit(), 32u * 1024 * 1024);
  m_stack->setacceleratedrendering(false);
  EXPECT_FALSE(m_stack->hastilecache());
  const uint32_t t_sizes[] = {16, 48, 256, 512};
  const bool t_valid[] = {true, false, true, false};
  for (int i = 0; i < 4; i++) EXPECT_EQ(KyStack::isvalidtilesize(t_sizes[i]), t_valid[i]) << t_sizes[i];
  EXPECT_TRUE(KyStackIsCompositorTypeSupported(kKyCompositorTypeSoftware));
  EXPECT_FALSE(KyStackIsCompositorTypeSupported(kKyCompositorTypeStaticOpenGL));
  // Rendering still goes straight through the drawing context.
  setcolor(m_box, "0,0,255");
  m_stack->setcompositortype(kKyCompositorTypeSoftware);
  KyRedrawUpdateScreen();
  EXPECT_EQ(surface()->pixel(30, 20), 0xFF0000FFu);
  m_stack->setcompositortype(kKyCompositorTypeNone);
}

TEST_F(StackViewTest, WhileLockedAWindowMoveWaitsForThePass) {
  KyRedrawLockScreen();
  m_stack->setrequestedrect(KyRectangle{10, 20, 200, 100});
  // SetUp may already have logged a move, so the log need not be empty. What matters is that its
  // last entry is not the new position while the lock holds.
  EXPECT_TRUE(m_platform.moves().empty() || m_platform.moves().back() != "10,20,200,100");
  KyRedrawUnlockScreen();
  KyRedrawUpdateScreen();
  ASSERT_FALSE(m_platform.moves().empty());
  EXPECT_EQ(m_platform.moves().back(), "10,20,200,100");
}

TEST_F(StackViewTest, MovingTheWindowMovesTheStackAndKeepsItsSize) {
  m_stack->setscalefactor(2.0);
  m_screen.m_geometry = KyRectangle{101, 61, 400, 200};
  m_stack->viewsync(false);
  // At scale 2 the position 101,61 is 50.5,30.5 and is cut to 50,30. Rounding both edges outwards
  // would give 50 to 251, a width of 201, so a pure move would make the stack grow.
  EXPECT_EQ(KyRectText(m_stack->getviewrect()), "50,30,200,100");
  EXPECT_EQ(KyRectText(m_stack->getrect()), "50,30,200,100");
  // A new size is taken as it comes.
  m_screen.m_geometry = KyRectangle{100, 60, 300, 200};
  m_stack->viewsync(false);
  EXPECT_EQ(KyRectText(m_stack->getviewrect()), "50,30,150,100");
  EXPECT_EQ(m_card->getrect().width, 150);
}

TEST_F(StackViewTest, ADoubleDensityWindowIsDrawnInDevicePixels) {
  m_platform.detach(*m_stack);
  // The density is set while no window is attached, so the new surface is made with it. The size
  // passed to attach stays in logical units, and the box's x range of 20 to 49 becomes device
  // pixels 40 to 99.
  m_stack->setpixelscale(2.0f);
  m_platform.attach(*m_stack, 200, 100);
  KyRedrawUpdateScreen();
  surface()->fill(kUntouched);
  setcolor(m_box, "0,0,255");
  KyRedrawUpdateScreen();
  KyOffscreenSurface *t_surface = surface();
  EXPECT_EQ(t_surface->pixel(40, 20), 0xFF0000FFu);
  EXPECT_EQ(t_surface->pixel(99, 59), 0xFF0000FFu);
  EXPECT_EQ(t_surface->pixel(100, 59), kUntouched);
  EXPECT_EQ(t_surface->pixel(39, 20), kUntouched);
  EXPECT_FLOAT_EQ(m_stack->getdevicescale(), 2.0f);
}

TEST_F(StackViewTest, TheEffectSnapshotHoldsTheCardAreaUntilThePass) {
  m_stack->snapshotforeffect(KyRectangle{0, 0, 200, 100});
  ASSERT_NE(m_stack->geteffectsnapshot(), nullptr);
  ViewStack t_other;
  t_other.takesnapshot(*m_stack);
  // takesnapshot hands the picture over: the source has none afterwards, so one snapshot has one
  // holder.
  EXPECT_EQ(m_stack->geteffectsnapshot(), nullptr);
  EXPECT_NE(t_other.geteffectsnapshot(), nullptr);
  m_stack->snapshotforeffect(KyRectangle{0, 0, 200, 100});
  KyRedrawScheduleUpdate();
  KyRedrawUpdateScreen();
  EXPECT_EQ(m_stack->geteffectsnapshot(), nullptr);
  // A stack without a window keeps none.
  m_platform.detach(*m_stack);
  m_stack->snapshotforeffect(KyRectangle{0, 0, 200, 100});
  EXPECT_EQ(m_stack->geteffectsnapshot(), nullptr);
  m_platform.attach(*m_stack, 200, 100);
}

TEST_F(StackViewTest, AMenuTallerThanItsWindowScrollsUnderThePointer) {
  // Ten items of 20 pixels in a 120-pixel window.
  m_stack->makemenu();
  while (m_card->isopen()) m_card->close();
  // The box is taken out of the stack and the card before it is deleted, so neither keeps a
  // pointer to it, and m_box is cleared as well.
  m_stack->removecontrol(m_box);
  m_card->removecontrol(m_box, true);
  delete m_box;
  m_box = nullptr;
  m_stack->getrect() = KyRectangle{0, 0, 100, 120};
  std::vector<Box *> t_items;
  for (int i = 0; i < 10; i++)
    t_items.push_back(place(new Box(), "item", KyRectangle{0, int16_t(i * 20), 100, 20}));
  m_card->open();
  m_stack->setmenufullheight(200);

  // Down to the bottom: the last item ends at the window's bottom.
  EXPECT_TRUE(m_stack->mousemove(50, 110));
  EXPECT_EQ(m_stack->getmenuscrollstate(), 4);
  EXPECT_EQ(m_stack->getmenuscroll(), -20);
  // The timer is called directly in place of waiting for the scheduled message. The bound of 10
  // rounds keeps a scroll that does not stop from hanging the test.
  for (int i = 0; i < 10 && m_stack->getmenuscrollstate() != 0; i++) m_stack->timer(Kyname_internal, nullptr);
  EXPECT_EQ(m_stack->getmenuscrollstate(), 0);
  // The limit is the window height less the full height, 120 - 200 = -80, which puts the last
  // item's bottom at 200 - 80 = 120.
  EXPECT_EQ(m_stack->getmenuscroll(), -80);
  EXPECT_EQ(KyRectangleBottom(t_items.back()->getrect()), 120);

  // Up again from below the window's top: fast, and idle at 0.
  EXPECT_TRUE(m_stack->mousemove(50, -3));
  EXPECT_EQ(m_stack->getmenuscrollstate(), 5);
  for (int i = 0; i < 10 && m_stack->getmenuscrollstate() != 0; i++) m_stack->timer(Kyname_internal, nullptr);
  EXPECT_EQ(m_stack->getmenuscroll(), 0);
  EXPECT_EQ(t_items.front()->getrect().y, 0);
  // In the middle the card has the pointer.
  EXPECT_FALSE(m_stack->menuautoscroll(50, 60));
  // Drops the timer messages still waiting for this stack, so none is left over for a stack that
  // TearDown is about to dismantle.
  Kyscreen->cancelmessages(m_stack, Kyname_internal);
}

}  // namespace
