// Stack windows and modes, window events and card input, without a display:
// a fake window platform and a fake screen record what the stack asks of
// them, and real script text records the messages in the order they come.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtins/builtins.h"
#include "core/engine_start.h"
#include "core/entry.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "core/redraw.h"
#include "core/screen.h"
#include "core/screen_services.h"
#include "core/scoped_restore.h"
#include "core/error_list.h"
#include "objects/card.h"
#include "objects/card_list.h"
#include "objects/message_path.h"
#include "objects/control.h"
#include "objects/dispatcher.h"
#include "objects/stack.h"
#include "objects/stack_list.h"
#include "platform/windows/object_window_events.h"
#include "platform/windows/window_events.h"
#include "script/global_properties.h"
#include "script/global_settings.h"
#include "support/seam_override.h"
#include "support/script_harness.h"

namespace {

// The platform side: windows are records numbered from 100.
class FakePlatform : public KyStackWindowPlatform {
 public:
  // The records belong to this object and live until the fixture ends, even when a stack's window
  // is destroyed in between. The size of m_records therefore tells how many windows were ever
  // created, and no handle is used twice.
  ~FakePlatform() override {
    for (KyWindowRecord *t_record : m_records) delete t_record;
  }
  void getwindowstyle(KyStack &, uint32_t &r_style, uint32_t &r_extended) override { r_style = r_extended = 0; }
  bool createwindow(KyStack &p_stack) override {
    // The handle is taken from the count before the record is added, so the first window gets 100
    // and the second 101. Giving the record to the stack is what makes haswindow answer true.
    KyWindowRecord *t_record = new KyWindowRecord{kKyWindowKindWindow, static_cast<KyNativeWindow>(100 + m_records.size())};
    m_records.push_back(t_record);
    p_stack.setwindow(t_record);
    m_log += "create;";
    return true;
  }
  bool showwindow(KyStack &, bool) override {
    m_log += "show;";
    return true;
  }
  // Until a test sets m_moved, the window appears to be exactly where the stack believes it is, so
  // no move or resize is noticed. Setting m_moved and m_window_rect plays a user dragging the
  // window.
  KyRectangle getwindowrect(KyStack &p_stack) override { return m_moved ? m_window_rect : p_stack.getrect(); }
  // Keeps the requested rectangle for inspection but answers with the stack's present one, so this
  // fake does not adjust a size or position by itself.
  KyRectangle setwindowrect(KyStack &p_stack, const KyRectangle &p_rect) override {
    m_last_rect = p_rect;
    return p_stack.getrect();
  }
  void setwindowexstyle(KyStack &) override {}
  void enablewindow(KyStack &, bool) override {}
  void setwindowowner(KyStack &) override {}
  void setwindowopacity(KyStack &, uint8_t) override {}
  void registerdroptarget(KyStack &) override {}
  void destroywindowparts(KyStack &) override {}
  void freewindowshape(KyStack &) override {}
  void updatewindowregion(KyStack &, const KyGfxRegion *) override {}
  void updatewindowwith(KyStack &, const KyGfxRegion *, KyStackRenderCallback, void *) override {}

  std::vector<KyWindowRecord *> m_records;
  std::string m_log;
  KyRectangle m_last_rect{};
  bool m_moved = false;
  KyRectangle m_window_rect{};
};

// One display of 1024 by 768 whose work area leaves 20 pixels at the top.
class FakeScreen : public KyScreen {
 public:
  bool fetchdisplays(bool, KyDisplayInfo *&r_displays, uint32_t &r_count) override {
    void *t_block = nullptr;
    if (!KyMemoryAllocate(sizeof(KyDisplayInfo), t_block)) return false;
    r_displays = static_cast<KyDisplayInfo *>(t_block);
    // The block comes from a raw allocation, so the entry is assigned as a whole before anyone
    // reads it. The work area runs from y = 20 to 20 + 748 = 768, the bottom of the display.
    r_displays[0] = KyDisplayInfo{0, KyRectangle{0, 0, 1024, 768}, KyRectangle{0, 20, 1024, 748}, 1.0f};
    r_count = 1;
    return true;
  }
  uint16_t getwidth() override { return 1024; }
  uint16_t getheight() override { return 768; }
  KyNativeWindow getnativewindow(KyWindow p_window) override {
    // The windowless marker is not a real record, so it is sorted out along with null before the
    // handle is read.
    return p_window != nullptr && p_window != kKyWindowlessWindow ? p_window->handle : 0;
  }
  // Closing is logged as hiding, apart from the destroying below. The record stays alive in both
  // cases, because FakePlatform frees it at the end.
  void closewindow(KyWindow) override { m_log += "hide;"; }
  void destroywindow(KyWindow p_window) override {
    m_log += "destroy;";
    (void)p_window;
  }
  void raisewindow(KyWindow) override { m_log += "raise;"; }
  void setwindowtitle(KyWindow, const char *p_title) override { m_titles.push_back(p_title); }
  // The window's place as the platform reports it.
  bool getwindowgeometry(KyWindow, KyRectangle &r_rect) override {
    // Answers false until a test has moved the window, so callers see a screen that has no
    // geometry to report. Both fakes then give the same rectangle, since this one reads the
    // platform's.
    if (m_platform == nullptr || !m_platform->m_moved) return false;
    r_rect = m_platform->m_window_rect;
    return true;
  }
  // The pointer is fixed at 300,200, a point clearly apart from the anchor rectangles in the
  // placement tests. A window placed at 300,200 must therefore have followed the mouse.
  void querymouse(int16_t &r_x, int16_t &r_y) override {
    r_x = 300;
    r_y = 200;
  }

