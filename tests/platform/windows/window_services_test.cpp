// The X11 screen's window services under an Xvfb server of the test's own:
// showing, hiding, raising, iconifying and titling windows as another X
// client sees them, the engine's cursors (as the server shows them), the
// pointer grab, the beep's tone, fonts loaded for this process only, and
// colour transforms against lcms2's own answers.
// gtest before Xlib: Xlib's macros (None, Bool) break its templates.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/color_transform.h"
#include "core/cursors.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/screen.h"
#include "graphics/bitmap.h"
#include "core/scoped_restore.h"
#include "graphics/gfx_pixels.h"
#include "objects/dispatcher.h"
#include "objects/stack.h"
#include "objects/stack_list.h"
#include "platform/windows/color_management.h"
#include "platform/windows/windows_screen.h"
#include "script/keyword_codes.h"
#include "support/color_profiles.h"
#include "support/deleted_objects.h"
#include "support/installer_run.h"
#include "support/process_run.h"
#include "support/script_harness.h"
#include "support/xvfb_display.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <fontconfig/fontconfig.h>

namespace {

// Both fixtures start this one server before their first test and stop it after their last, and
// each test opens a fresh screen on it. The window tests act through that screen's connection and
// read the outcome on a second one, so a request has to reach the server before the other side
// looks; that is what the many XSync calls are for. The modal tests use one connection and a stack
// list of their own. The colour tests push pixels through the screen's transforms and compare them
// with answers worked out beside it. Only the matrix and the network test do without a fixture.
KyXvfbDisplay s_server;

// Gives the property's raw bytes, so the caller has to know the item size: text compares directly,
// while a single 32-bit item comes back as sizeof(long) bytes. A property that is missing or of
// another type gives an empty string.
std::string Property(Display *p_display, Window p_window, const char *p_name, Atom p_type) {
  Atom t_type;
  int t_format;
  unsigned long t_count, t_after;
  unsigned char *t_data = nullptr;
  std::string t_value;
  // The length is counted in 32-bit units, so 1024 reads at most 4096 bytes.
  if (XGetWindowProperty(p_display, p_window, XInternAtom(p_display, p_name, False), 0, 1024, False, p_type, &t_type,
                         &t_format, &t_count, &t_after, &t_data) == Success &&
      t_data != nullptr)
    // Xlib hands 32-bit items out as longs.
    t_value.assign(reinterpret_cast<char *>(t_data), t_count * (t_format == 32 ? sizeof(long) : t_format / 8));
  // Xlib allocates the buffer even when it holds no items, so it is freed outside the success
  // branch.
  if (t_data != nullptr) XFree(t_data);
  return t_value;
}

// The XSync settles only the connection passed in. Requests still buffered on another connection
// are not pushed out by it and have to be flushed there first.
int MapState(Display *p_display, Window p_window) {
  XSync(p_display, False);
  XWindowAttributes t_attributes;
  XGetWindowAttributes(p_display, p_window, &t_attributes);
  return t_attributes.map_state;
}

// The top-level windows from the bottom up.
std::vector<Window> StackingOrder(Display *p_display) {
  Window t_root, t_parent, *t_children = nullptr;
  unsigned int t_count = 0;
  XQueryTree(p_display, DefaultRootWindow(p_display), &t_root, &t_parent, &t_children, &t_count);
  // XQueryTree lists the root's children bottom-most first, unmapped ones included, so a higher
  // index is nearer the top. Without children the pointer stays null, the count is 0 and the
  // vector is empty.
  std::vector<Window> t_order(t_children, t_children + t_count);
  if (t_children != nullptr) XFree(t_children);
  return t_order;
}

// The list's size stands for "not found". Since it is larger than every index, a missing window
// compares as lying above all the listed ones.
size_t PlaceOf(const std::vector<Window> &p_order, Window p_window) {
  for (size_t i = 0; i < p_order.size(); i++)
    if (p_order[i] == p_window) return i;
  return p_order.size();
}

// A stand-in window manager on a connection of its own: it announces itself
// on the root window and, asked to iconify a window (WM_CHANGE_STATE),
// unmaps it and marks it iconic, as window managers do. The activation
// requests it receives are counted.
class FakeWindowManager {
 public:
  FakeWindowManager() {
    m_display = XOpenDisplay(nullptr);
    Window t_root = DefaultRootWindow(m_display);
    m_check = XCreateSimpleWindow(m_display, t_root, 0, 0, 1, 1, 0, 0, 0);
    // Format 32 data is handed to Xlib as longs. Window is an unsigned long, so the member's
    // address can be passed as it is.
    XChangeProperty(m_display, t_root, Named("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&m_check), 1);
    // Client messages for the window manager are sent to the root window and reach the clients
    // that selected this mask there. The redirect mask is left out, so windows still map at once
    // instead of waiting for this class to allow it.
    XSelectInput(m_display, t_root, SubstructureNotifyMask);
    XSync(m_display, False);
  }
  ~FakeWindowManager() {
    // The root window outlives this connection, and so would the property. Left behind, it would
    // announce a manager to the later tests that count on having none.
    XDeleteProperty(m_display, DefaultRootWindow(m_display), Named("_NET_SUPPORTING_WM_CHECK"));
    XDestroyWindow(m_display, m_check);
    XCloseDisplay(m_display);
  }

  // Handles what has arrived.
  void serve() {
    // The requests come over another connection, so they get a moment to reach the server before
    // the XSync collects the events they caused.
    usleep(50000);
    XSync(m_display, False);
    XEvent t_event;
    // Takes out only client messages and never waits. The map and unmap notices that the root mask
    // also brings in stay in the queue unread.
    while (XCheckTypedEvent(m_display, ClientMessage, &t_event)) {
      XClientMessageEvent &t_message = t_event.xclient;
      if (t_message.message_type == Named("_NET_ACTIVE_WINDOW")) activations.push_back(t_message.window);
      if (t_message.message_type == Named("WM_CHANGE_STATE") && t_message.data.l[0] == IconicState) {
        // WM_STATE holds two items, the state and the icon window, where 0 means no icon window.
        // They are longs because the format is 32.
        long t_state[2] = {IconicState, 0};
        XChangeProperty(m_display, t_message.window, Named("WM_STATE"), Named("WM_STATE"), 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(t_state), 2);
        XUnmapWindow(m_display, t_message.window);
      }
    }
    // Makes sure the server has carried out the new state and the unmapping before a test asks
    // about them on a different connection.
    XSync(m_display, False);
  }

  // Reads only the first of the two WM_STATE items. The answer is -1 when the property was never
  // set, a value that none of the X state constants has.
  long wmstate(Window p_window) {
    std::string t_value = Property(m_display, p_window, "WM_STATE", Named("WM_STATE"));
    return t_value.size() >= sizeof(long) ? *reinterpret_cast<const long *>(t_value.data()) : -1;
  }

  // In order of arrival. serve() only appends, so the list covers everything since the manager was
  // made.
  std::vector<Window> activations;

 private:
  Atom Named(const char *p_name) { return XInternAtom(m_display, p_name, False); }
  Display *m_display;
  Window m_check;
};

// Gives each test an open screen, installed as Kyscreen, and a second connection to look from.
// Windows from MakeWindow are remembered in m_records and destroyed in TearDown, so a test that
// destroys one itself has to take its record out of the list as well.
class WindowServicesTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The cursor font's own shapes on every machine: no desktop cursor
    // theme (whose animated cursors the server reports frame by frame).
    setenv("XCURSOR_PATH", "/nonexistent", 1);
    ASSERT_TRUE(s_server.start()) << s_server.error();
  }
  static void TearDownTestSuite() { s_server.stop(); }

  void SetUp() override {
    ASSERT_TRUE(KyNameTableInitialize());
    ASSERT_TRUE(KyNamesInitialize());
    // Kept before Kyscreen is replaced below, so that TearDown can put it back.
    m_saved_screen = Kyscreen;
    m_screen = new KyWindowsScreen();
    ASSERT_TRUE(m_screen->open());
    Kyscreen = m_screen;
    m_display = m_screen->getxdisplay();
    // What another program sees.
    m_other = XOpenDisplay(nullptr);
    ASSERT_NE(m_other, nullptr);
  }

