/*
 * Checks a screen without windows: its neutral answers, its display list, its colours and pointer
 * locations, and above all its wait loop. Most tests use ScreenFixture, whose clock moves only
 * when the wait sleeps. A queued message therefore arrives at an exact time in deliveries, while a
 * signal arrives in sends. RealClockWaitTest puts the program's own clock and sleep back under the
 * same records, for wakes, notifications and signals that come from other threads. The display
 * tests use a screen subclass that answers with lists the test can change between calls.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/eval_context.h"
#include "core/memory.h"
#include "core/notify.h"
#include "core/pending.h"
#include "core/printer.h"
#include "core/screen.h"
#include "core/screen_services.h"
#include "core/screen_fixture.h"
#include "core/redraw.h"
#include "core/scoped_restore.h"
#include "core/variable.h"
#include "support/seam_override.h"

namespace {

using ScreenTest = ScreenFixture;

TEST_F(ScreenTest, BeepSoundKeepsOnlyTheKnownNames) {
  EXPECT_STREQ(screen->getbeepsound(), "system");
  struct Case {
    const char *name;
    bool accepted;
    // The value expected after the row. The rows run in order on one screen, so a refused name
    // must leave what an earlier row set: "chime" still reads back as "internal". Accepted names
    // match in any letter case and are kept in lower case, but a trailing space is refused.
    const char *after;
  } const t_cases[] = {
      {"INTERNAL", true, "internal"}, {"chime", false, "internal"}, {nullptr, false, "internal"},
      {"System", true, "system"},     {"", false, "system"},        {"internal ", false, "system"},
  };
  for (const Case &t_case : t_cases) {
    EXPECT_EQ(screen->setbeepsound(t_case.name), t_case.accepted) << (t_case.name ? t_case.name : "(null)");
    EXPECT_STREQ(screen->getbeepsound(), t_case.after);
  }
}

TEST_F(ScreenTest, WindowlessAnswersAreNeutral) {
  // Filled with sevens so that a zero proves the call wrote the rectangle.
  KyRectangle t_rect{7, 7, 7, 7};
  EXPECT_TRUE(screen->getwindowgeometry(nullptr, t_rect));
  EXPECT_EQ(t_rect.x, 0);
  EXPECT_EQ(t_rect.width, 32);
  EXPECT_EQ(t_rect.height, 32);

  KyWindow t_window = nullptr;
  EXPECT_TRUE(screen->createwindowrecord(42, t_window));
  EXPECT_EQ(t_window, kKyWindowlessWindow);
  EXPECT_EQ(screen->getnativewindow(t_window), 1u);
  EXPECT_EQ(screen->getrootwindow(), kKyWindowlessWindow);

  for (KyScreenFeature t_feature :
       {kKyScreenFeatureFileDialogs, kKyScreenFeatureColorDialog, kKyScreenFeaturePrintDialogs})
    EXPECT_FALSE(screen->hasfeature(t_feature));

  int16_t t_x = 3, t_y = 4;
  // The mouse position is left as the caller had it, whereas the button query below does write its
  // flag, turning true into false.
  screen->querymouse(t_x, t_y);
  EXPECT_EQ(t_x, 3);
  EXPECT_EQ(t_y, 4);
  bool t_flag = true;
  EXPECT_FALSE(screen->querymousebutton(1, t_flag));
  EXPECT_FALSE(t_flag);

  char *t_face = screen->getfontforcharset(128, "Arial");
  ASSERT_NE(t_face, nullptr);
  EXPECT_STREQ(t_face, "Arial");
  // The face name comes back as memory the caller must free.
  KyMemoryFree(t_face);

  KyEvalContext t_value;
  // Old text is put in first, to show that getvendor empties the value and does not merely leave
  // it alone.
  t_value.copycstring("left over");
  screen->getvendor(t_value);
  EXPECT_TRUE(t_value.isempty());

  // A non-null pointer that is never followed. It shows that a list of no displays also sets the
  // pointer to null.
  const KyDisplayInfo *t_displays = reinterpret_cast<const KyDisplayInfo *>(1);
  EXPECT_EQ(screen->getdisplays(t_displays, false), 0u);
  EXPECT_EQ(t_displays, nullptr);
  EXPECT_EQ(screen->getnearestdisplay(KyRectangle{0, 0, 10, 10}), nullptr);
  EXPECT_EQ(screen->getmaxpixelscale(), 1.0f);
}

TEST_F(ScreenTest, NullPrinterCannotPrint) {
  // The caller owns the printer that createprinter returns.
  std::unique_ptr<KyPrinter> t_printer(screen->createprinter());
  ASSERT_NE(t_printer.get(), nullptr);
  t_printer->setdefaults();
  EXPECT_EQ(t_printer->getpagewidth(), 612);
  EXPECT_EQ(t_printer->getpageheight(), 792);
  int32_t t_left, t_top, t_right, t_bottom;
  t_printer->getmargins(t_left, t_top, t_right, t_bottom);
  EXPECT_EQ(t_left, 72);
  EXPECT_EQ(t_bottom, 72);
  EXPECT_EQ(t_printer->getcopies(), 1);

  EXPECT_STREQ(t_printer->getname(), "");
  // Any non-null pointer and non-zero length will do; both must be overwritten even though there
  // are no settings.
  const void *t_settings = &t_left;
  uint32_t t_length = 9;
  t_printer->fetchsettings(t_settings, t_length);
  EXPECT_EQ(t_settings, nullptr);
  EXPECT_EQ(t_length, 0u);
  EXPECT_FALSE(t_printer->resettoprinter("Office"));
  EXPECT_EQ(t_printer->printerdialog(false), 2u);
  EXPECT_EQ(t_printer->pagesetupdialog(false), 2u);
  KyPrinterDevice *t_device = nullptr;
  EXPECT_EQ(t_printer->startprinting("Doc", t_device), 3u);
  EXPECT_EQ(t_device, nullptr);
}

// A screen with displays the test lays out.
class DisplayScreen : public KyScreen {
 public:
  std::vector<KyDisplayInfo> displays;
  // What fetchdisplays answers with when the effective flag is set. Tests give the two lists
  // different contents to see which was asked for.
  std::vector<KyDisplayInfo> effective_displays;
  int fetches = 0;

  bool fetchdisplays(bool p_effective, KyDisplayInfo *&r_displays, uint32_t &r_count) override {
    fetches++;
    const std::vector<KyDisplayInfo> &t_list = p_effective ? effective_displays : displays;
    // With no displays the outputs are left untouched and false is the whole answer.
    if (t_list.empty()) return false;
    KyDisplayInfo *t_copy;
    if (!KyMemoryNewArray(t_list.size(), t_copy)) return false;
    // The screen gets an array of its own. The test goes on changing its vectors, and a change
    // could not be noticed if the screen's list were the same memory.
    memcpy(t_copy, t_list.data(), t_list.size() * sizeof(KyDisplayInfo));
    r_displays = t_copy;
    r_count = static_cast<uint32_t>(t_list.size());
    return true;
  }
};

KyDisplayInfo Display(uint32_t p_index, int16_t p_x, int16_t p_y, uint16_t p_width, uint16_t p_height,
                      float p_scale) {
  KyDisplayInfo t_info;
  // Clears the fields that are not set below, so that two displays built alike do not differ in
  // leftover bytes.
  memset(&t_info, 0, sizeof(t_info));
  t_info.index = p_index;
  t_info.viewport = KyRectangle{p_x, p_y, p_width, p_height};
  // The work area is 40 shorter than the viewport. p_height must be at least 40, as the cast would
  // wrap: 30 would give 65526.
  t_info.workarea = KyRectangle{p_x, p_y, p_width, static_cast<uint16_t>(p_height - 40)};
  t_info.pixel_scale = p_scale;
  return t_info;
}

TEST(ScreenDisplays, NearestDisplayByOverlapThenByCentre) {
  DisplayScreen t_screen;
  // Two side by side, a third far below the second.
  t_screen.displays = {Display(0, 0, 0, 1000, 800, 1.0f), Display(1, 1000, 0, 1000, 800, 2.0f),
                       Display(2, 1000, 3000, 1000, 800, 1.5f)};
  struct Case {
    // The first row spans x 900 to 1100, so 100 by 100 lies on each side of the edge at 1000 and
    // the tie goes to the earlier display. At 850 the split is 150 to 50. The rectangle at 1400,
    // 2500 touches no display; its centre is about 900 from the third display's centre and about
    // 2100 from the second's.
    KyRectangle rect;
    uint32_t display;
  } const t_cases[] = {
      {{900, 100, 200, 100}, 0},   // equal overlap: the first
      {{850, 100, 200, 100}, 0},   // more on the first
      {{950, 100, 200, 100}, 1},   // more on the second
      {{-500, -500, 10, 10}, 0},   // off every display: nearest centre
      {{1400, 2500, 10, 10}, 2},   // below: nearer the third's centre
      {{3000, 300, 10, 10}, 1},
  };
  for (const Case &t_case : t_cases) {
    const KyDisplayInfo *t_display = t_screen.getnearestdisplay(t_case.rect);
    ASSERT_NE(t_display, nullptr);
    EXPECT_EQ(t_display->index, t_case.display) << t_case.rect.x << "," << t_case.rect.y;
  }
  // The largest of 1.0, 2.0 and 1.5, whichever display a window is on.
  EXPECT_EQ(t_screen.getmaxpixelscale(), 2.0f);
}

TEST(ScreenDisplays, CacheFollowsTheEffectiveFlagAndNoticesChanges) {
  DisplayScreen t_screen;
  t_screen.displays = {Display(0, 0, 0, 1000, 800, 1.0f)};
  t_screen.effective_displays = {Display(0, 0, 0, 1000, 760, 1.0f)};
  const KyDisplayInfo *t_list;
  ASSERT_EQ(t_screen.getdisplays(t_list, false), 1u);
  // The heights tell the lists apart: 800 is the plain one, 760 the effective one. Asking with the
  // other flag must not return the list cached a moment ago.
  EXPECT_EQ(t_list[0].viewport.height, 800);
  ASSERT_EQ(t_screen.getdisplays(t_list, true), 1u);
  EXPECT_EQ(t_list[0].viewport.height, 760);

  bool t_changed = true;
  // Compared with the effective list just fetched, nothing differs. The flag starts as true so
  // that the call has to write false.
  t_screen.getdisplayschanged(t_changed);
  EXPECT_FALSE(t_changed);
  t_screen.effective_displays.push_back(Display(1, 1000, 0, 800, 600, 1.0f));
  t_screen.getdisplayschanged(t_changed);
  EXPECT_TRUE(t_changed);
  // The number of displays and their rectangles stay the same here; only the scale differs from
  // the list before.
  t_screen.effective_displays[1].pixel_scale = 2.0f;
  t_screen.getdisplayschanged(t_changed);
  EXPECT_TRUE(t_changed);
  ASSERT_EQ(t_screen.getdisplays(t_list, true), 2u);
  EXPECT_EQ(t_list[1].pixel_scale, 2.0f);
  // A display that went away is gone from the answer at once.
  t_screen.effective_displays.pop_back();
  EXPECT_EQ(t_screen.getdisplays(t_list, true), 1u);
}

TEST_F(ScreenTest, WaitCallbacksRunFrontToBackAndMayRemoveThemselves) {
  struct State {
    KyScreen *screen;
    std::vector<std::string> *calls;
    // Filled in by addwaitcallback, so that the callback can name its own node when it removes
    // itself.
    KyWaitCallback *node;
    const char *label;
    bool remove_self;
  };
  std::vector<std::string> t_calls;
  State t_a{screen, &t_calls, nullptr, "a", false};
  State t_b{screen, &t_calls, nullptr, "b", true};
  State t_c{screen, &t_calls, nullptr, "c", false};
  // The lambda captures nothing, because only then does it convert to a plain function pointer.
  // All it needs comes through p_state.
  KyWaitCallbackFunction t_callback = [](void *p_state) {
    State *t_state = static_cast<State *>(p_state);
    t_state->calls->push_back(t_state->label);
    // Removes the node whose callback is running, so runcallbacks must be able to go on to the
    // next one afterwards.
    if (t_state->remove_self) t_state->screen->removewaitcallback(t_state->node);
  };
  for (State *t_state : {&t_a, &t_b, &t_c}) ASSERT_TRUE(screen->addwaitcallback(t_callback, t_state, t_state->node));
  screen->runcallbacks();
  screen->runcallbacks();
  // New callbacks go to the front, so the last one added runs first. The first pass gives c, b, a;
  // b has then taken itself out and the second gives c, a.
  EXPECT_EQ(t_calls, (std::vector<std::string>{"c", "b", "a", "c", "a"}));
  // An unknown node is ignored.
  KyWaitCallback t_stranger{nullptr, t_callback, &t_a};
  screen->removewaitcallback(&t_stranger);
  screen->removewaitcallback(t_a.node);
  t_calls.clear();
  screen->runcallbacks();
  EXPECT_EQ(t_calls, (std::vector<std::string>{"c"}));
}

TEST_F(ScreenTest, ColoursBetweenPixelAndComponents) {
  KyColor t_colour{0, 0x12FF, 0xAB00, 0x0080, 0};
  screen->alloccolor(t_colour);
  // The pixel takes the high byte of each 16-bit component: 0x12FF gives 12, 0xAB00 gives AB and
  // 0x0080 gives 00.
  EXPECT_EQ(t_colour.pixel, 0x12AB00u);
  t_colour.pixel = 0xFF8001;
  screen->querycolor(t_colour);
  // On the way back each byte is repeated in both halves, so 0x80 becomes 0x8080 and 0xFF reaches
  // the full 0xFFFF.
  EXPECT_EQ(t_colour.red, 0xFFFF);
  EXPECT_EQ(t_colour.green, 0x8080);
  EXPECT_EQ(t_colour.blue, 0x0101);
}

TEST_F(ScreenTest, MsgPutAppendsInModeTwoAndRefusesUnknownModes) {
  KyScopedRestore<KyVariable *> t_keep(Kymsgvariable, nullptr);
  KyEvalContext t_context;
  EXPECT_FALSE(KyMsgVariablePut(t_context, 1, KyStringSliceFromCString("x")));  // no variables yet
  ASSERT_TRUE(KyVariableCreate(Kymsgvariable));
  auto t_msg = [] {
    KyEvalContext t_value;
    Kymsgvariable->getvalue().fetch(t_value, false);
    KyStringSlice t_text = t_value.gettextorempty();
    return std::string(t_text.chars, t_text.length);
  };
  EXPECT_TRUE(KyMsgVariablePut(t_context, 1, KyStringSliceFromCString("one")));
  EXPECT_TRUE(KyMsgVariablePut(t_context, 2, KyStringSliceFromCString(" two")));
  EXPECT_EQ(t_msg(), "one two");
  // A refused mode must leave the text as it was, not clear it.
  for (uint32_t t_mode : {0u, 5u, 99u}) {
    EXPECT_FALSE(KyMsgVariablePut(t_context, t_mode, KyStringSliceFromCString("lost")));
    EXPECT_EQ(t_msg(), "one two");
  }
  // Mode 1 and the modes 3 and 4 replace the text; of the accepted modes only 2 appends.
  for (uint32_t t_mode : {1u, 3u, 4u}) {
    EXPECT_TRUE(KyMsgVariablePut(t_context, t_mode, KyStringSliceFromCString("new")));
    EXPECT_EQ(t_msg(), "new");
  }
  // t_keep restores only the pointer, so the test's variable has to be freed before the old
  // pointer comes back.
  KyVariableFree(Kymsgvariable);
}

TEST_F(ScreenTest, MouseAndClickLocationsAreKeptInStackCoordinates) {
  // The stack's content starts 100 right of and 20 below its window's.
  struct Offset : FixtureScreenServices {
    using FixtureScreenServices::FixtureScreenServices;
    KyPoint windowtostackloc(KyStack *, KyPoint p_point) override {
      return KyPoint{static_cast<int16_t>(p_point.x + 100), static_cast<int16_t>(p_point.y + 20)};
    }
    KyPoint stacktowindowloc(KyStack *, KyPoint p_point) override {
      return KyPoint{static_cast<int16_t>(p_point.x - 100), static_cast<int16_t>(p_point.y - 20)};
    }
  } t_offset(*this);
  // Lies over the fixture's own override until the end of the test.
  KySeamOverride<KyScreenServices> t_use(t_offset);
  TestObject t_stack_stand_in{"stack 1", {}, {}};
  KyStack *t_stack = reinterpret_cast<KyStack *>(&t_stack_stand_in);
  screen->setmouseloc(t_stack, KyPoint{5, 6});
  EXPECT_EQ(Kymousestack, t_stack);
  // The window point 5, 6 is stored as 5 + 100 and 6 + 20. Reading it through getmouseloc takes
  // the offset off again.
  EXPECT_EQ(Kymouseloc.x, 105);
  EXPECT_EQ(Kymouseloc.y, 26);
  KyStack *t_out;
  KyPoint t_point;
  screen->getmouseloc(t_out, t_point);
  EXPECT_EQ(t_out, t_stack);
  EXPECT_EQ(t_point.x, 5);
  EXPECT_EQ(t_point.y, 6);

  // Without a stack there is nothing to map by, so the point is stored as given.
  screen->setclickloc(nullptr, KyPoint{7, 8});
  screen->getclickloc(t_out, t_point);
  EXPECT_EQ(t_out, nullptr);
  EXPECT_EQ(Kyclickloc.x, 7);
  EXPECT_EQ(t_point.y, 8);
  EXPECT_EQ(Kymouseloc.x, 105);
  // The global still points at a local of this test and must be cleared before that local goes.
  Kymousestack = nullptr;
}

TEST(ScreenFixedProperties, ConstantAnswers) {
  struct Case {
    KyScreenFixedProperty property;
    const char *text;
    // Says whether the number or the text is the answer. The loop compares both in each row, so
    // the one not in use must still be written, as 0 or an empty string.
    bool is_number;
    double number;
    bool settable;
  } const t_cases[] = {
      {kKyScreenFixedPropertyColorMap, "fixed", false, 0, false},
      {kKyScreenFixedPropertyErrorMode, "", true, 0, true},
      {kKyScreenFixedPropertyOutputTextEncoding, "", true, 1, true},
      {kKyScreenFixedPropertyOutputLineEndings, "", true, 2, true},
      {kKyScreenFixedPropertySessionSavePath, "", false, 0, true},
      {kKyScreenFixedPropertySessionId, "", false, 0, true},
      {kKyScreenFixedPropertySessionLifetime, "", true, 0, true},
  };
  for (const Case &t_case : t_cases) {
    const char *t_text;
    double t_number;
    bool t_is_number;
    KyScreenGetFixedProperty(t_case.property, t_text, t_number, t_is_number);
    EXPECT_STREQ(t_text, t_case.text);
    EXPECT_EQ(t_is_number, t_case.is_number);
    EXPECT_EQ(t_number, t_case.number);
    EXPECT_EQ(KyScreenSetFixedProperty(t_case.property), t_case.settable);
  }
}

TEST_F(ScreenTest, UpdateIfNeededRedrawsOnlyWhenPending) {
  struct CountingStacks : KyRedrawServices {
    bool haseffects() override { return false; }
    void runeffects() override {}
    void dirtyallstacks() override {}
    bool updatestacks() override {
      passes++;
      return true;
    }
    int passes = 0;
  } t_stacks;
  KySeamOverride<KyRedrawServices> t_use(t_stacks);
  // Flushes whatever an earlier test left locked or dirty. That may itself cause a pass, which is
  // why the count is set to zero afterwards.
  KyRedrawForceUnlockScreen();
  KyRedrawUpdateScreen();
  t_stacks.passes = 0;
  KyScreenUpdateIfNeeded();
  EXPECT_EQ(t_stacks.passes, 0);
  KyRedrawLockScreen();
  KyRedrawScheduleUpdate();
  KyScreenUpdateIfNeeded();
  EXPECT_EQ(t_stacks.passes, 0) << "not while the screen is locked";
  KyRedrawUnlockScreen();
  KyScreenUpdateIfNeeded();
  // The update asked for under the lock was held back, not lost: one pass follows the unlock.
  EXPECT_EQ(t_stacks.passes, 1);
}

// The windowless wait on the test's clock.

TEST_F(ScreenTest, WaitWithNothingPendingSleepsToItsEnd) {
  double t_start = clock;
  // The second argument lets queued messages be delivered, the third ends the wait at the first
  // event. The answer is false unless the program is quitting.
  EXPECT_FALSE(screen->wait(5, true, true));
  EXPECT_DOUBLE_EQ(clock, t_start + 5);
  EXPECT_EQ(sleeps, (std::vector<double>{5}));
}

TEST_F(ScreenTest, WaitForAnyEventReturnsRightAfterTheDueMessage) {
  TestObject t_card{"card 1", {}, {}};
  double t_start = clock;
  // Due at 1001, while the wait could last until 1005.
  screen->queuemessage(AsObject(t_card), Name("ding"), t_start + 1, nullptr);
  EXPECT_FALSE(screen->wait(5, true, true));
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_DOUBLE_EQ(deliveries[0].time, t_start + 1);
  EXPECT_DOUBLE_EQ(clock, t_start + 1);
  // Slept to the message, then only polled after delivering it.
  EXPECT_EQ(sleeps, (std::vector<double>{1, 0}));
}

TEST_F(ScreenTest, WaitWithoutAnyEventDeliversAndRunsToItsEnd) {
  TestObject t_card{"card 1", {}, {}};
  double t_start = clock;
  screen->queuemessage(AsObject(t_card), Name("a"), t_start + 1, nullptr);
  screen->queuemessage(AsObject(t_card), Name("b"), t_start + 2, nullptr);
  // With the third argument false a delivery does not end the wait: the clock goes through 1001
  // and 1002, with a message at each, and stops at 1003.
  EXPECT_FALSE(screen->wait(3, true, false));
  ASSERT_EQ(deliveries.size(), 2u);
  EXPECT_DOUBLE_EQ(deliveries[1].time, t_start + 2);
  EXPECT_DOUBLE_EQ(clock, t_start + 3);
}

TEST_F(ScreenTest, NonDispatchingWaitLeavesScriptMessagesQueued) {
  TestObject t_card{"card 1", {}, {}};
  double t_start = clock;
  // Already due, yet a wait that does not dispatch neither delivers it nor counts it as an event,
  // so the full 2 seconds pass.
  screen->queuemessage(AsObject(t_card), Name("later"), t_start, nullptr);
  EXPECT_FALSE(screen->wait(2, false, true));
  EXPECT_TRUE(deliveries.empty());
  EXPECT_DOUBLE_EQ(clock, t_start + 2);
  EXPECT_EQ(screen->getmessagecount(), 1u);
}

TEST_F(ScreenTest, WaitRunsCallbacksEveryRoundAndStopsWhenQuitting) {
  static int s_rounds;
  // Static because the callback cannot capture, and reset here so that a repeated run starts from
  // zero.
  s_rounds = 0;
  KyWaitCallback *t_node;
  ASSERT_TRUE(screen->addwaitcallback([](void *) { s_rounds++; }, nullptr, t_node));
  TestObject t_card{"card 1", {}, {}};
  screen->queuemessage(AsObject(t_card), Name("a"), clock + 1, nullptr);
  EXPECT_FALSE(screen->wait(2, true, false));
  // The rounds fall at 0, 1 and 2 seconds after the start.
  EXPECT_EQ(s_rounds, 3);  // before the message, at it, and after it

  // Quitting makes the wait return true before any time passes. The fixture restores the flag
  // afterwards.
  Kyquit = 1;
  double t_start = clock;
  EXPECT_TRUE(screen->wait(10, true, false));
  EXPECT_DOUBLE_EQ(clock, t_start);
}

TEST_F(ScreenTest, NegativeWaitIsOneRound) {
  TestObject t_card{"card 1", {}, {}};
  // Due at exactly the present time, which already counts as due.
  screen->queuemessage(AsObject(t_card), Name("now"), clock, nullptr);
  double t_start = clock;
  EXPECT_FALSE(screen->wait(-3, true, false));
  EXPECT_EQ(deliveries.size(), 1u);
  // Not even a poll with a zero timeout is made.
  EXPECT_TRUE(sleeps.empty());
  EXPECT_DOUBLE_EQ(clock, t_start);
}

TEST_F(ScreenTest, SignalOfTheSecondKindReachesTheDefaultCardAtTheNextRound) {
  TestObject t_card{"card 1", {}, {}};
  default_card = AsObject(t_card);
  // Raising index 1 is reported to the card as "2", one more than the index.
  KySignalRaise(1);
  double t_start = clock;
  EXPECT_FALSE(screen->wait(5, true, true));
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].name, "signal");
  EXPECT_EQ(sends[0].parameter, "2");
  // It was the round's event: no sleeping on.
  EXPECT_DOUBLE_EQ(clock, t_start);
}

// The windowless wait on the real clock, sleeping in poll.

class RealClockWaitTest : public ScreenFixture {
 protected:
  // The program's clock and sleep, the fixture's records.
  struct RealClock : FixtureScreenServices {
    RealClock(ScreenFixture &p_fixture, KyScreenServices &p_program)
        : FixtureScreenServices(p_fixture), program(p_program) {}
    double gettime() override { return program.gettime(); }
    bool waitforsockets(double p_timeout, const int *p_descriptors, uint32_t p_count) override {
      // Goes straight to the program's sleep, so the fixture's sleeps list stays empty and its
      // clock stands still.
      return program.waitforsockets(p_timeout, p_descriptors, p_count);
    }
    // The services that were in place before the fixture's override, taken from what that override
    // saved.
    KyScreenServices &program;
  } m_real{*this, m_use_services.saved()};
  // Comes after m_real so that it is undone first, and after the fixture's own override, which it
  // covers.
  KySeamOverride<KyScreenServices> m_use_real{m_real};

  static double Seconds(std::chrono::steady_clock::time_point p_since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - p_since).count();
  }
};

TEST_F(RealClockWaitTest, TimesOutWithNothingDue) {
  auto t_start = std::chrono::steady_clock::now();
  EXPECT_FALSE(screen->wait(0.05, true, true));
  EXPECT_GE(Seconds(t_start), 0.05);
}

TEST_F(RealClockWaitTest, WakeFromAnotherThreadEndsTheWait) {
  auto t_start = std::chrono::steady_clock::now();
  std::thread t_waker([this] {
    // Gives the main thread time to get into its sleep, so that the wake has a wait to end.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    screen->wakewait();
  });
  EXPECT_FALSE(screen->wait(60, true, true));
  // Joined before the fixture deletes the screen the thread uses.
  t_waker.join();
  // A wake that did not work would let the wait run its full 60 seconds. The bound only tells the
  // two apart and says nothing about speed.
  EXPECT_LT(Seconds(t_start), 60.0);
}

TEST_F(RealClockWaitTest, PostedNotificationRunsInTheWait) {
  // Static so that the callback, which cannot capture, can reach it.
  static std::atomic<bool> s_ran;
  s_ran = false;
  auto t_start = std::chrono::steady_clock::now();
  std::thread t_poster([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Blocking: returns only once the main thread ran it.
    EXPECT_TRUE(KyNotifyPush([](void *) { s_ran = true; }, nullptr, true, false, false));
  });
  while (!s_ran && Seconds(t_start) < 60) screen->wait(60, true, true);
  // Must come after the loop. The poster is blocked until a wait on this thread runs its callback,
  // so joining earlier would hang both.
  t_poster.join();
  EXPECT_TRUE(s_ran);
}

TEST_F(RealClockWaitTest, ProcessSignalWakesTheWaitAndIsDeliveredNextRound) {
  // Has to come before the thread starts: without a handler, SIGUSR2 ends the process.
  ASSERT_TRUE(KySignalsInstall());
  TestObject t_card{"card 1", {}, {}};
  default_card = AsObject(t_card);
  auto t_start = std::chrono::steady_clock::now();
  std::thread t_signaller([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Sent to the whole process, so the system may hand it to either thread.
    kill(getpid(), SIGUSR2);
  });
  // Whether the signal ends the sleep or interrupts it, it is delivered in
  // the round after and ends the wait.
  while (sends.empty() && Seconds(t_start) < 60) screen->wait(60, true, true);
  t_signaller.join();
  // The handlers go only once the thread has finished sending.
  KySignalsRemove();
  EXPECT_LT(Seconds(t_start), 60.0);
  // One signal gives one send, however many waits the loop needed.
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].name, "signal");
  EXPECT_EQ(sends[0].parameter, "2");
  EXPECT_EQ(sends[0].target, AsObject(t_card));
}

}  // namespace