  std::string m_log;
  std::vector<std::string> m_titles;
  // A borrowed pointer that SetUp sets to the fixture's platform; nothing is freed through it.
  FakePlatform *m_platform = nullptr;
};

// A handler of p_message that appends "who:message" (and the parameters
// when asked) to the global gLog, then runs p_tail.
std::string Logger(const std::string &p_who, const std::string &p_message, bool p_params = false,
                   const std::string &p_tail = "") {
  // With parameters: the first two, joined by a comma.
  std::string t_put = p_params ? "put \"" + p_who + ":" + p_message + "(\" & p1 into t\n" +
                                     "if p2 is not empty then put comma & p2 after t\n" +
                                     "put t & \") \" after gLog\n"
                               : "put \"" + p_who + ":" + p_message + " \" after gLog\n";
  // The logging line stands before p_tail, so a message is recorded even if the tail passes it on
  // or closes the stack. Logger("c", "openCard") appends "c:openCard " and, with parameters, a
  // mouseDown of button 1 appends "c:mouseDown(1) ". The trailing blank separates the entries.
  return "on " + p_message + (p_params ? " p1,p2" : "") + "\nglobal gLog\n" + t_put + p_tail + "\nend " +
         p_message + "\n";
}

// Fixture for stacks opened through the real openrect, with fakes in place of platform and screen.
// Scripts write to the global gLog, the fakes to their own m_log strings, so messages and window
// calls are checked separately.
class StackWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The scripts can use the built-in statements once these are registered. The dispatcher must
    // exist before newstack, which makes it the parent of the new stack, and the stack lists must
    // exist before a stack is opened.
    KyBuiltinsRegister();
    m_screen.m_platform = &m_platform;
    Kyscreen = &m_screen;
    Kydispatcher = new KyDispatcher();
    KyStackListsInitialize();
    Kyrecentcards = new KyCardList();
    // Logger handlers append to gLog, so it has to start as an empty string.
    m_harness.setglobal("gLog", "");
    m_stack = newstack("Main");
    Kydefaultstack = m_stack;
  }

  // The dispatcher goes first, while the stack lists and the recent cards still exist. The globals
  // are then cleared because they would otherwise point at objects of the finished test, and a
  // lock left by a failed test is undone.
  void TearDown() override {
    delete Kydispatcher;
    Kydispatcher = nullptr;
    KyStackListsFinalize();
    delete Kyrecentcards;
    Kyrecentcards = nullptr;
    Kydefaultstack = Kyhomestack = nullptr;
    Kymousestack = nullptr;
    Kyscreen = nullptr;
    Kyerrorobject = nullptr;
    Kytarget = nullptr;
    KyRedrawForceUnlockScreen();
  }

  // Links the stack both ways: the dispatcher becomes its parent and also lists it. A test that
  // deletes such a stack has to call removestack first.
  KyStack *newstack(const char *p_name) {
    KyStack *t_stack = new KyStack();
    t_stack->setname(p_name);
    t_stack->setparent(Kydispatcher);
    Kydispatcher->appendstack(t_stack);
    return t_stack;
  }

  // The id comes from the stack, so the cards of one stack get theirs from one source. The card is
  // attached before its script is set, and with an empty script setscript is not called at all.
  KyCard *addcard(KyStack *p_stack, const std::string &p_script = "") {
    KyCard *t_card = new KyCard();
    t_card->setidfield(p_stack->newid());
    p_stack->appendcard(t_card);
    if (!p_script.empty()) t_card->setscript(p_script.c_str());
    return t_card;
  }

  std::string log() const { return m_harness.global("gLog"); }

  KyScriptHarness m_harness;
  FakePlatform m_platform;
  // Declared after m_platform on purpose: members are built in order of declaration and destroyed
  // in reverse, so the override starts with a finished platform and ends before the platform does.
  KySeamOverride<KyStackWindowPlatform> m_use_platform{m_platform};
  FakeScreen m_screen;
  KyStack *m_stack = nullptr;
};

// ---------------------------------------------------------------------------
// Opening and closing