  // Undoes SetUp from the end: the windows go while the screen and its connection still live, then
  // the screen, and the name tables last.
  void TearDown() override {
    for (KyWindow t_window : m_records) m_screen->destroywindow(t_window);
    XCloseDisplay(m_other);
    delete m_screen;
    Kyscreen = m_saved_screen;
    KyNamesFinalize();
    KyNameTableFinalize();
  }

  // A window of the screen's, not yet shown, and its record.
  KyWindow MakeWindow(int p_x = 50, int p_y = 50) {
    // Three steps: a plain X window on the screen's own connection, its adoption, then the record
    // that carries its id. Failures are only recorded, so the result may be null; TearDown can
    // still pass that on, since destroywindow ignores null.
    Window t_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), p_x, p_y, 160, 120, 0, 0, 0x336699);
    EXPECT_TRUE(m_screen->adoptwindow(t_window));
    KyWindow t_record = nullptr;
    EXPECT_TRUE(m_screen->createwindowrecord(t_window, t_record));
    m_records.push_back(t_record);
    return t_record;
  }

  // The record's handle is the X window id. It can be read only while the record lives, so a test
  // that destroys a window copies the id first.
  static Window XOf(KyWindow p_window) { return static_cast<Window>(p_window->handle); }

  KyWindowsScreen *m_screen = nullptr;
  KyScreen *m_saved_screen = nullptr;
  Display *m_display = nullptr;
  Display *m_other = nullptr;
  std::vector<KyWindow> m_records;
};

TEST_F(WindowServicesTest, WindowsShowHideRaiseAndGoAsAnotherClientSeesThem) {
  KyWindow t_first = MakeWindow(40, 40);
  KyWindow t_second = MakeWindow(80, 80);
  // The first window opens without activation and the second with it. The second, opened later,
  // therefore starts out above the first, which gives the raise below something to change.
  m_screen->openwindow(t_first, false);
  m_screen->openwindow(t_second, true);
  EXPECT_EQ(MapState(m_other, XOf(t_first)), IsViewable);
  EXPECT_EQ(MapState(m_other, XOf(t_second)), IsViewable);
  // Shown without activation: the window manager is asked not to focus it.
  EXPECT_EQ(Property(m_other, XOf(t_first), "_NET_WM_USER_TIME", XA_CARDINAL).size(), sizeof(long));

  std::vector<Window> t_order = StackingOrder(m_other);
  EXPECT_LT(PlaceOf(t_order, XOf(t_first)), PlaceOf(t_order, XOf(t_second)));
  m_screen->raisewindow(t_first);
  // The raise was sent on the screen's connection and the order is read on the other one; without
  // this the query could overtake it.
  XSync(m_display, False);
  t_order = StackingOrder(m_other);
  EXPECT_GT(PlaceOf(t_order, XOf(t_first)), PlaceOf(t_order, XOf(t_second)));

  m_screen->closewindow(t_first);
  EXPECT_EQ(MapState(m_other, XOf(t_first)), IsUnmapped);
  // The focus is not given to a hidden window (the server would refuse it
  // with an error).
  m_screen->setinputfocus(t_first);
  XSync(m_display, False);

  // The id is copied now because the record is gone after destroywindow, and the checks below
  // still need it.
  Window t_gone = XOf(t_second);
  m_screen->destroywindow(t_second);
  // The second window was the last one made, so its record is at the back. Left there, TearDown
  // would destroy it a second time.
  m_records.pop_back();
  XSync(m_display, False);
  // A place equal to the list's size means the window is no longer among the root's children.
  EXPECT_EQ(PlaceOf(StackingOrder(m_other), t_gone), StackingOrder(m_other).size());
  EXPECT_FALSE(m_screen->isownwindow(t_gone));

  // Missing windows are ignored.
  m_screen->openwindow(nullptr, true);
  m_screen->closewindow(nullptr);
  m_screen->destroywindow(nullptr);
  m_screen->setwindowtitle(nullptr, "x");
}

TEST_F(WindowServicesTest, TitlesAreUtf8AndLatin1) {
  KyWindow t_window = MakeWindow();
  // "Café ☕ 𝄞": Latin-1, beyond it in the basic plane, and beyond it.
  const char *t_title = "Caf\xC3\xA9 \xE2\x98\x95 \xF0\x9D\x84\x9E";
  m_screen->setwindowtitle(t_window, t_title);
  XSync(m_display, False);
  EXPECT_EQ(Property(m_other, XOf(t_window), "_NET_WM_NAME", XInternAtom(m_other, "UTF8_STRING", False)), t_title);
  // Each character outside Latin-1 becomes one question mark, however many bytes it had: three for
  // the cup and four for the clef. The accented e, two bytes in UTF-8, becomes the single byte E9.
  EXPECT_EQ(Property(m_other, XOf(t_window), "WM_NAME", XA_STRING), "Caf\xE9 ? ?");
  // Bytes that are not UTF-8 are left out of both.
  m_screen->setwindowtitle(t_window, "A\xFF" "B");
  XSync(m_display, False);
  // The title was written as two adjoining literals because a hex escape takes in every hex digit
  // that follows, and B is one.
  EXPECT_EQ(Property(m_other, XOf(t_window), "_NET_WM_NAME", XInternAtom(m_other, "UTF8_STRING", False)), "AB");
  EXPECT_EQ(Property(m_other, XOf(t_window), "WM_NAME", XA_STRING), "AB");
}

TEST_F(WindowServicesTest, IconifyingAsksTheWindowManagerAndUniconifyingActivates) {
  // Made before the window is opened, so the screen finds a manager announced on the root. Its
  // destructor withdraws the announcement when the test ends.
  FakeWindowManager t_manager;
  KyWindow t_window = MakeWindow();
  m_screen->openwindow(t_window, false);
  m_screen->iconifywindow(t_window);
  // The iconic state is written by serve(), so it has to run between the request and the checks.
  t_manager.serve();
  EXPECT_EQ(t_manager.wmstate(XOf(t_window)), IconicState);
  EXPECT_EQ(MapState(m_other, XOf(t_window)), IsUnmapped);

  m_screen->uniconifywindow(t_window);
  t_manager.serve();
  EXPECT_EQ(MapState(m_other, XOf(t_window)), IsViewable);
  // Exactly one activation since the manager was made. Opening the window with false therefore
  // sent no such request, or the first serve() would have put it in the list.
  EXPECT_EQ(t_manager.activations, std::vector<Window>{XOf(t_window)});
}

// No manager is announced here, so no one else would move the focus in answer to a request. The
// screen has to set it itself.
TEST_F(WindowServicesTest, ActivatingWithoutAWindowManagerFocusesTheWindow) {
  KyWindow t_window = MakeWindow();
  m_screen->openwindow(t_window, true);
  XSync(m_display, False);
  Window t_focus = 0;
  int t_revert;
  XGetInputFocus(m_other, &t_focus, &t_revert);
  EXPECT_EQ(t_focus, XOf(t_window));
}

TEST_F(WindowServicesTest, ThePointerGrabKeepsOtherProgramsFromGrabbing) {
  KyWindow t_window = MakeWindow();
  m_screen->openwindow(t_window, true);
  // The probing window belongs to the other connection and has to be mapped: XGrabPointer refuses
  // a window that is not viewable, with a different answer from the two expected here.
  Window t_theirs = XCreateSimpleWindow(m_other, DefaultRootWindow(m_other), 300, 300, 50, 50, 0, 0, 0);
  XMapWindow(m_other, t_theirs);
  XSync(m_other, False);
  XSync(m_display, False);

  m_screen->grabpointer(t_window);
  XSync(m_display, False);
  EXPECT_TRUE(m_screen->ispointergrabbed());
  // The attempt has to come from a second client. The client that holds the grab could simply grab
  // again and would never see this answer.
  EXPECT_EQ(XGrabPointer(m_other, t_theirs, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, 0, 0, CurrentTime),
            AlreadyGrabbed);

  m_screen->ungrabpointer();
  XSync(m_display, False);
  EXPECT_FALSE(m_screen->ispointergrabbed());
  EXPECT_EQ(XGrabPointer(m_other, t_theirs, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, 0, 0, CurrentTime),
            GrabSuccess);
  // Gives up the grab that the probe itself has just won.
  XUngrabPointer(m_other, CurrentTime);
  XDestroyWindow(m_other, t_theirs);
  XSync(m_other, False);
}