TEST_F(StackWindowTest, OpeningAndClosingSendTheirMessagesInOrderAroundTheWindow) {
  // All six handlers sit in the card, so the log also shows that messages about the stack are sent
  // to its current card.
  std::string t_script = Logger("c", "preOpenStack") + Logger("c", "preOpenCard") + Logger("c", "openStack") +
                         Logger("c", "openCard") + Logger("c", "closeCard") + Logger("c", "closeStack");
  addcard(m_stack, t_script);
  m_stack->setrect(KyRectangle{40, 60, 300, 200});

  ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
  EXPECT_EQ(log(), "c:preOpenStack c:preOpenCard c:openStack c:openCard ");
  // The stack was opened with kKyStackModeCurrent and had no mode of its own yet, so it ends up as
  // a top-level window.
  EXPECT_EQ(m_stack->getmode(), kKyStackModeToplevel);
  EXPECT_EQ(m_platform.m_log, "create;show;");
  EXPECT_TRUE(Kystacks->contains(m_stack));
  // Opening locks the screen while it works. This check and the one after close show that the
  // locks were paired again.
  EXPECT_FALSE(KyRedrawIsScreenLocked());
  ASSERT_FALSE(m_screen.m_titles.empty());
  // This build's dispatcher allows no editing: the plain name.
  EXPECT_EQ(m_screen.m_titles.back(), "Main");

  m_harness.setglobal("gLog", "");
  m_stack->close();
  // The card closes before its stack, the reverse of the opening order, in which the stack's
  // message comes first.
  EXPECT_EQ(log(), "c:closeCard c:closeStack ");
  EXPECT_EQ(m_stack->getmode(), kKyStackModeClosed);
  EXPECT_EQ(m_screen.m_log, "hide;");
  EXPECT_FALSE(Kystacks->contains(m_stack));
  EXPECT_FALSE(KyRedrawIsScreenLocked());
}

TEST_F(StackWindowTest, OpeningAnOpenStackInItsModeOnlyRaisesIt) {
  addcard(m_stack, Logger("c", "openStack"));
  ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
  m_harness.setglobal("gLog", "");
  m_screen.m_log.clear();
  ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
  EXPECT_EQ(log(), "");
  EXPECT_EQ(m_screen.m_log, "raise;");
  // Still one record, so the second call used the window that was already there.
  EXPECT_EQ(m_platform.m_records.size(), 1u);
}

TEST_F(StackWindowTest, OpeningInAnotherModeClosesAndMakesTheWindowAgain) {
  addcard(m_stack, Logger("c", "closeStack") + Logger("c", "openStack"));
  ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
  m_harness.setglobal("gLog", "");
  ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModePalette, nullptr, 0, 0));
  // The close runs with messages locked; the new open sends its own.
  EXPECT_EQ(log(), "c:openStack ");
  EXPECT_EQ(m_stack->getmode(), kKyStackModePalette);
  // A window is not converted from one mode to another: the palette gets a second record and the
  // stack is opened on it.
  EXPECT_EQ(m_platform.m_records.size(), 2u);
}

TEST_F(StackWindowTest, AFailingPreOpenHandlerAnswersFalseAndShowsTheWindow) {
  addcard(m_stack, "on preOpenCard\n  put 1 / 0 into x\nend preOpenCard\n" + Logger("c", "openCard"));
  // The division by zero stops the sequence, so openCard is not sent and the log stays empty. The
  // window is shown all the same, and the failing path must clear the opening state and release
  // its screen lock like the successful one.
  EXPECT_FALSE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
  EXPECT_EQ(log(), "");
  EXPECT_NE(m_platform.m_log.find("show;"), std::string::npos);
  EXPECT_FALSE(m_stack->getstate(kKyStackStateOpening));
  EXPECT_FALSE(KyRedrawIsScreenLocked());
}

TEST_F(StackWindowTest, ClosingTwiceFromACloseStackHandlerLeavesTheScreenUnlocked) {
  addcard(m_stack, "on closeStack\n  close this stack\nend closeStack\n");
  ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
  m_stack->close();
  EXPECT_FALSE(KyRedrawIsScreenLocked());
  // The handler closes the stack while it is already closing. The inner close must not leave a
  // lock of its own or release the outer one's, and an exact count of 0 shows that every lock was
  // matched.
  EXPECT_EQ(KyRedrawGetLockCount(), 0);
  EXPECT_FALSE(m_stack->isopen());
}

TEST_F(StackWindowTest, DestroyWindowDecidesWhetherClosingDestroysOrHides) {
  KyStack *t_other = newstack("Other");
  addcard(m_stack);
  addcard(t_other);
  t_other->setflag(true, kKyStackFlagDestroyWindow);
  ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
  ASSERT_TRUE(t_other->openrect(t_other->getrect(), kKyStackModeCurrent, nullptr, 0, 0));

  m_stack->close();
  EXPECT_EQ(m_screen.m_log, "hide;");
  // A hidden window is kept with its stack and can be shown again. With the destroy flag the
  // hiding comes first, then the destroying, and the stack gives up its window.
  EXPECT_TRUE(m_stack->haswindow());
  m_screen.m_log.clear();
  t_other->close();
  EXPECT_EQ(m_screen.m_log, "hide;destroy;");
  EXPECT_FALSE(t_other->haswindow());
}

TEST_F(StackWindowTest, TheTitleCountsTheCardsOfAnEditableOrLockedStack) {
  class EditingDispatcher : public KyDispatcher {
   public:
    bool allowsediting(bool) override { return true; }
  };
  // The replacement dispatcher allows editing, which the title depends on. The stack is made again
  // because the first one was registered with the dispatcher deleted here.
  delete Kydispatcher;
  Kydispatcher = new EditingDispatcher();
  m_stack = newstack("Main");
  addcard(m_stack);
  KyCard *t_second = addcard(m_stack);
  addcard(m_stack);
  m_stack->setcurrentcardonly(t_second);
  ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeToplevel, nullptr, 0, 0));
  // The number is the position of the current card, the second of three, and the star marks a
  // window that can be edited. A stack that can't be modified opens in the locked mode, where the
  // number stays and the star goes.
  EXPECT_EQ(m_screen.m_titles.back(), "Main (2) *");
  m_stack->close();
  m_stack->setflag(true, kKyStackFlagCantModify);
  ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeToplevel, nullptr, 0, 0));
  EXPECT_EQ(m_stack->getmode(), kKyStackModeToplevelLocked);
  EXPECT_EQ(m_screen.m_titles.back(), "Main (2)");
  m_stack->close();
  ASSERT_TRUE(m_stack->settitle("Installer"));
  ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeToplevel, nullptr, 0, 0));
  // A title that has been set replaces the whole text, so neither card number nor star is added.
  EXPECT_EQ(m_screen.m_titles.back(), "Installer");
}

// Where each mode puts a 200 x 100 window opened at R = (400, 300, 100, 20)
// on a display whose work area is (0, 20, 1024, 748).
TEST_F(StackWindowTest, EachModePlacesItsWindowRelativeToTheRectangle) {
  struct Case {
    uint32_t mode;
    KyRectangle anchor;
    uint16_t height;
    KyRectangle expected;
  };
  // Modal modes centre on the anchor: 400 + (100 - 200) / 2 = 350 and 300 + (20 - 100) / 2 = 260.
  // A pulldown starts at the anchor's bottom, 300 + 20 = 320. At y = 700 it would end at 820,
  // below the 768 limit, so it opens at 700 - 100 = 600. A cascade overlaps the anchor's top right
  // corner by 4 pixels. A popup takes the mouse position.
  const Case t_cases[] = {
      {kKyStackModeModeless, {400, 300, 100, 20}, 100, {10, 30, 200, 100}},
      {kKyStackModeModal, {400, 300, 100, 20}, 100, {350, 260, 200, 100}},
      {kKyStackModeModalPlaced, {400, 300, 100, 20}, 100, {350, 260, 200, 100}},
      {kKyStackModePulldown, {400, 300, 100, 20}, 100, {400, 320, 200, 100}},
      // Near the bottom a pulldown opens above its button.
      {kKyStackModePulldown, {400, 700, 100, 20}, 100, {400, 600, 200, 100}},
      {kKyStackModeComboBox, {400, 300, 100, 20}, 100, {400, 320, 200, 100}},
      {kKyStackModePopup, {400, 300, 100, 20}, 100, {300, 200, 200, 100}},
      {kKyStackModeCascade, {400, 300, 100, 20}, 100, {496, 296, 200, 100}},
      // Taller than the work area: its height less 16, from its top plus 8.
      {kKyStackModePopup, {400, 300, 100, 20}, 900, {300, 28, 200, 732}},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(testing::Message() << "mode " << t_case.mode << " at y " << t_case.anchor.y);
    KyStack *t_stack = newstack("Placed");
    // Closed once placed, so modal modes do not wait for events.
    addcard(t_stack, "on openStack\n  close this stack\nend openStack\n");
    // The stack's own position of 10,30 differs from the anchor, so the table shows which modes
    // use it: the modeless one stays there, the others move.
    t_stack->setrect(KyRectangle{10, 30, 200, t_case.height});
    ASSERT_TRUE(t_stack->openrect(t_case.anchor, t_case.mode, nullptr, 0, 0));
    // Read after the script has closed the stack again, since the stack keeps its rectangle once
    // closed.
    KyRectangle t_rect = t_stack->getrect();
    EXPECT_EQ(t_rect.x, t_case.expected.x);
    EXPECT_EQ(t_rect.y, t_case.expected.y);
    EXPECT_EQ(t_rect.width, t_case.expected.width);
    EXPECT_EQ(t_rect.height, t_case.expected.height);
    t_stack->close();
    // Taken from the dispatcher before the delete, so the dispatcher does not hold a pointer to a
    // stack that is gone.
    Kydispatcher->removestack(t_stack);
    delete t_stack;
  }
}