// A stack with a window of the test's making.
class WindowedStack : public KyStack {
 public:
  // Makes the stack count as open without going through the real opening. TearDown sets it back to
  // 0 before the stacks go.
  void markopen(bool p_open) { m_open_count = p_open ? 1 : 0; }
  // The stack only borrows the record, which is an entry in the fixture's m_windows. TearDown
  // takes it away again before the stacks are destroyed.
  void givewindow(KyWindow p_window) { m_window = p_window; }
};

// Modal stacks hand the activation over as they close.
class ModalCloseTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(s_server.start()) << s_server.error(); }
  static void TearDownTestSuite() { s_server.stop(); }

  // Kyscreen and Kystacks are overwritten without a copy here, because the scoped members took
  // their old values when the fixture was constructed.
  void SetUp() override {
    m_screen = new KyWindowsScreen();
    ASSERT_TRUE(m_screen->open());
    Kyscreen = m_screen;
    m_display = m_screen->getxdisplay();
    Kydispatcher = new KyDispatcher();
    Kystacks = &m_list;
  }

  // The stacks leave the list, count as closed and lose their borrowed windows before the
  // dispatcher they hang from is deleted. The screen goes last because its connection is needed to
  // destroy the X windows.
  void TearDown() override {
    for (WindowedStack *t_stack : m_stacks) {
      m_list.remove(t_stack);
      t_stack->markopen(false);
      t_stack->givewindow(nullptr);
    }
    // These windows were never adopted by the screen and their records were filled in by hand, so
    // they are destroyed with plain Xlib calls.
    for (size_t i = 0; i < m_window_count; i++) XDestroyWindow(m_display, static_cast<Window>(m_windows[i].handle));
    delete Kydispatcher;
    Kydispatcher = nullptr;
    DestroyDeletedObjects();
    delete m_screen;
  }

  // A shown stack of the mode whose window lies on top of the others.
  WindowedStack *Stack(const char *p_name, uint32_t p_mode, int p_x) {
    Window t_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), p_x, 40, 100, 80, 0, 0, 0);
    // A hand-made record holding just the kind and the X id, in place of adoptwindow and
    // createwindowrecord.
    m_windows[m_window_count] = KyWindowRecord{kKyWindowKindWindow, static_cast<KyNativeWindow>(t_window)};
    WindowedStack *t_stack = new WindowedStack();
    t_stack->markopen(true);
    t_stack->setname(p_name);
    t_stack->setparent(Kydispatcher);
    t_stack->setmode(p_mode);
    t_stack->setflag(true, kKyObjectFlagVisible);
    // The stack gets the address of the array entry, and only then does the count move on. The
    // array never moves its entries, so the address holds for the whole test.
    t_stack->givewindow(&m_windows[m_window_count++]);
    Kydispatcher->appendstack(t_stack);
    m_stacks.push_back(t_stack);
    EXPECT_TRUE(m_list.add(t_stack));
    // By now the stack has its name, parent, mode, visible flag and window, and is in the list
    // that Kystacks points to. The order in which a test calls Stack() is thus the order of
    // opening.
    m_screen->openwindow(t_stack->getwindowrecord(), true);
    return t_stack;
  }

  // The XSync and the query use the same connection as the screen, so everything the screen has
  // asked for is done before the focus is read.
  Window Focus() {
    XSync(m_display, False);
    Window t_focus = 0;
    int t_revert;
    XGetInputFocus(m_display, &t_focus, &t_revert);
    return t_focus;
  }

  KyScriptHarness m_harness;
  // Reads Kyscreen while the fixture is being constructed, which is before SetUp installs the
  // test's screen.
  KyScopedRestore<KyScreen *> m_saved_screen{Kyscreen};
  KyScopedRestore<KyStackList *> m_saved_list{Kystacks};
  KyStackList m_list;
  KyWindowsScreen *m_screen = nullptr;
  Display *m_display = nullptr;
  std::vector<WindowedStack *> m_stacks;
  // Room for four stacks in one test. Stack() does not check the count, so a test that needs more
  // has to enlarge this first.
  KyWindowRecord m_windows[4] = {};
  size_t m_window_count = 0;
};

TEST_F(ModalCloseTest, ClosingTheActiveModalStackActivatesItsOwnerInItsPlace) {
  WindowedStack *t_owner = Stack("Owner", kKyStackModeToplevel, 20);
  // Opened between the owner and the modal stack, so it starts above the owner. Finding the owner
  // above it at the end proves that the owner was raised, not merely focused.
  Stack("Other", kKyStackModeToplevel, 60);
  WindowedStack *t_modal = Stack("Modal", kKyStackModeModal, 100);
  t_modal->setowner(t_owner);
  Window t_owner_window = static_cast<Window>(t_owner->getwindowrecord()->handle);
  // Entry 1 is the second stack made, "Other", whose pointer was not kept.
  Window t_other_window = static_cast<Window>(m_windows[1].handle);
  Window t_modal_window = static_cast<Window>(t_modal->getwindowrecord()->handle);
  EXPECT_EQ(Focus(), t_modal_window);
  // Opening the modal stack blocked the others.
  EXPECT_NE(t_owner->getflags2() & kKyStackFlag2Blocked, 0u);

  m_screen->closewindow(t_modal->getwindowrecord());
  // The flag is cleared by hand after the call, so closewindow ran while the stack still counted
  // as visible.
  t_modal->setflag(false, kKyObjectFlagVisible);
  EXPECT_EQ(MapState(m_display, t_modal_window), IsUnmapped);
  EXPECT_EQ(Focus(), t_owner_window);
  std::vector<Window> t_order = StackingOrder(m_display);
  EXPECT_GT(PlaceOf(t_order, t_owner_window), PlaceOf(t_order, t_other_window));
  EXPECT_EQ(t_owner->getflags2() & kKyStackFlag2Blocked, 0u);
}

TEST_F(ModalCloseTest, AModalStackWithoutAnOwnerHandsOverToTheTopStack) {
  WindowedStack *t_top = Stack("Top", kKyStackModeToplevel, 20);
  WindowedStack *t_hidden = Stack("Hidden", kKyStackModeModal, 60);
  WindowedStack *t_modal = Stack("Modal", kKyStackModeModal, 100);
  // A modal stack that no longer shows is passed over.
  m_screen->closewindow(t_hidden->getwindowrecord());
  t_hidden->setflag(false, kKyObjectFlagVisible);
  // Checks the starting point: with one modal stack hidden and the other still open, the ordinary
  // stack is the one Kytopstack names.
  ASSERT_EQ(Kytopstack, t_top);
  // Closing "Hidden" may have moved the focus, and a modal stack without the focus is only hidden
  // when it closes. Opening "Modal" again with activation makes it the active one before the step
  // under test.
  m_screen->openwindow(t_modal->getwindowrecord(), true);
  m_screen->closewindow(t_modal->getwindowrecord());
  EXPECT_EQ(Focus(), static_cast<Window>(t_top->getwindowrecord()->handle));
}

TEST_F(ModalCloseTest, ClosingAModalStackWithoutTheFocusOnlyHidesIt) {
  WindowedStack *t_owner = Stack("Owner", kKyStackModeToplevel, 20);
  WindowedStack *t_modal = Stack("Modal", kKyStackModeModal, 100);
  WindowedStack *t_other = Stack("Other", kKyStackModeToplevel, 60);
  t_modal->setowner(t_owner);
  Window t_other_window = static_cast<Window>(t_other->getwindowrecord()->handle);
  // Takes the focus away from the modal stack directly, without the screen's help, to set up the
  // case in which nothing is handed over.
  XSetInputFocus(m_display, t_other_window, RevertToParent, CurrentTime);
  std::vector<Window> t_before = StackingOrder(m_display);
  m_screen->closewindow(t_modal->getwindowrecord());
  EXPECT_EQ(MapState(m_display, static_cast<Window>(t_modal->getwindowrecord()->handle)), IsUnmapped);
  EXPECT_EQ(Focus(), t_other_window);
  // The whole order can be compared, the closed window included, because an unmapped window keeps
  // its place among the root's children.
  EXPECT_EQ(StackingOrder(m_display), t_before);
}

// The cursor the server shows while the pointer is over the window.
XFixesCursorImage *ShownCursor(Display *p_display, Display *p_other, Window p_window) {
  // The position is relative to the parent, which here is the root, so it also serves as a screen
  // position. Twenty pixels further in lies well inside a window of 160 by 120.
  XWindowAttributes t_attributes;
  XGetWindowAttributes(p_display, p_window, &t_attributes);
  // The pointer is moved by a synthetic event on the second connection. Both connections are then
  // synced, so that the motion and the window's cursor setting are in force before the image is
  // fetched.
  XTestFakeMotionEvent(p_other, DefaultScreen(p_other), t_attributes.x + 20, t_attributes.y + 20, 0);
  XSync(p_other, False);
  XSync(p_display, False);
  // The image may be null, and the caller has to release it with XFree.
  return XFixesGetCursorImage(p_other);
}

TEST_F(WindowServicesTest, EveryEngineCursorIsACursorTheServerCanShow) {
  m_screen->resetcursors();
  // Image cursors are as large as the server shows them, up to 1024.
  unsigned int t_best_width = 0, t_best_height = 0;
  ASSERT_TRUE(XQueryBestCursor(m_display, DefaultRootWindow(m_display), 1024, 1024, &t_best_width, &t_best_height));
  // The smaller side decides, since one number has to serve for both: an answer of 64 by 48 would
  // give 48.
  EXPECT_EQ(Kycursorsize, std::min(std::min(t_best_width, t_best_height), 1024u));
  EXPECT_TRUE(Kycolorcursors);
  EXPECT_TRUE(Kyalphacursors);
  EXPECT_FALSE(Kymonochromecursors);
  // A place in the cursor table with the kind and handle value expected there.
  struct Row {
    uint32_t index;
    KyCursorKind kind;
    int32_t id;
  };
  for (const Row &t_row : {Row{0, kKyCursorKindNone, 0}, Row{1, kKyCursorKindSystem, 32512},
                           Row{6, kKyCursorKindSystem, 32514}, Row{9, kKyCursorKindSystem, 32513},
                           Row{13, kKyCursorKindSystem, 32515}, Row{22, kKyCursorKindSystem, 32514},
                           Row{27, kKyCursorKindSystem, 32640}, Row{28, kKyCursorKindSystem, -1}}) {
    ASSERT_NE(Kycursors[t_row.index], nullptr) << t_row.index;
    EXPECT_EQ(Kycursors[t_row.index]->kind, t_row.kind) << t_row.index;
    // The handle is narrowed to a signed 32-bit number, so that the row with -1 compares equal
    // whatever the handle's width.
    EXPECT_EQ(static_cast<int32_t>(static_cast<intptr_t>(Kycursors[t_row.index]->handle)), t_row.id) << t_row.index;
  }
  KyWindow t_window = MakeWindow();
  m_screen->openwindow(t_window, true);
  // Each cursor is also set on the window in turn, so the last entry of the table is still in
  // force after the loop.
  for (uint32_t i = 0; i < kKyCursorCount; i++) {
    ASSERT_NE(Kycursors[i], nullptr) << i;
    EXPECT_NE(m_screen->getxcursor(Kycursors[i]), 0u) << i;
    m_screen->setcursor(t_window, Kycursors[i]);
  }
  // The last one hides the pointer: an empty cursor.
  XFixesCursorImage *t_shown = ShownCursor(m_display, m_other, XOf(t_window));
  ASSERT_NE(t_shown, nullptr);
  // Empty means that every pixel has an alpha of 0. One pixel with any alpha turns the flag off
  // for good.
  bool t_empty = true;
  for (unsigned long i = 0; i < static_cast<unsigned long>(t_shown->width) * t_shown->height; i++)
    t_empty = t_empty && (t_shown->pixels[i] & 0xFF000000u) == 0;
  EXPECT_TRUE(t_empty);
  XFree(t_shown);

  // The system ones are real cursors with something drawn, each its own.
  std::vector<std::vector<unsigned long>> t_images;
  // Entries whose images must differ from each other. Entry 22 could not join them: the rows above
  // give it the same id as entry 6.
  for (uint32_t t_index : {1, 6, 7, 9, 26}) {
    m_screen->setcursor(t_window, Kycursors[t_index]);
    t_shown = ShownCursor(m_display, m_other, XOf(t_window));
    ASSERT_NE(t_shown, nullptr);
    // The pixels are copied because the image is freed at once, while later rounds still compare
    // against them.
    std::vector<unsigned long> t_pixels(t_shown->pixels, t_shown->pixels + t_shown->width * t_shown->height);
    XFree(t_shown);
    EXPECT_TRUE(std::any_of(t_pixels.begin(), t_pixels.end(), [](unsigned long p) { return (p >> 24) != 0; }))
        << t_index;
    EXPECT_EQ(std::find(t_images.begin(), t_images.end(), t_pixels), t_images.end()) << t_index;
    t_images.push_back(t_pixels);
  }

  // A second reset frees and remakes the table.
  m_screen->resetcursors();
  EXPECT_NE(Kycursors[1], nullptr);
}

TEST_F(WindowServicesTest, WithoutArgbCursorsAnImageCursorHasTwoColours) {
  // A connection told to use core cursors only, as a server without them.
  KyScopedRestore<uint16_t> t_size(Kycursorsize, Kycursorsize);
  // resetcursors() on the second screen rewrites these globals, which the whole process shares.
  // They get their old values back when the test ends.
  KyScopedRestore<bool> t_colour(Kycolorcursors, Kycolorcursors), t_alpha(Kyalphacursors, Kyalphacursors),
      t_black_white(Kymonochromecursors, Kymonochromecursors);
  setenv("XCURSOR_CORE", "1", 1);
  KyWindowsScreen t_core;
  const bool t_opened = t_core.open();
  // Xcursor reads the setting when it first meets the connection.
  if (t_opened) t_core.resetcursors();
  // Taken away before anything is asserted: a failed ASSERT leaves the test at once, and the
  // variable would then reach the screens of later tests.
  unsetenv("XCURSOR_CORE");
  ASSERT_TRUE(t_opened);
  EXPECT_FALSE(Kyalphacursors);
  EXPECT_FALSE(Kycolorcursors);
  EXPECT_TRUE(Kymonochromecursors);

  KyBitmap *t_bitmap = nullptr;
  ASSERT_TRUE(KyBitmapCreate(16, 12, t_bitmap));
  // Black on the left, white on the right, a clear bottom row.
  for (uint32_t t_y = 0; t_y < 12; t_y++)
    for (uint32_t t_x = 0; t_x < 16; t_x++)
      KyBitmapRow(t_bitmap, t_y)[t_x] = t_y == 11 ? 0 : t_x < 8 ? 0xFF000000u : 0xFFFFFFFFu;
  KyCursor *t_cursor = t_core.createcursor(t_bitmap, 3, 4);
  // The cursor is used only after its bitmap is gone, so it cannot depend on the bitmap's pixels
  // any more.
  KyBitmapDestroy(t_bitmap);
  ASSERT_NE(t_cursor, nullptr);
  Display *t_display = t_core.getxdisplay();
  // Built by hand because MakeWindow would use the fixture's screen and list the record for it,
  // while this window belongs to the second screen.
  Window t_x = XCreateSimpleWindow(t_display, DefaultRootWindow(t_display), 50, 50, 160, 120, 0, 0, 0x336699);
  ASSERT_TRUE(t_core.adoptwindow(t_x));
  KyWindow t_window = nullptr;
  ASSERT_TRUE(t_core.createwindowrecord(t_x, t_window));
  t_core.openwindow(t_window, true);
  t_core.setcursor(t_window, t_cursor);
  XFixesCursorImage *t_shown = ShownCursor(t_display, m_other, t_x);
  ASSERT_NE(t_shown, nullptr);
  EXPECT_EQ(t_shown->width, 16);
  EXPECT_EQ(t_shown->height, 12);
  EXPECT_EQ(t_shown->xhot, 3);
  EXPECT_EQ(t_shown->yhot, 4);
  // Pixels come as unsigned longs, which may be 64 bits wide, so only the low 32 are compared.
  // Index 0 is the black left end of the top row and index 15 its white right end.
  EXPECT_EQ(t_shown->pixels[0] & 0xFFFFFFFFu, 0xFF000000u);
  EXPECT_EQ(t_shown->pixels[15] & 0xFFFFFFFFu, 0xFFFFFFFFu);
  // Index 11 * 16 + 2 is row 11, column 2, in the clear bottom row. Only the alpha is checked, as
  // the colour of a clear pixel is not seen.
  EXPECT_EQ(t_shown->pixels[11 * 16 + 2] & 0xFF000000u, 0u);
  XFree(t_shown);
  // The window lets go of the cursor before it is freed, and the window itself goes before its
  // screen does at the end of the test.
  t_core.setcursor(t_window, nullptr);
  t_core.freecursor(t_cursor);
  t_core.destroywindow(t_window);
}