TEST_F(StackWindowTest, DrawersOpenAtTheEdgeOfTheirOwner) {
  addcard(m_stack);
  m_stack->setrect(KyRectangle{100, 100, 300, 200});
  ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
  struct Case {
    int32_t edge;
    KyRectangle expected;
  };
  // A 120 x 260 drawer: beside the owner it keeps at most the owner's
  // height, above or below at most its width.
  const Case t_cases[] = {
      {5, {418, 100, 120, 200}},
      {6, {-38, 100, 120, 200}},
      {7, {190, -185, 120, 260}},
      {8, {190, 325, 120, 260}},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(testing::Message() << "edge " << t_case.edge);
    KyStack *t_drawer = newstack("Drawer");
    addcard(t_drawer);
    t_drawer->setrect(KyRectangle{0, 0, 120, 260});
    ASSERT_TRUE(t_drawer->openrect(m_stack->getrect(), kKyStackModeDrawer, m_stack, t_case.edge, 3));
    KyRectangle t_rect = t_drawer->getrect();
    EXPECT_EQ(t_rect.x, t_case.expected.x);
    EXPECT_EQ(t_rect.y, t_case.expected.y);
    EXPECT_EQ(t_rect.width, t_case.expected.width);
    EXPECT_EQ(t_rect.height, t_case.expected.height);
    EXPECT_EQ(t_drawer->getowner(), m_stack);
    t_drawer->close();
    Kydispatcher->removestack(t_drawer);
    delete t_drawer;
  }
}

TEST_F(StackWindowTest, AModalStackRunsTheLoopUntilAScriptClosesIt) {
  addcard(m_stack);
  KyStack *t_dialog = newstack("Dialog");
  // The finish message is sent with a delay of 0 seconds, so it waits in the queue until an event
  // loop delivers it. The only loop here is the one inside openrect. If that loop did not run
  // pending messages, the dialog would stay open and the call would not return.
  addcard(t_dialog, Logger("d", "openCard", false, "send \"finish\" to me in 0 seconds") +
                        Logger("d", "finish", false, "close this stack") + Logger("d", "closeStack"));
  ASSERT_TRUE(t_dialog->openrect(m_stack->getrect(), kKyStackModeModal, nullptr, 0, 0));
  // openrect came back only once the dialog was closed from its script.
  EXPECT_EQ(log(), "d:openCard d:finish d:closeStack ");
  EXPECT_FALSE(t_dialog->isopen());
  EXPECT_EQ(t_dialog->getmode(), kKyStackModeClosed);
  EXPECT_FALSE(KyRedrawIsScreenLocked());
}

TEST_F(StackWindowTest, WithoutAWindowPlatformTheInstallerPathOpensWindowless) {
  // The restore object puts Kynoui back when the test ends, also if an ASSERT leaves it early.
  KyScopedRestore<bool> t_noui(Kynoui, true);
  addcard(m_stack, Logger("c", "openStack"));
  // The stack is opened as modal, yet no script closes it. The call has to come back without
  // waiting, because no window exists through which anyone could close it.
  ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeModal, nullptr, 0, 0));
  EXPECT_EQ(log(), "c:openStack ");
  EXPECT_FALSE(m_stack->haswindow());
}

TEST_F(StackWindowTest, AWindowMovedByTheUserSendsMoveStackAndResizeStack) {
  addcard(m_stack, Logger("c", "moveStack", true) + Logger("c", "resizeStack", true));
  m_stack->setrect(KyRectangle{40, 60, 300, 200});
  ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
  // Switched on after the opening, so the window first appears where the stack asked for it. The
  // new rectangle differs in position and in size, which is why both messages are expected, with
  // the resize first.
  m_platform.m_moved = true;
  m_platform.m_window_rect = KyRectangle{50, 70, 320, 210};
  Kydispatcher->windowmoved(m_stack->getwindow());
  EXPECT_EQ(log(), "c:resizeStack(320,210) c:moveStack(50,70) ");
  EXPECT_TRUE(m_stack->getstate(kKyStackStatePositioned));
  EXPECT_EQ(m_stack->getrect().width, 320);
}

// ---------------------------------------------------------------------------
// Window events

class WindowEventsTest : public StackWindowTest {
 protected:
  // Opens the stack for real and keeps its window, since the events in these tests are handed to
  // the dispatcher by window and it has to find the stack from that.
  void SetUp() override {
    StackWindowTest::SetUp();
    m_card = addcard(m_stack);
    m_stack->setrect(KyRectangle{0, 0, 300, 200});
    ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
    m_window = m_stack->getwindow();
    ASSERT_NE(m_window, nullptr);
  }
  KyCard *m_card = nullptr;
  KyWindow m_window = nullptr;
};

TEST_F(WindowEventsTest, ACloseRequestClosesTheStackUnlessAHandlerKeepsIt) {
  m_card->setscript(Logger("c", "closeStackRequest").c_str());
  Kydispatcher->windowclose(m_window);
  EXPECT_EQ(log(), "c:closeStackRequest ");
  // Handling the request without passing it keeps the stack open. The second script logs the same
  // message but passes it, and then the default action closes the stack.
  EXPECT_TRUE(m_stack->isopen());

  m_card->setscript(Logger("c", "closeStackRequest", false, "pass closeStackRequest").c_str());
  Kydispatcher->windowclose(m_window);
  EXPECT_FALSE(m_stack->isopen());
}

TEST_F(WindowEventsTest, ABlockedStackIgnoresItsCloseRequest) {
  m_card->setscript(Logger("c", "closeStackRequest").c_str());
  m_stack->setflag2(true, kKyStackFlag2Blocked);
  Kydispatcher->windowclose(m_window);
  // The log is empty too: a blocked stack is skipped before any message is sent, so a handler gets
  // no chance to decide.
  EXPECT_EQ(log(), "");
  EXPECT_TRUE(m_stack->isopen());
}

TEST_F(WindowEventsTest, KeysReachTheCardAsTheirMessagesInOrder) {
  m_card->setscript((Logger("c", "keyDown", true, "pass keyDown") +
                     Logger("c", "arrowKey", true) + Logger("c", "returnKey") + Logger("c", "tabKey") +
                     Logger("c", "rawKeyUp", true, "pass rawKeyUp") + Logger("c", "keyUp", true) +
                     "on rawKeyDown k\nglobal gLog\nput \"c:rawKeyDown(\" & k & \") \" after gLog\npass rawKeyDown\n"
                     "end rawKeyDown\n")
                        .c_str());
  // The answer tells whether a handler took the key. For the letter the two key-down handlers pass
  // their message on, so it is false. The arrow, return and tab handlers do not pass, so those
  // calls give true.
  EXPECT_FALSE(Kydispatcher->windowkeydown(m_window, "a", 'a'));
  Kydispatcher->windowkeyup(m_window, "a", 'a');
  EXPECT_TRUE(Kydispatcher->windowkeydown(m_window, "", 0xFF51));
  EXPECT_TRUE(Kydispatcher->windowkeydown(m_window, "\r", 0xFF0D));
  EXPECT_TRUE(Kydispatcher->windowkeydown(m_window, "\t", 0xFF09));
  // Raw messages carry the key number in decimal: 'a' is 97, 0xFF51 is 65361, 0xFF0D is 65293 and
  // 0xFF09 is 65289. The last three keys get a message of their own in place of keyDown.
  EXPECT_EQ(log(),
            "c:rawKeyDown(97) c:keyDown(a) c:rawKeyUp(97) c:keyUp(a) c:rawKeyDown(65361) c:arrowKey(left) "
            "c:rawKeyDown(65293) c:returnKey c:rawKeyDown(65289) c:tabKey ");
}

TEST_F(WindowEventsTest, ARawKeyDownHandlerThatTakesTheKeyEndsIt) {
  m_card->setscript((Logger("c", "rawKeyDown") + Logger("c", "keyDown")).c_str());
  // rawKeyDown is handled without being passed, so the key counts as taken and keyDown is not
  // sent.
  EXPECT_TRUE(Kydispatcher->windowkeydown(m_window, "a", 'a'));
  EXPECT_EQ(log(), "c:rawKeyDown ");
}

TEST_F(WindowEventsTest, AMouseDownWhileAMenuIsTrackedReachesOnlyThatObject) {
  class Tracker : public KyObject {
   public:
    // Records the button and claims the event, so the test can see that the press arrived here
    // once and with the right button.
    bool mousedown(uint16_t p_button) override {
      m_downs.push_back(p_button);
      return true;
    }
    std::vector<uint16_t> m_downs;
  } t_tracker;
  m_card->setscript(Logger("c", "mouseDown").c_str());
  // A value that an ordinary mouse down would overwrite. It is still 7 after the tracked press and
  // becomes the copy action after the untracked one, which shows that the tracked press leaves the
  // normal path before that reset.
  Kyallowabledragactions = 7;
  Kydispatcher->trackmenu(&t_tracker);
  Kydispatcher->windowmousedown(m_window, 1);
  // The dispatcher outlives the local tracker, so it has to let go of the pointer before this test
  // returns.
  Kydispatcher->untrackmenu();
  EXPECT_EQ(t_tracker.m_downs, std::vector<uint16_t>{1});
  EXPECT_EQ(log(), "");
  EXPECT_EQ(Kyallowabledragactions, 7u);

  Kybuttonstate = 1;
  Kydispatcher->windowmousedown(m_window, 1);
  Kybuttonstate = 0;
  EXPECT_EQ(log(), "c:mouseDown ");
  EXPECT_EQ(Kyallowabledragactions, static_cast<uint32_t>(kKyDragActionCopy));
}

TEST_F(WindowEventsTest, ClicksWithoutAControlGoToTheCardInOrder) {
  m_card->setscript((Logger("c", "mouseDown", true) + Logger("c", "mouseUp", true) + Logger("c", "mouseMove", true))
                        .c_str());
  Kydispatcher->windowmousemove(m_window, 10, 12);
  Kybuttonstate = 1;
  Kydispatcher->windowmousedown(m_window, 1);
  Kybuttonstate = 0;
  Kydispatcher->windowmouseup(m_window, 1);
  // The first two entries take 19 + 15 = 34 characters, and the cut at 40 leaves "c:mous" of the
  // third. That start fits both mouseUp and another mouseMove, so the order of the first two is
  // fixed here and mouseUp is looked for separately.
  EXPECT_EQ(log().substr(0, 40), "c:mouseMove(10,12) c:mouseDown(1) c:mous");
  EXPECT_NE(log().find("c:mouseUp(1)"), std::string::npos);
}