TEST_F(WindowServicesTest, AnImageCursorShowsTheBitmapWithItsHotSpot) {
  KyBitmap *t_bitmap = nullptr;
  ASSERT_TRUE(KyBitmapCreate(16, 12, t_bitmap));
  // Opaque red with a half-transparent green bottom row (premultiplied).
  for (uint32_t t_y = 0; t_y < 12; t_y++)
    for (uint32_t t_x = 0; t_x < 16; t_x++) KyBitmapRow(t_bitmap, t_y)[t_x] = t_y == 11 ? 0x80008000u : 0xFFFF0000u;
  // Pixels are alpha, red, green, blue from the top byte down. In 0x80008000 both alpha and green
  // are 0x80: full green already scaled by half alpha. Cursor images on the server are
  // premultiplied too, so the values should come back unchanged.
  KyCursor *t_cursor = m_screen->createcursor(t_bitmap, 3, 4);
  ASSERT_NE(t_cursor, nullptr);
  EXPECT_EQ(t_cursor->kind, kKyCursorKindCustom);

  KyWindow t_window = MakeWindow();
  m_screen->openwindow(t_window, true);
  m_screen->setcursor(t_window, t_cursor);
  XFixesCursorImage *t_shown = ShownCursor(m_display, m_other, XOf(t_window));
  ASSERT_NE(t_shown, nullptr);
  EXPECT_EQ(t_shown->width, 16);
  EXPECT_EQ(t_shown->height, 12);
  EXPECT_EQ(t_shown->xhot, 3);
  EXPECT_EQ(t_shown->yhot, 4);
  EXPECT_EQ(t_shown->pixels[0] & 0xFFFFFFFFu, 0xFFFF0000u);
  EXPECT_EQ(t_shown->pixels[11 * 16 + 5] & 0xFFFFFFFFu, 0x80008000u);
  XFree(t_shown);

  // A hot spot outside the image is kept inside it.
  KyCursor *t_clamped = m_screen->createcursor(t_bitmap, 100, -5);
  ASSERT_NE(t_clamped, nullptr);
  m_screen->setcursor(t_window, t_clamped);
  t_shown = ShownCursor(m_display, m_other, XOf(t_window));
  ASSERT_NE(t_shown, nullptr);
  // The image is 16 wide, so 100 becomes 15, the last column, and -5 becomes 0.
  EXPECT_EQ(t_shown->xhot, 15);
  EXPECT_EQ(t_shown->yhot, 0);
  XFree(t_shown);

  m_screen->setcursor(t_window, nullptr);
  m_screen->freecursor(t_cursor);
  m_screen->freecursor(t_clamped);
  EXPECT_EQ(m_screen->createcursor(nullptr, 0, 0), nullptr);
  KyBitmapDestroy(t_bitmap);
}

// Reads the property as text whatever form it came in. The characters are copied into the result
// because the value holding them ends with this function.
std::string BeepProperty(KyScreen *p_screen, int32_t p_which) {
  KyEvalContext t_value;
  p_screen->getbeepproperty(p_which, t_value);
  t_value.numtostring();
  KyStringSlice t_text = t_value.getstring();
  return std::string(t_text.chars, t_text.length);
}

void SetBeepProperty(KyScreen *p_screen, int32_t p_which, double p_value) {
  KyEvalContext t_value;
  t_value.setnumber(p_value);
  p_screen->setbeepproperty(p_which, t_value);
}