TEST_F(WindowEventsTest, ADragMoveToTheSamePointWithTheSameModifiersSendsNothing) {
  m_card->setscript(Logger("c", "dragMove", true).c_str());
  Kydispatcher->dragenter(m_window, nullptr);
  EXPECT_EQ(Kymousestack, m_stack);
  Kydispatcher->dragmove(m_window, 20, 30);
  // Repeats the point with unchanged modifiers, so the log keeps its single entry.
  Kydispatcher->dragmove(m_window, 20, 30);
  EXPECT_EQ(log(), "c:dragMove(20,30) ");
  Kydispatcher->dragleave(m_window);
  EXPECT_FALSE(Kydispatcher->isdragging());
  EXPECT_EQ(Kymousestack, nullptr);
}

TEST_F(WindowEventsTest, AWindowNoStackOwnsGetsNothing) {
  m_card->setscript((Logger("c", "mouseDown") + Logger("c", "closeStackRequest")).c_str());
  // The fake platform numbers its windows from 100, so no stack in this test has the handle 9999.
  // The events must be dropped without reaching the default stack or any other.
  KyWindowRecord t_stranger{kKyWindowKindWindow, 9999};
  Kydispatcher->windowmousedown(&t_stranger, 1);
  Kydispatcher->windowclose(&t_stranger);
  EXPECT_FALSE(Kydispatcher->windowkeydown(&t_stranger, "a", 'a'));
  EXPECT_EQ(log(), "");
}

// ---------------------------------------------------------------------------
// Card focus

class Focusable : public KyControl {
 public:
  // The flag decides whether tabbing stops at the control. Drawing is left empty because the focus
  // tests look at messages and not at pixels.
  explicit Focusable(bool p_takes) { setflag(p_takes, kKyObjectFlagTraversalOn); }
  uint32_t gettype() override { return kKyObjectTypeGraphic; }
  void draw(KyDrawContext *, const KyRectangle &, bool, bool) override {}
};

TEST_F(WindowEventsTest, TabMovesTheFocusInLayerOrderAndWraps) {
  std::vector<Focusable *> t_controls;
  for (const char *t_name : {"a", "b", "skip", "c"}) {
    Focusable *t_control = new Focusable(std::string(t_name) != "skip");
    t_control->setname(t_name);
    t_control->setidfield(m_stack->newid());
    t_control->setscript(Logger(t_name, "focusIn").c_str());
    m_stack->appendcontrol(t_control);
    m_card->newcontrol(t_control);
    t_controls.push_back(t_control);
  }
  // Four tabs over three focusable controls: the fourth wraps from c back to a, and the control
  // named skip receives nothing.
  for (int i = 0; i < 4; i++) Kydispatcher->windowkeydown(m_window, "\t", 0xFF09);
  EXPECT_EQ(log(), "a:focusIn b:focusIn c:focusIn a:focusIn ");

  m_harness.setglobal("gLog", "");
  {
    // The shift state lasts for this block, so it is back to its former value before anything else
    // runs. From a, the step backwards wraps to c.
    KyScopedRestore<uint32_t> t_shift(Kymodifierstate, kKyModifierStateShift);
    Kydispatcher->windowkeydown(m_window, "\t", 0xFF09);
  }
  EXPECT_EQ(log(), "c:focusIn ");
}

TEST_F(WindowEventsTest, ACardWithoutFocusableControlsTellsItselfOnlyGoingForward) {
  Focusable *t_control = new Focusable(false);
  t_control->setidfield(m_stack->newid());
  m_stack->appendcontrol(t_control);
  m_card->newcontrol(t_control);
  m_card->setscript(Logger("c", "focusIn").c_str());
  EXPECT_TRUE(m_card->focusnext());
  EXPECT_EQ(log(), "c:focusIn ");
  m_harness.setglobal("gLog", "");
  // Both directions answer true, but going back sends the card no focusIn. The return value alone
  // does not tell whether a message went out.
  EXPECT_TRUE(m_card->focusprev());
  EXPECT_EQ(log(), "");
}

}  // namespace

// ---------------------------------------------------------------------------
// The window sink, iconic windows, owners and cursors