TEST_F(WindowServicesTest, TheBeepSoundsItsToneAndPutsTheBellBack) {
  EXPECT_EQ(BeepProperty(m_screen, kKyPropertyBeepLoudness), "100");
  EXPECT_EQ(BeepProperty(m_screen, kKyPropertyBeepPitch), "440");
  EXPECT_EQ(BeepProperty(m_screen, kKyPropertyBeepDuration), "100");
  // With -1 the readings become 1440 and 1000, both different from the 440 and 100 read first, so
  // the change can be seen in the properties and again in the bell events below.
  SetBeepProperty(m_screen, kKyPropertyBeepPitch, -1);
  SetBeepProperty(m_screen, kKyPropertyBeepDuration, -1);
  EXPECT_EQ(BeepProperty(m_screen, kKyPropertyBeepPitch), "1440");
  EXPECT_EQ(BeepProperty(m_screen, kKyPropertyBeepDuration), "1000");
  SetBeepProperty(m_screen, kKyPropertyBeepPitch, -7);
  EXPECT_EQ(BeepProperty(m_screen, kKyPropertyBeepPitch), "1440");

  // The extension has to be agreed on with this connection before its events can be selected. The
  // event base it returns is the type number that all Xkb events arrive under.
  int t_opcode, t_event_base, t_error_base, t_major = XkbMajorVersion, t_minor = XkbMinorVersion;
  ASSERT_TRUE(XkbQueryExtension(m_other, &t_opcode, &t_event_base, &t_error_base, &t_major, &t_minor));
  XkbSelectEvents(m_other, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
  XKeyboardState t_before;
  // The server's own bell settings, read before the first beep. They are what the second bell
  // should use and what should be left at the end.
  XGetKeyboardControl(m_other, &t_before);

  // The "internal" beep should ring with the pitch and duration set above, the "system" one with
  // the server's settings. Ringing them in this order also shows that the first leaves no trace in
  // the second.
  ASSERT_TRUE(m_screen->setbeepsound("internal"));
  m_screen->beep();
  ASSERT_TRUE(m_screen->setbeepsound("system"));
  m_screen->beep();
  XSync(m_display, False);
  usleep(50000);
  XSync(m_other, False);
  std::vector<std::pair<int, int>> t_bells;
  XEvent t_event;
  // Takes only events whose type equals the event base, which reaches the predicate through its
  // pointer argument. The lambda captures nothing because Xlib needs a plain function pointer.
  while (XCheckIfEvent(
      m_other, &t_event, [](Display *, XEvent *p_event, XPointer p_base) -> Bool {
        return p_event->type == *reinterpret_cast<int *>(p_base);
      },
      reinterpret_cast<XPointer>(&t_event_base))) {
    // All Xkb events share one type number, so the kind has to be read from xkb_type before the
    // bell fields mean anything.
    XkbEvent &t_xkb = reinterpret_cast<XkbEvent &>(t_event);
    if (t_xkb.any.xkb_type == XkbBellNotify) t_bells.emplace_back(t_xkb.bell.pitch, t_xkb.bell.duration);
  }
  ASSERT_EQ(t_bells.size(), 2u);
  EXPECT_EQ(t_bells[0], std::make_pair(1440, 1000));
  EXPECT_EQ(t_bells[1], std::make_pair(static_cast<int>(t_before.bell_pitch), static_cast<int>(t_before.bell_duration)));
  XKeyboardState t_after;
  XGetKeyboardControl(m_other, &t_after);
  EXPECT_EQ(t_after.bell_pitch, t_before.bell_pitch);
  EXPECT_EQ(t_after.bell_duration, t_before.bell_duration);
}

// The files fontconfig offers this process.
bool OffersFile(const std::string &p_path) {
  // An empty pattern matches every font in the current configuration, and the object set asks for
  // nothing but the file names.
  FcPattern *t_pattern = FcPatternCreate();
  FcObjectSet *t_objects = FcObjectSetBuild(FC_FILE, nullptr);
  FcFontSet *t_set = FcFontList(nullptr, t_pattern, t_objects);
  bool t_found = false;
  for (int i = 0; t_set != nullptr && i < t_set->nfont; i++) {
    // The string stays the pattern's property and is not freed here; it goes with the font set.
    FcChar8 *t_file = nullptr;
    if (FcPatternGetString(t_set->fonts[i], FC_FILE, 0, &t_file) == FcResultMatch &&
        p_path == reinterpret_cast<char *>(t_file))
      t_found = true;
  }
  if (t_set != nullptr) FcFontSetDestroy(t_set);
  FcObjectSetDestroy(t_objects);
  FcPatternDestroy(t_pattern);
  return t_found;
}

TEST_F(WindowServicesTest, FontsLoadedFromFilesAreForThisProcessOnly) {
  // A writable array, since mkdtemp puts the name it chose in place of the X's.
  char t_folder[] = "/tmp/ky-fonts-XXXXXX";
  ASSERT_NE(mkdtemp(t_folder), nullptr);
  std::string t_path = std::string(t_folder) + "/private-face.ttf";
  // The copy has the same face as the installed font but a path of its own, so looking for the
  // path tells the two apart.
  ASSERT_EQ(RunProcess("/bin/cp", {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", t_path}).status, 0);
  EXPECT_FALSE(OffersFile(t_path));

  for (bool t_globally : {false, true}) {
    void *t_handle = nullptr;
    ASSERT_TRUE(m_screen->loadfont(t_path.c_str(), t_globally, t_handle));
    EXPECT_TRUE(OffersFile(t_path));
    // Another program never sees it, even when asked for all programs.
    ProcessOutcome t_listing = RunProcess("/usr/bin/fc-list", {":", "file"});
    EXPECT_EQ(t_listing.status, 0);
    EXPECT_EQ(t_listing.out.find(t_path), std::string::npos);
    EXPECT_TRUE(m_screen->unloadfont(t_path.c_str(), t_globally, t_handle));
    EXPECT_FALSE(OffersFile(t_path));
  }

  void *t_handle = nullptr;
  EXPECT_FALSE(m_screen->loadfont((std::string(t_folder) + "/missing.ttf").c_str(), false, t_handle));
  // The file was unloaded in the last round of the loop, so there is nothing left to unload and
  // the call reports failure.
  EXPECT_FALSE(m_screen->unloadfont(t_path.c_str(), false, nullptr));
  unlink(t_path.c_str());
  rmdir(t_folder);
}

// Unloading one of several loaded files keeps the others offered, wherever
// it stood in the order they were loaded.
TEST_F(WindowServicesTest, UnloadingOneFontFileKeepsTheOthers) {
  char t_folder[] = "/tmp/ky-fonts-XXXXXX";
  ASSERT_NE(mkdtemp(t_folder), nullptr);
  std::vector<std::string> t_paths;
  for (const char *t_name : {"first.ttf", "second.ttf", "third.ttf"}) {
    t_paths.push_back(std::string(t_folder) + "/" + t_name);
    ASSERT_EQ(RunProcess("/bin/cp", {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", t_paths.back()}).status, 0);
    void *t_handle = nullptr;
    ASSERT_TRUE(m_screen->loadfont(t_paths.back().c_str(), false, t_handle));
  }
  // One digit for each path in the order loaded, 1 when the file is offered: "101" means that only
  // the second is gone.
  auto t_offered = [&]() {
    std::string t_which;
    for (const std::string &t_path : t_paths) t_which += OffersFile(t_path) ? "1" : "0";
    return t_which;
  };
  EXPECT_EQ(t_offered(), "111");
  // The handle is null here and the call still succeeds, so the path alone is enough to pick the
  // file.
  EXPECT_TRUE(m_screen->unloadfont(t_paths[1].c_str(), false, nullptr));
  EXPECT_EQ(t_offered(), "101");
  EXPECT_FALSE(m_screen->unloadfont(t_paths[1].c_str(), false, nullptr));
  EXPECT_TRUE(m_screen->unloadfont(t_paths[0].c_str(), false, nullptr));
  EXPECT_EQ(t_offered(), "001");
  // A file loaded after an unload joins the ones still loaded.
  void *t_handle = nullptr;
  ASSERT_TRUE(m_screen->loadfont(t_paths[0].c_str(), false, t_handle));
  EXPECT_EQ(t_offered(), "101");
  EXPECT_TRUE(m_screen->unloadfont(t_paths[2].c_str(), false, nullptr));
  EXPECT_TRUE(m_screen->unloadfont(t_paths[0].c_str(), false, nullptr));
  EXPECT_EQ(t_offered(), "000");
  for (const std::string &t_path : t_paths) unlink(t_path.c_str());
  rmdir(t_folder);
}

TEST_F(WindowServicesTest, FacesAnswerTheirCharacterSetAndFacesForOne) {
  EXPECT_EQ(m_screen->getfontcharset("DejaVu Sans"), 0);
  EXPECT_EQ(m_screen->getfontcharset("DejaVu Sans,Bold"), 0);
  // The style after the comma is not part of the answer. The string is the caller's and is
  // released with KyMemoryFree.
  char *t_face = m_screen->getfontforcharset(0, "DejaVu Sans,Bold");
  ASSERT_NE(t_face, nullptr);
  EXPECT_STREQ(t_face, "DejaVu Sans");
  KyMemoryFree(t_face);
  // DejaVu Sans covers Russian and Greek: the face stays.
  for (uint8_t t_charset : {7, 12}) {
    t_face = m_screen->getfontforcharset(t_charset, "DejaVu Sans");
    ASSERT_NE(t_face, nullptr);
    EXPECT_STREQ(t_face, "DejaVu Sans");
    KyMemoryFree(t_face);
  }
  // A long name is cut to 31 characters before the system is asked: the
  // padded name then asks for DejaVu Sans (fontconfig ignores blanks), the
  // whole one would ask for DejaVu Sans Mono.
  std::string t_long = "DejaVu Sans" + std::string(20, ' ') + "Mono";
  // The 11 characters of "DejaVu Sans" and 20 blanks make exactly 31, so the cut falls right
  // before "Mono".
  EXPECT_EQ(m_screen->getfontcharset(t_long.c_str()), 0);
  t_face = m_screen->getfontforcharset(0, t_long.c_str());
  ASSERT_NE(t_face, nullptr);
  EXPECT_STREQ(t_face, "DejaVu Sans");
  KyMemoryFree(t_face);
  // The counter-check: the Mono face is installed and is found when its name fits, so the answer
  // above did come from the cut.
  t_face = m_screen->getfontforcharset(0, "DejaVu Sans Mono");
  ASSERT_NE(t_face, nullptr);
  EXPECT_STREQ(t_face, "DejaVu Sans Mono");
  KyMemoryFree(t_face);
  // An answer always fits the 32-byte face name.
  t_face = m_screen->getfontforcharset(2, "A face name much longer than thirty-one characters");
  ASSERT_NE(t_face, nullptr);
  // At most 31 characters, which leaves one of the 32 bytes for the terminator.
  EXPECT_LE(strlen(t_face), 31u);
  KyMemoryFree(t_face);
}

TEST_F(WindowServicesTest, ThePrinterListAnswersWithOrWithoutAPrintSystem) {
  KyEvalContext t_value;
  // A marker: if listprinters left the value untouched it would still be a number, and the check
  // below would fail.
  t_value.setnumber(5);
  m_screen->listprinters(t_value);
  // No print server runs here: the list is empty, never an error.
  EXPECT_TRUE(t_value.isempty() || t_value.getformat() != kKyValueFormatNumber);
}

// The machine's IPv4 addresses as the system lists them.
std::string ExpectedAddresses() {
  std::string t_lines;
  ifaddrs *t_list = nullptr;
  if (getifaddrs(&t_list) != 0) return t_lines;
  for (ifaddrs *t_entry = t_list; t_entry != nullptr; t_entry = t_entry->ifa_next) {
    // An entry may have no address at all, so the pointer is tested before the family is read.
    if (t_entry->ifa_addr == nullptr || t_entry->ifa_addr->sa_family != AF_INET) continue;
    // Interfaces that are down are left out along with loopback.
    if ((t_entry->ifa_flags & IFF_UP) == 0 || (t_entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
    char t_text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(t_entry->ifa_addr)->sin_addr, t_text, sizeof(t_text));
    t_lines += std::string(t_text) + "\n";
  }
  freeifaddrs(t_list);
  return t_lines;
}

TEST(NetworkInterfacesE2e, ThePropertyListsEveryIpv4AddressButLoopback) {
  // The script prints only a list that is not empty, so a machine without such an address gives no
  // output at all, matching the empty text expected for it.
  ProcessOutcome t_run = RunInstallerScript(
      "script \"Addresses\"\n"
      "on startUp\n"
      "  put the networkInterfaces into tList\n"
      "  if tList is not empty then put tList\n"
      "  quit 0\n"
      "end startUp\n");
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  // The texts have to match exactly, so the order of the interfaces counts as well as the
  // addresses.
  EXPECT_EQ(t_run.out, ExpectedAddresses());
  EXPECT_EQ(t_run.out.find("127."), std::string::npos);
}

// Colour management.

KyColorTransformDescription Calibrated(KyColorChromaticity p_white, KyColorChromaticity p_red,
                                       KyColorChromaticity p_green, KyColorChromaticity p_blue, double p_gamma) {
  // Cleared first, so the profile pointer and size, which this kind does not use, are null and 0.
  KyColorTransformDescription t_description = {};
  t_description.kind = kKyColorSpaceCalibratedRgb;
  t_description.white_point = p_white;
  t_description.red = p_red;
  t_description.green = p_green;
  t_description.blue = p_blue;
  t_description.gamma = p_gamma;
  return t_description;
}

// Pairs of x and y; z is what is left to 1. For this white that is 1 - 0.3127 - 0.3290 = 0.3583.
const KyColorChromaticity kD65 = {0.3127, 0.3290};
const KyColorChromaticity kSrgbRed = {0.64, 0.33}, kSrgbGreen = {0.30, 0.60}, kSrgbBlue = {0.15, 0.06};

TEST(ColorMatrixTest, InversesAndCalibratedSpacesMatchHandValues) {
  KyColorMatrix t_matrix = {{{2, 1, 0}, {0, 3, 1}, {1, 0, 4}}};
  KyColorMatrix t_inverse;
  ASSERT_TRUE(KyColorMatrixInvert(t_matrix, t_inverse));
  // det = 2*12 - 1*(0-1) = 25; the inverse is the adjugate over 25.
  const double t_expected[3][3] = {{12, -4, 1}, {1, 8, -2}, {-3, 1, 6}};
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) EXPECT_NEAR(t_inverse.m[i][j], t_expected[i][j] / 25.0, 1e-12) << i << j;
  // The second row is twice the first, so the determinant is 0 and there is no inverse.
  KyColorMatrix t_singular = {{{1, 2, 3}, {2, 4, 6}, {0, 1, 5}}};
  EXPECT_FALSE(KyColorMatrixInvert(t_singular, t_inverse));

  KyCalibratedColorSpace t_space;
  ASSERT_TRUE(KyCalibratedColorSpaceMake(Calibrated(kD65, kSrgbRed, kSrgbGreen, kSrgbBlue, 2.2), t_space));
  // The sRGB primaries under D65 give the familiar sRGB-to-XYZ matrix.
  const double t_srgb[3][3] = {{0.4124, 0.3576, 0.1805}, {0.2126, 0.7152, 0.0722}, {0.0193, 0.1192, 0.9505}};
  // The table has only four decimals, hence the wide tolerance compared with the exact checks
  // around it.
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) EXPECT_NEAR(t_space.rgb_to_xyz.m[i][j], t_srgb[i][j], 2e-4) << i << j;
  // The white is scaled so that its Y is 1: X is x / y, about 0.9505, and Z is z / y, about
  // 1.0891.
  EXPECT_NEAR(t_space.white[0], 0.3127 / 0.3290, 1e-12);
  EXPECT_NEAR(t_space.white[2], (1 - 0.3127 - 0.3290) / 0.3290, 1e-12);
  for (int t_channel = 0; t_channel < 3; t_channel++) {
    // The curve is the inverse of the file gamma: 1 / 2.2 is 0.4545, times 256 is 116.36, and the
    // whole part 116 shifted left by 8 is 29696.
    EXPECT_EQ(t_space.gammas[t_channel], 29696u);
    // Endpoints are fixed-point numbers with 30 fraction bits, cut towards zero: 0.4124 becomes
    // about 442.8 million. They are indexed by channel first, while the matrix is indexed by axis
    // first, hence the swapped subscripts.
    for (int t_axis = 0; t_axis < 3; t_axis++)
      EXPECT_EQ(t_space.endpoints[t_channel][t_axis],
                static_cast<int32_t>(std::trunc(t_space.rgb_to_xyz.m[t_axis][t_channel] * 1073741824.0)));
  }
  // A file gamma of 1/2.2 is a curve of 2.2 (563 << 8).
  ASSERT_TRUE(KyCalibratedColorSpaceMake(Calibrated(kD65, kSrgbRed, kSrgbGreen, kSrgbBlue, 1 / 2.2), t_space));
  EXPECT_EQ(t_space.gammas[0], 563u << 8);

  // Primaries on one line, a white point with y 0, no gamma.
  EXPECT_FALSE(KyCalibratedColorSpaceMake(Calibrated(kD65, {0.1, 0.1}, {0.2, 0.2}, {0.3, 0.3}, 2.2), t_space));
  // The white's X and Z are divided by its y, and the curve is one over the gamma, so this space
  // and the next would each need a division by zero.
  EXPECT_FALSE(KyCalibratedColorSpaceMake(Calibrated({0.3, 0.0}, kSrgbRed, kSrgbGreen, kSrgbBlue, 2.2), t_space));
  EXPECT_FALSE(KyCalibratedColorSpaceMake(Calibrated(kD65, kSrgbRed, kSrgbGreen, kSrgbBlue, 0.0), t_space));
}

// Profile bytes as an image would carry them.
KyColorTransformDescription Embedded(const std::vector<uint8_t> &p_bytes) {
  // The description only points at the bytes, so the vector has to outlive it and every use made
  // of it.
  KyColorTransformDescription t_description = {};
  t_description.kind = kKyColorSpaceIccProfile;
  t_description.profile_bytes = p_bytes.data();
  t_description.profile_size = static_cast<uint32_t>(p_bytes.size());
  return t_description;
}

// A wide-gamut RGB space: transforming out of it changes colours.
cmsHPROFILE WideProfile() {
  // Red and blue are those of sRGB; only green lies further out, at 0.21, 0.71 instead of 0.30,
  // 0.60. The caller closes the profile.
  cmsCIExyY t_white = {0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE t_primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve *t_curve = cmsBuildGamma(nullptr, 2.2);
  cmsToneCurve *t_curves[3] = {t_curve, t_curve, t_curve};
  cmsHPROFILE t_profile = cmsCreateRGBProfile(&t_white, &t_primaries, t_curves);
  cmsFreeToneCurve(t_curve);
  return t_profile;
}

// Tests pick probes by position: 4 is pure green and 6 is 0xFF336699. A new probe therefore
// belongs at the end.
const uint32_t kProbes[] = {0xFF000000u, 0xFFFFFFFFu, 0xFF808080u, 0xFFFF0000u, 0xFF00FF00u,
                            0xFF0000FFu, 0xFF336699u, 0xFFC08040u, 0xFF10E0A0u};

// What lcms2 itself makes of straight BGRA pixels through the profile.
std::vector<uint32_t> LcmsAnswer(cmsHPROFILE p_source, const std::vector<uint32_t> &p_pixels) {
  cmsHPROFILE t_srgb = cmsCreate_sRGBProfile();
  // A pixel written 0xAARRGGBB lies in little-endian memory as blue, green, red, alpha, which is
  // the BGRA layout. The flag carries alpha across; without it the zeros of the output vector
  // would remain there.
  cmsHTRANSFORM t_transform = cmsCreateTransform(p_source, TYPE_BGRA_8, t_srgb, TYPE_BGRA_8,
                                                 INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_COPY_ALPHA);
  std::vector<uint32_t> t_out(p_pixels.size());
  cmsDoTransform(t_transform, p_pixels.data(), t_out.data(), static_cast<cmsUInt32Number>(p_pixels.size()));
  cmsDeleteTransform(t_transform);
  cmsCloseProfile(t_srgb);
  return t_out;
}

// The bitmap's pixels after transforming it with the screen.
std::vector<uint32_t> Transformed(KyScreen *p_screen, const KyColorTransformDescription &p_description,
                                  const std::vector<uint32_t> &p_pixels) {
  // A transform that cannot be made is recorded as a failure and gives an empty vector, so callers
  // compare the size before they look at single pixels.
  KyColorTransform *t_transform = p_screen->createcolortransform(&p_description);
  EXPECT_NE(t_transform, nullptr);
  if (t_transform == nullptr) return {};
  KyBitmap *t_bitmap = nullptr;
  // A single row as wide as the number of pixels, so they lie one after another and plain copies
  // in and out are enough. The transform changes the bitmap in place.
  EXPECT_TRUE(KyBitmapCreate(static_cast<uint32_t>(p_pixels.size()), 1, t_bitmap));
  memcpy(t_bitmap->pixels, p_pixels.data(), p_pixels.size() * 4);
  EXPECT_TRUE(p_screen->transformimagecolors(t_transform, t_bitmap));
  std::vector<uint32_t> t_out(t_bitmap->pixels, t_bitmap->pixels + p_pixels.size());
  KyBitmapDestroy(t_bitmap);
  p_screen->destroycolortransform(t_transform);
  return t_out;
}

// Shift 0 is blue, 8 green, 16 red and 24 alpha. The result is a signed int so that two channels
// can be subtracted either way round.
int Channel(uint32_t p_pixel, int p_shift) { return static_cast<int>((p_pixel >> p_shift) & 0xFF); }

// The tolerance holds for each channel by itself, alpha included. A wrong size ends only this
// helper, not the test that called it.
void ExpectClose(const std::vector<uint32_t> &p_actual, const std::vector<uint32_t> &p_expected, int p_tolerance) {
  ASSERT_EQ(p_actual.size(), p_expected.size());
  for (size_t i = 0; i < p_actual.size(); i++)
    for (int t_shift : {0, 8, 16, 24})
      EXPECT_LE(std::abs(Channel(p_actual[i], t_shift) - Channel(p_expected[i], t_shift)), p_tolerance)
          << std::hex << "pixel " << p_actual[i] << " expected " << p_expected[i];
}

TEST_F(WindowServicesTest, EmbeddedRgbProfilesTransformAsLcmsDoes) {
  std::vector<uint32_t> t_probes(std::begin(kProbes), std::end(kProbes));
  cmsHPROFILE t_srgb = cmsCreate_sRGBProfile();
  std::vector<uint8_t> t_srgb_bytes = SavedProfile(t_srgb);
  // Tolerance 0: the screen has to give the very bytes lcms2 gives. The opaque probes are the same
  // premultiplied or straight, so no rounding comes in.
  ExpectClose(Transformed(m_screen, Embedded(t_srgb_bytes), t_probes), LcmsAnswer(t_srgb, t_probes), 0);
  // sRGB to sRGB changes next to nothing.
  ExpectClose(Transformed(m_screen, Embedded(t_srgb_bytes), t_probes), t_probes, 1);
  cmsCloseProfile(t_srgb);

  cmsHPROFILE t_wide = WideProfile();
  std::vector<uint8_t> t_wide_bytes = SavedProfile(t_wide);
  std::vector<uint32_t> t_answer = LcmsAnswer(t_wide, t_probes);
  ExpectClose(Transformed(m_screen, Embedded(t_wide_bytes), t_probes), t_answer, 0);
  // Guards the comparison above: had the wide profile left the colours alone, a transform that did
  // nothing would have passed as well.
  EXPECT_NE(t_answer[6], t_probes[6]);

  // A translucent pixel is transformed as its straight colour; alpha stays.
  uint32_t t_straight = 0x80336699u;
  std::vector<uint32_t> t_result =
      Transformed(m_screen, Embedded(t_wide_bytes), {KyGfxPremultiplyPixel(t_straight)});
  // The tolerance is for rounding. At alpha 0x80 a blue of 153 is stored as about 77, so the
  // straight colour worked back from it can be slightly off before the transform even starts.
  uint32_t t_expected = KyGfxPremultiplyPixel(LcmsAnswer(t_wide, {t_straight})[0]);
  ExpectClose(t_result, {t_expected}, 2);
  EXPECT_EQ(t_result[0] >> 24, 0x80u);
  cmsCloseProfile(t_wide);

  // Bytes that are no profile, and kinds without a transform.
  std::vector<uint8_t> t_junk(200, 0x41);
  KyColorTransformDescription t_junk_description = Embedded(t_junk);
  EXPECT_EQ(m_screen->createcolortransform(&t_junk_description), nullptr);
  KyColorTransformDescription t_none = {};
  t_none.kind = kKyColorSpaceNone;
  // A description of no colour space is not an error: the transform exists and has to be destroyed
  // like any other, but applying it reports false.
  KyColorTransform *t_empty = m_screen->createcolortransform(&t_none);
  ASSERT_NE(t_empty, nullptr);
  KyBitmap *t_bitmap = nullptr;
  ASSERT_TRUE(KyBitmapCreate(2, 2, t_bitmap));
  EXPECT_FALSE(m_screen->transformimagecolors(t_empty, t_bitmap));
  KyBitmapDestroy(t_bitmap);
  m_screen->destroycolortransform(t_empty);
}

TEST_F(WindowServicesTest, CalibratedSpacesTransformAndSingularOnesGiveNone) {
  std::vector<uint32_t> t_probes(std::begin(kProbes), std::end(kProbes));
  // sRGB primaries with a file gamma of 1/2.2 lie close to sRGB itself.
  KyColorTransformDescription t_near_srgb = Calibrated(kD65, kSrgbRed, kSrgbGreen, kSrgbBlue, 1 / 2.2);
  // A plain 2.2 power and the sRGB curve part in dark tones, hence the wide tolerance. The last
  // probe's red of 16 decodes to about 0.0023 by the power, and the sRGB curve writes that back as
  // about 7.
  ExpectClose(Transformed(m_screen, t_near_srgb, t_probes), t_probes, 12);
  // Wide primaries move pure green.
  KyColorTransformDescription t_wide = Calibrated(kD65, kSrgbRed, {0.21, 0.71}, kSrgbBlue, 1 / 2.2);
  std::vector<uint32_t> t_result = Transformed(m_screen, t_wide, t_probes);
  ASSERT_EQ(t_result.size(), t_probes.size());
  EXPECT_LT(Channel(t_result[4], 0), 255);
  EXPECT_EQ(t_result[4] >> 24, 0xFFu);

  // All three primaries lie on the line y = x, so they span no area and their matrix has no
  // inverse. The screen answers null instead of a transform.
  KyColorTransformDescription t_singular = Calibrated(kD65, {0.1, 0.1}, {0.2, 0.2}, {0.3, 0.3}, 2.2);
  EXPECT_EQ(m_screen->createcolortransform(&t_singular), nullptr);
}

TEST_F(WindowServicesTest, EmbeddedCmykProfilesReadThePixelsAsKymcQuads) {
  cmsHPROFILE t_cmyk = CmykProfile();
  std::vector<uint8_t> t_bytes = SavedProfile(t_cmyk);
  cmsCloseProfile(t_cmyk);
  ASSERT_FALSE(t_bytes.empty());
  KyColorTransformDescription t_description = Embedded(t_bytes);
  // This transform is made only to look at its cmyk mark; Transformed() makes its own for the
  // pixels.
  KyColorTransform *t_transform = m_screen->createcolortransform(&t_description);
  ASSERT_NE(t_transform, nullptr);
  EXPECT_EQ(t_transform->cmyk, 1);
  m_screen->destroycolortransform(t_transform);
  // KYMC quads, cyan the lowest byte: no ink, full cyan, full black.
  const uint32_t t_quads[3] = {0, 0x000000FFu, 0xFF000000u};
  std::vector<uint32_t> t_pixels(3);
  memcpy(t_pixels.data(), t_quads, sizeof(t_quads));
  std::vector<uint32_t> t_result = Transformed(m_screen, t_description, t_pixels);
  ASSERT_EQ(t_result.size(), 3u);
  // The top byte carried black ink on the way in and is alpha on the way out. The first quad had 0
  // there, so an opaque result shows that alpha was written and not carried over.
  for (uint32_t t_pixel : t_result) EXPECT_EQ(t_pixel >> 24, 0xFFu);
  // White, cyan (no red, green and blue high), black.
  EXPECT_GE(Channel(t_result[0], 16), 245);
  EXPECT_GE(Channel(t_result[0], 8), 245);
  EXPECT_GE(Channel(t_result[0], 0), 245);
  EXPECT_LE(Channel(t_result[1], 16), 40);
  EXPECT_GE(Channel(t_result[1], 8), 200);
  EXPECT_GE(Channel(t_result[1], 0), 200);
  EXPECT_LE(Channel(t_result[2], 16), 10);
  EXPECT_LE(Channel(t_result[2], 8), 10);
  EXPECT_LE(Channel(t_result[2], 0), 10);
}

}  // namespace