namespace {

TEST_F(WindowEventsTest, TheEventSinkReachesTheStackThroughTheDispatcher) {
  m_card->setscript((Logger("c", "iconifyStack") + Logger("c", "uniconifyStack") + Logger("c", "closeStackRequest",
                                                                                          false, "pass closeStackRequest"))
                        .c_str());
  KyWindowEventSink *t_sink = KyObjectWindowEvents();
  t_sink->windowiconify(m_window, true);
  EXPECT_EQ(m_stack->getmode(), kKyStackModeIconic);
  // The stack is iconic already, so this repeat sends nothing and the log holds iconifyStack once.
  t_sink->windowiconify(m_window, true);
  t_sink->windowiconify(m_window, false);
  EXPECT_EQ(m_stack->getmode(), kKyStackModeToplevel);
  t_sink->windowclose(m_window);
  EXPECT_EQ(log(), "c:iconifyStack c:uniconifyStack c:closeStackRequest ");
  EXPECT_FALSE(m_stack->isopen());
}

TEST_F(WindowEventsTest, TakingOverAWindowMovesItAndItsModeToTheNewStack) {
  KyStack *t_other = newstack("Other");
  addcard(t_other);
  m_card->setscript(Logger("c", "closeStack").c_str());
  // The old owner is closed properly, with its closeStack message, and the same window then
  // belongs to the new stack. At any time the window has one owner.
  ASSERT_TRUE(t_other->takeoverwindow(m_stack));
  EXPECT_EQ(log(), "c:closeStack ");
  EXPECT_FALSE(m_stack->haswindow());
  EXPECT_TRUE(t_other->haswindow());
  EXPECT_EQ(m_stack->getmode(), kKyStackModeClosed);
  // A stack whose own window is open cannot take another's.
  KyStack *t_third = newstack("Third");
  addcard(t_third);
  ASSERT_TRUE(t_third->openrect(t_third->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
  EXPECT_FALSE(t_third->takeoverwindow(t_other));
}

TEST_F(WindowEventsTest, TheCursorFollowsTheToolAndTheFieldsThatAskForText) {
  // Sets the browse tool and puts the former one back at the end of the test, which also covers
  // the direct assignments to Kytool further down.
  KyScopedRestore<uint32_t> t_tool(Kytool, kKyToolBrowse);
  m_stack->resetcursor(true);
  EXPECT_EQ(m_stack->getcursorkind(), static_cast<uint32_t>(kKyStackCursorHand));
  m_stack->beginfieldcursor();
  EXPECT_EQ(m_stack->getcursorkind(), static_cast<uint32_t>(kKyStackCursorText));
  // A field's request for the text cursor has to be renewed. After two updates without a new
  // request the cursor falls back to the one for the tool.
  m_stack->updatecursor();
  m_stack->updatecursor();
  EXPECT_EQ(m_stack->getcursorkind(), static_cast<uint32_t>(kKyStackCursorHand));
  // Paint tools have cursors of their own in an editable window; outside
  // one they count as browse, while help stays.
  Kytool = 2;
  EXPECT_EQ(m_stack->cursorfortool(), static_cast<uint32_t>(kKyStackCursorBrush));
  // Changes just the recorded mode; the window is still the top-level one from SetUp. That is why
  // the mode is set back at the end, before the stack is torn down.
  m_stack->setmode(kKyStackModePalette);
  EXPECT_EQ(m_stack->cursorfortool(), static_cast<uint32_t>(kKyStackCursorHand));
  Kytool = kKyToolHelp;
  EXPECT_EQ(m_stack->cursorfortool(), static_cast<uint32_t>(kKyStackCursorHelp));
  m_stack->setmode(kKyStackModeToplevel);
}

TEST_F(WindowEventsTest, AClosedStackThatAsksToBeDestroyedIsQueuedForDeletion) {
  KyStack *t_other = newstack("Other");
  addcard(t_other);
  ASSERT_TRUE(t_other->openrect(t_other->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
  t_other->close();
  t_other->queuefordeletion();
  // Closed is not enough: without the destroy flag the call leaves the queue as it was.
  EXPECT_FALSE(Kystackstodelete->contains(t_other));
  t_other->setflag(true, kKyStackFlagDestroyStack);
  t_other->queuefordeletion();
  EXPECT_TRUE(Kystackstodelete->contains(t_other));
  // The first main stack is never queued.
  m_stack->setflag(true, kKyStackFlagDestroyStack);
  m_stack->close();
  m_stack->queuefordeletion();
  EXPECT_FALSE(Kystackstodelete->contains(m_stack));
  // The test takes the stack off the queue itself, so the global list keeps no entry for it when
  // TearDown deletes the dispatcher.
  Kystackstodelete->remove(t_other);
}

}  // namespace

namespace {

// Left in a palette goes to the previous card; in a popup menu it does
// nothing.
TEST_F(StackWindowTest, ArrowKeysMoveThroughTheCardsOutsideMenus) {
  KyCard *t_first = addcard(m_stack);
  KyCard *t_second = addcard(m_stack);
  addcard(m_stack);
  struct Case {
    uint32_t mode;
    uint32_t keysym;
    // Null stands for the third card, whose pointer the test does not keep. It is looked up below
    // as the card after t_second.
    KyCard *expected;
  };
  const Case t_cases[] = {
      {kKyStackModePalette, 0xFF51, t_first},
      {kKyStackModePalette, 0xFF53, nullptr},  // the third card
      {kKyStackModePopup, 0xFF51, t_second},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(testing::Message() << "mode " << t_case.mode << " key " << t_case.keysym);
    // Starting each case from the middle card leaves room to move both ways, so an unchanged card
    // in the popup case means the key was ignored and not that there was no neighbour.
    m_stack->setcurrentcardonly(t_second);
    ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), t_case.mode, nullptr, 0, 0));
    Kydispatcher->windowkeydown(m_stack->getwindow(), "", t_case.keysym);
    KyObject *t_expected = t_case.expected != nullptr ? t_case.expected : static_cast<KyObject *>(t_second->next());
    EXPECT_EQ(m_stack->getcurrentcard(), t_expected);
    // Closed before the next case, so that each mode is opened from the closed state and not by
    // switching an open window.
    m_stack->close();
  }
}

}  // namespace
