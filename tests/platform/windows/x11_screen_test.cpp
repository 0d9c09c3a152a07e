// The X11 screen under an Xvfb server of the test's own: opening, waits
// ended by timers and by other threads, input as the engine receives it
// (clicks, double and triple clicks, drags, wheel, keys and their keysyms),
// displays and pixel-scale conversions against what the server reports, and
// the relaunch hand-over.
// gtest before Xlib: Xlib's macros (None, Bool) break its templates.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/engine_start.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/scoped_restore.h"
#include "core/names.h"
#include "core/screen.h"
#include "core/screen_services.h"
#include "core/system_services.h"
#include "objects/control.h"
#include "platform/windows/event_pump.h"
#include "platform/windows/relaunch.h"
#include "platform/windows/window_events.h"
#include "platform/windows/windows_screen.h"
#include "script/global_properties.h"
#include "program/seams/screen_services.h"
#include "support/seam_override.h"
#include "support/installer_run.h"
#include "support/process_run.h"
#include "support/x11_screenshot.h"
#include "support/xvfb_display.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

namespace {

// One server serves the whole suite while each test opens its own connection to it. State that
// lives in the server, such as Caps Lock, the layout, the repeat rate or root properties, can
// reach the next test, so tests that switch these put them back before they end.
KyXvfbDisplay s_server;

// What the window procedure told the engine, one line per call.
class Recorder : public KyWindowEventSink {
 public:
  // Most tests compare this log as a whole, so an extra, missing or reordered line fails them. A
  // callback that starts adding lines changes what those tests have to expect.
  std::vector<std::string> log;
  // Copies of the arguments, so they can still be compared after the caller's array is gone.
  std::vector<std::string> relaunched;
  // Kymodifierstate at each key-down.
  std::vector<uint32_t> key_modifiers;
  // The answer to canabort. With true, Control-period ends a wait; a test sets it to false to see
  // the key become an interrupt request instead.
  bool abortable = true;

  void add(const std::string &p_line) { log.push_back(p_line); }
  // Moves, exposures, focus changes and pointer moves leave no line, as their number depends on
  // the server's timing and would upset the exact comparisons.
  void windowmove(KyWindow) override {}
  void windowresize(KyWindow) override { add("resize"); }
  void windowiconify(KyWindow, bool p_iconic) override { add(p_iconic ? "iconify" : "uniconify"); }
  void windowexpose(KyWindow, const KyRectangle &) override {}
  void windowclose(KyWindow) override { add("close"); }
  void windowfocus(KyWindow) override {}
  void windowunfocus(KyWindow) override {}
  bool windowkeydown(KyWindow, const char *p_text, uint32_t p_keysym) override {
    // Read during the callback, since the global changes with later events. Only key-downs add an
    // entry, so the index counts key-downs and not log lines: for Shift, y typed after x, y is
    // entry 2.
    key_modifiers.push_back(Kymodifierstate);
    add("keydown " + Text(p_text) + " " + std::to_string(p_keysym));
    return true;
  }
  void windowkeyup(KyWindow, const char *p_text, uint32_t p_keysym) override {
    add("keyup " + Text(p_text) + " " + std::to_string(p_keysym));
  }
  // One line per call, with the units in decimal, so a Greek alpha (U+03B1) reads "type 945". It
  // has neither a key-down nor a key-up line.
  void windowtypetext(KyWindow, const uint16_t *p_units, uint32_t p_count) override {
    std::string t_line = "type";
    for (uint32_t i = 0; i < p_count; i++) t_line += " " + std::to_string(p_units[i]);
    add(t_line);
  }
  void windowmousemove(KyWindow, int16_t, int16_t) override {}
  void windowmouseenter(KyWindow) override { add("enter"); }
  void windowmouseleave(KyWindow) override { add("leave"); }
  void windowdragstart(KyWindow) override { add("drag"); }
  void windowmousedown(KyWindow, uint16_t p_button) override {
    // The third quick press comes through this callback and not through windowdoubledown, so only
    // the screen's own answer during the call tells it from a single press. That is why Kyscreen
    // has to be the screen under test.
    add("down " + std::to_string(p_button) + (Kyscreen->istripleclick() ? " triple" : ""));
  }
  void windowmouseup(KyWindow, uint16_t p_button) override { add("up " + std::to_string(p_button)); }
  void windowdoubledown(KyWindow, uint16_t p_button) override { add("doubledown " + std::to_string(p_button)); }
  void windowdoubleup(KyWindow, uint16_t p_button) override { add("doubleup " + std::to_string(p_button)); }
  void windowwheel(KyWindow, uint32_t p_keysym) override { add("wheel " + std::to_string(p_keysym)); }
  void applicationactivated(bool p_active) override { add(p_active ? "resume" : "suspend"); }
  bool canabort() override { return abortable; }
  uintptr_t relaunch(char **p_arguments, uint32_t p_count) override {
    for (uint32_t i = 0; i < p_count; i++) relaunched.push_back(p_arguments[i]);
    // An arbitrary value that the sending side must get back as its answer, which shows that the
    // reply made the whole trip.
    return 7;
  }

  // Texts as the test reads them: printable as is, others as \xNN.
  static std::string Text(const char *p_text) {
    std::string t_out;
    // The bytes are read as unsigned: a signed 0xE9 would be widened to a negative int and print
    // as \xFFFFFFE9, overflowing the two digits that the expected lines have.
    for (const unsigned char *t_char = reinterpret_cast<const unsigned char *>(p_text); *t_char != 0; t_char++) {
      if (*t_char >= 0x20 && *t_char < 0x7F) {
        t_out += static_cast<char>(*t_char);
      } else {
        char t_hex[8];
        snprintf(t_hex, sizeof(t_hex), "\\x%02X", *t_char);
        t_out += t_hex;
      }
    }
    // An empty text becomes two quote characters, so a key without text still shows its place in
    // the line, as in: keydown "" 65505.
    return t_out.empty() ? "\"\"" : t_out;
  }
};

class X11ScreenTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(s_server.start()) << s_server.error(); }
  static void TearDownTestSuite() { s_server.stop(); }

  void SetUp() override {
    ASSERT_TRUE(KyNameTableInitialize());
    ASSERT_TRUE(KyNamesInitialize());
    // The globals are saved before anything replaces them, and TearDown puts them back, so a test
    // may change Kydisplayname without restoring it itself.
    m_saved_screen = Kyscreen;
    m_saved_display_name = Kydisplayname;
    // With no display named, open has to find the server without help; the first test checks that
    // it is the one the suite started.
    Kydisplayname = nullptr;
    m_screen = new KyWindowsScreen();
    ASSERT_TRUE(m_screen->open());
    Kyscreen = m_screen;
    m_display = m_screen->getxdisplay();
    m_use_recorder = std::make_unique<KySeamOverride<KyWindowEventSink>>(m_recorder);
    // Both flags are globals that outlive a test. An interrupt request left by the Control-period
    // test would otherwise still be set when the next one starts.
    Kyabortflag = false;
    Kyinterruptrequested = false;
  }

  void TearDown() override {
    for (Window t_window : m_windows) {
      // The screen drops the window while its id is still valid. Both calls need the open
      // connection, so the loop comes before the screen is deleted. Tests that close the screen
      // themselves make no windows, so the loop then never touches the old connection.
      m_screen->forgetwindow(t_window);
      XDestroyWindow(m_display, t_window);
    }
    delete m_screen;
    Kyscreen = m_saved_screen;
    Kydisplayname = m_saved_display_name;
    // The override refers to m_recorder, which is declared later and so would be destroyed first.
    // Ending the override here keeps it from outliving its recorder.
    m_use_recorder.reset();
    KyNamesFinalize();
    KyNameTableFinalize();
  }

  // A mapped window with the keyboard focus and the pointer over it.
  Window MakeWindow(unsigned long p_background = 0x3366CC) {
    // Without a border the window covers x 100 to 299 and y 100 to 249 of the root. The tests rely
    // on this: 150,150 is inside and 600,600 is outside.
    Window t_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 100, 100, 200, 150, 0, 0,
                                          p_background);
    m_windows.push_back(t_window);
    // Adopted before it is mapped, so that the events caused by the mapping already concern a
    // window the screen knows.
    EXPECT_TRUE(m_screen->adoptwindow(t_window));
    XMapRaised(m_display, t_window);
    XSync(m_display, False);
    // Mapping takes effect in its own time, and giving the focus to a window that is not viewable
    // is a BadMatch error in X. The loop allows 100 tries of 10 ms, about one second.
    for (int i = 0; i < 100; i++) {
      XWindowAttributes t_attributes;
      XGetWindowAttributes(m_display, t_window, &t_attributes);
      if (t_attributes.map_state == IsViewable) break;
      usleep(10000);
    }
    XSetInputFocus(m_display, t_window, RevertToParent, CurrentTime);
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), 150, 150, 0);
    XSync(m_display, False);
    // Handles the enter and focus events of the setup so that the clear below removes their lines.
    // Tests then start with an empty log; key_modifiers is not cleared here.
    Pump(0.1);
    m_recorder.log.clear();
    return t_window;
  }

  // Dispatches for the time given.
  void Pump(double p_seconds) { m_screen->wait(p_seconds, true, false); }

  // Dispatches until the log holds p_count lines, within a generous limit
  // since a loaded server may deliver late; then a little longer, so lines
  // beyond those expected show up too.
  void PumpFor(size_t p_count) {
    // Short steps let the loop stop soon after the last expected line. If the lines never come, it
    // gives up after 10 seconds and the caller's comparison shows what did arrive.
    auto t_start = std::chrono::steady_clock::now();
    while (m_recorder.log.size() < p_count &&
           std::chrono::steady_clock::now() - t_start < std::chrono::seconds(10))
      Pump(0.05);
    Pump(0.1);
  }

  // The server itself makes these events, so they take the path of real input. XFlush only sends
  // the requests: a caller that needs the events to exist already must follow with XSync, and one
  // that wants them handled must pump.
  void Click(unsigned int p_button) {
    XTestFakeButtonEvent(m_display, p_button, True, 0);
    XTestFakeButtonEvent(m_display, p_button, False, 0);
    XFlush(m_display);
  }

  // Looked up at each call because the code depends on the layout in force. Xlib answers from its
  // own copy of the mapping, so a layout change has to be pumped in before this gives the new
  // code.
  KeyCode Code(KeySym p_keysym) { return XKeysymToKeycode(m_display, p_keysym); }

  void Key(KeySym p_keysym, bool p_down) {
    XTestFakeKeyEvent(m_display, Code(p_keysym), p_down ? True : False, 0);
    XFlush(m_display);
  }

  void Tap(KeySym p_keysym) {
    Key(p_keysym, true);
    Key(p_keysym, false);
  }

  // A spare key code given the keysym, for characters the layout lacks.
  KeyCode MapSpareKey(KeySym p_keysym, int p_slot) {
    int t_min, t_max;
    XDisplayKeycodes(m_display, &t_min, &t_max);
    // Slots count down from the highest key code: with a maximum of 255, slot 1 is code 254. Each
    // character in a test needs its own slot, or the later mapping replaces the earlier one.
    KeyCode t_code = static_cast<KeyCode>(t_max - p_slot);
    // The same keysym without and with Shift, so the result does not depend on the Shift state.
    KeySym t_syms[2] = {p_keysym, p_keysym};
    XChangeKeyboardMapping(m_display, t_code, 2, t_syms, 1);
    XSync(m_display, False);
    // Lets the screen take in the server's notice of the new mapping before the key is used. It
    // may also add log lines, so callers clear the log afterwards.
    Pump(0.05);
    return t_code;
  }

  void TapCode(KeyCode p_code) {
    XTestFakeKeyEvent(m_display, p_code, True, 0);
    XTestFakeKeyEvent(m_display, p_code, False, 0);
    XFlush(m_display);
  }

  KyScreen *m_saved_screen = nullptr;
  std::unique_ptr<KySeamOverride<KyWindowEventSink>> m_use_recorder;
  const char *m_saved_display_name = nullptr;
  KyWindowsScreen *m_screen = nullptr;
  // Borrowed from m_screen, which closes it. It is not updated when a test closes or reopens the
  // screen; such a test must ask getxdisplay again.
  Display *m_display = nullptr;
  Recorder m_recorder;
  std::vector<Window> m_windows;
};

using Lines = std::vector<std::string>;

TEST_F(X11ScreenTest, OpensOnTheDisplayAndDescribesIt) {
  EXPECT_EQ(std::string(m_screen->getdisplayname()), s_server.name());
  EXPECT_EQ(m_screen->getdepth(), 24);
  EXPECT_EQ(m_screen->getwidth(), 1280);
  EXPECT_EQ(m_screen->getheight(), 1024);
  KyEvalContext t_vendor;
  m_screen->getvendor(t_vendor);
  // The vendor text depends on the server build, so only its presence is checked.
  EXPECT_NE(t_vendor.getstring().length, 0u);
  EXPECT_TRUE(m_screen->close(true));
  EXPECT_EQ(m_screen->getxdisplay(), nullptr);
}

// A screen closed and opened again names its new connection; the name of
// the first is not kept (nor lost).
TEST_F(X11ScreenTest, AScreenOpenedAgainNamesItsNewConnection) {
  EXPECT_TRUE(m_screen->close(true));
  ASSERT_TRUE(m_screen->open());
  // Asked from the screen and not read from m_display, which still holds the pointer of the closed
  // connection.
  EXPECT_NE(m_screen->getxdisplay(), nullptr);
  EXPECT_EQ(std::string(m_screen->getdisplayname()), s_server.name());
}

TEST_F(X11ScreenTest, AProtocolErrorIsReportedAndTheRunGoesOn) {
  Display *t_display = m_screen->getxdisplay();
  testing::internal::CaptureStderr();
  // A window id nobody made: Xlib's default handler would end the process.
  XMapWindow(t_display, static_cast<Window>(0x7FFFFFF));
  // XMapWindow only puts a request in the buffer and errors come back later. The round trip makes
  // the error arrive while stderr is still being captured.
  XSync(t_display, False);
  std::string t_errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(t_errors.find("X error: BadWindow"), std::string::npos) << t_errors;
  EXPECT_EQ(m_screen->getwidth(), 1280);
}

TEST_F(X11ScreenTest, ANamedDisplayThatIsNotThereFailsWithTheReason) {
  KyWindowsScreen t_screen;
  // TearDown puts the saved name back. The fixture's own screen stays open, as the name is only
  // changed after it was opened.
  Kydisplayname = ":9876";
  EXPECT_FALSE(t_screen.open());
}

// Delivered messages, by name, with when they came.
std::vector<std::string> s_delivered;
// The program's services, with deliveries recorded.
struct RecordDeliveries : KyProgramScreenServices {
  // Only the name is kept. The target is never followed, which is what allows kTarget to be a
  // made-up address.
  void deliver(KyObject *, KyName *p_name, KyParameter *) override { s_delivered.push_back(KyNameGetCString(p_name)); }
};

// The caller owns the name and gives it back with KyNameRelease before TearDown finalizes the name
// table.
KyName *MakeName(const char *p_text) {
  KyName *t_name = nullptr;
  KyNameCreateWithCString(p_text, t_name);
  return t_name;
}

double Seconds(std::chrono::steady_clock::time_point p_start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - p_start).count();
}

// The engine's own clock, in which the due times of messages are given. Elapsed time is measured
// with the steady clock in Seconds instead; the two are never subtracted from each other.
double EngineNow() { return KySeam<KyScreenServices>().gettime(); }

// Not null, but no object either. Any test that lets a message to it be delivered must first
// install RecordDeliveries.
KyObject *const kTarget = reinterpret_cast<KyObject *>(static_cast<uintptr_t>(0x10));

TEST_F(X11ScreenTest, AWaitForAnyEventEndsWhenATimerIsDue) {
  RecordDeliveries t_recording;
  KySeamOverride<KyScreenServices> t_deliver(t_recording);
  s_delivered.clear();
  KyName *t_name = MakeName("tick");
  double t_now = EngineNow();
  m_screen->queuemessage(kTarget, t_name, t_now + 0.2, nullptr);
  auto t_start = std::chrono::steady_clock::now();
  // The false result means the wait was not aborted; a wait ended by the abort key returns true.
  EXPECT_FALSE(m_screen->wait(10.0, true, true));
  double t_took = Seconds(t_start);
  EXPECT_EQ(s_delivered, std::vector<std::string>{"tick"});
  // The message is due after 0.2 s. The lower bound leaves room for the two clocks differing, and
  // the upper one lies far below the 10 s limit, so passing both shows that the timer ended the
  // wait.
  EXPECT_GE(t_took, 0.15);
  EXPECT_LT(t_took, 1.0);
  KyNameRelease(t_name);
}

TEST_F(X11ScreenTest, AWaitWithoutAnyEventRunsToItsEndAndDeliversOnTime) {
  RecordDeliveries t_recording;
  KySeamOverride<KyScreenServices> t_deliver(t_recording);
  s_delivered.clear();
  KyName *t_name = MakeName("tick");
  double t_now = EngineNow();
  // The id of a queued message is not zero; zero is the answer when it could not be queued.
  EXPECT_NE(m_screen->queuemessage(kTarget, t_name, t_now + 0.1, nullptr), 0u) << (void*)t_name;
  auto t_start = std::chrono::steady_clock::now();
  EXPECT_FALSE(m_screen->wait(0.4, true, false));
  // The message came due at 0.1 s, but as the wait was not to end at any event, it has to run on
  // to its 0.4 s.
  EXPECT_GE(Seconds(t_start), 0.39);
  EXPECT_EQ(s_delivered, std::vector<std::string>{"tick"});
  // A negative wait is one pass.
  t_start = std::chrono::steady_clock::now();
  m_screen->wait(-3, true, false);
  EXPECT_LT(Seconds(t_start), 0.1);
  KyNameRelease(t_name);
}

TEST_F(X11ScreenTest, AMessageQueuedFromAnotherThreadEndsABlockedWait) {
  RecordDeliveries t_recording;
  KySeamOverride<KyScreenServices> t_deliver(t_recording);
  s_delivered.clear();
  KyName *t_name = MakeName("fromThread");
  KyWindowsScreen *t_screen = m_screen;
  std::thread t_thread([t_screen, t_name] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // A due time of 0.0 is already past, so the message is due as soon as it is queued. What is
    // tested is that queuing wakes the blocked main thread.
    t_screen->queuemessage(kTarget, t_name, 0.0, nullptr);
  });
  auto t_start = std::chrono::steady_clock::now();
  m_screen->wait(20.0, true, true);
  double t_took = Seconds(t_start);
  // Joined before the name is released, since the thread uses it.
  t_thread.join();
  EXPECT_EQ(s_delivered, std::vector<std::string>{"fromThread"});
  EXPECT_LT(t_took, 2.0);
  KyNameRelease(t_name);
}

TEST_F(X11ScreenTest, QueuingWhileTheLockIsHeldTooLongFailsAndInsertsNothing) {
  KyName *t_name = MakeName("late");
  // Tells the main thread that the lock is really taken. Without it, queuemessage could run first,
  // find the lock free and succeed.
  std::atomic<bool> t_held(false);
  KyWindowsScreen *t_screen = m_screen;
  std::thread t_holder([t_screen, &t_held] {
    t_screen->entermessagelock();
    t_held = true;
    // Must stay longer than queuemessage is willing to wait for the lock; a shorter hold would let
    // the message be queued and the test fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(1400));
    t_screen->leavemessagelock();
  });
  while (!t_held) std::this_thread::yield();
  testing::internal::CaptureStderr();
  uint32_t t_id = m_screen->queuemessage(kTarget, t_name, 0.0, nullptr);
  std::string t_errors = testing::internal::GetCapturedStderr();
  t_holder.join();
  EXPECT_EQ(t_id, 0u);
  EXPECT_EQ(m_screen->getmessagecount(), 0u);
  EXPECT_NE(t_errors.find("could not be queued"), std::string::npos);
  KyNameRelease(t_name);
}

TEST_F(X11ScreenTest, ClicksDoubleAndTripleClicksAndDragsReachTheEngine) {
  MakeWindow();
  Click(1);
  PumpFor(2);
  EXPECT_EQ(m_recorder.log, (Lines{"down 1", "up 1"}));

  // Slow clicks stay single: the last press was stamped before it arrived,
  // so the sleep puts the next one past the interval however late it comes.
  m_recorder.log.clear();
  // The interval is in milliseconds and usleep takes microseconds: an interval of 500 would give a
  // sleep of 650000, which is 150 ms more than the interval.
  usleep(Kydoubleclickinterval * 1000 + 150000);
  Click(3);
  PumpFor(2);
  EXPECT_EQ(m_recorder.log, (Lines{"down 3", "up 3"}));

  m_recorder.log.clear();
  usleep(Kydoubleclickinterval * 1000 + 150000);
  {
    // A loaded server may stamp quick clicks far apart: the interval is
    // widened so they count as quick. The last press was another button.
    KyScopedRestore<uint16_t> t_interval(Kydoubleclickinterval, 10000);
    Click(1);
    Click(1);
    Click(1);
    // Pumped inside the braces, so the clicks are dispatched while the widened interval still
    // holds.
    PumpFor(6);
  }
  EXPECT_EQ(m_recorder.log, (Lines{"down 1", "up 1", "doubledown 1", "doubleup 1", "down 1 triple", "up 1"}));

  m_recorder.log.clear();
  usleep(Kydoubleclickinterval * 1000 + 150000);
  XTestFakeButtonEvent(m_display, 1, True, 0);
  // The moves end 2, 10 and 20 pixels from the press at x 150. Further moves after the drag has
  // begun must not report it again.
  XTestFakeMotionEvent(m_display, DefaultScreen(m_display), 152, 150, 0);
  XTestFakeMotionEvent(m_display, DefaultScreen(m_display), 160, 150, 0);
  XTestFakeMotionEvent(m_display, DefaultScreen(m_display), 170, 150, 0);
  XTestFakeButtonEvent(m_display, 1, False, 0);
  XFlush(m_display);
  PumpFor(3);
  // Past the threshold once: one drag start.
  EXPECT_EQ(m_recorder.log, (Lines{"down 1", "drag", "up 1"}));
}

TEST_F(X11ScreenTest, ThePointerLeavingAndEnteringTheWindowIsReported) {
  MakeWindow();
  XTestFakeMotionEvent(m_display, DefaultScreen(m_display), 600, 600, 0);
  XTestFakeMotionEvent(m_display, DefaultScreen(m_display), 150, 150, 0);
  XFlush(m_display);
  Pump(0.1);
  EXPECT_EQ(m_recorder.log, (Lines{"leave", "enter"}));
}

TEST_F(X11ScreenTest, WheelButtonsBecomeTheirKeyCodes) {
  MakeWindow();
  // Each click is a press and a release but gives one wheel line, so the release must stay silent.
  for (unsigned int t_button : {4u, 5u, 6u, 7u}) Click(t_button);
  Pump(0.1);
  EXPECT_EQ(m_recorder.log, (Lines{"wheel 65309", "wheel 65308", "wheel 65310", "wheel 65311"}));
}

TEST_F(X11ScreenTest, KeysArriveAsKeysymsWithTheirTexts) {
  MakeWindow();
  Tap(XK_a);
  Tap(XK_Return);
  Tap(XK_KP_Enter);
  // Shift is held around the 1, so the key arrives as the shifted keysym 33 with its text "!", and
  // Shift's own two lines enclose it.
  Key(XK_Shift_L, true);
  Tap(XK_1);
  Key(XK_Shift_L, false);
  Pump(0.1);
  EXPECT_EQ(m_recorder.log, (Lines{"keydown a 97", "keyup a 97", "keydown \\x0D 65293", "keyup \\x0D 65293",
                                   "keydown \\x0D 65421", "keyup \\x0D 65421", "keydown \"\" 65505",
                                   "keydown ! 33", "keyup ! 33", "keyup \"\" 65505"}));
}

TEST_F(X11ScreenTest, CapsLockRaisesLettersButNotDigits) {
  MakeWindow();
  Tap(XK_Caps_Lock);
  Pump(0.05);
  m_recorder.log.clear();
  Tap(XK_a);
  Tap(XK_1);
  Pump(0.1);
  EXPECT_EQ(m_recorder.log, (Lines{"keydown A 65", "keyup A 65", "keydown 1 49", "keyup 1 49"}));
  // The lock is state of the shared server, so a second tap takes it off again.
  Tap(XK_Caps_Lock);
  Pump(0.05);
}

TEST_F(X11ScreenTest, HighCharactersAreNativeBytesOrGoToTheFieldAsUnicode) {
  MakeWindow();
  KeyCode t_eacute = MapSpareKey(XK_eacute, 1);
  KeyCode t_euro = MapSpareKey(XK_EuroSign, 2);
  KeyCode t_alpha = MapSpareKey(XK_Greek_alpha, 3);
  m_recorder.log.clear();
  TapCode(t_eacute);
  TapCode(t_euro);
  TapCode(t_alpha);
  Pump(0.1);
  // The euro sign is 0x80 in the native encoding: no sign extension.
  EXPECT_EQ(m_recorder.log,
            (Lines{"keydown \\xE9 233", "keyup \\xE9 233", "keydown \\x80 128", "keyup \\x80 128", "type 945"}));
}

// AltGr is the server's third level: a German layout's AltGr and Q give
// the at sign, carrying neither Control nor Alt.
TEST_F(X11ScreenTest, AltGrTypesItsCharacterWithoutControlOrAlt) {
  MakeWindow();
  std::string t_layout = "setxkbmap -display " + s_server.name() + " ";
  ASSERT_EQ(system((t_layout + "de").c_str()), 0);
  // Another process changed the layout. Pumping lets this connection learn of it, so that the
  // codes for AltGr and Q are looked up in the German mapping.
  Pump(0.1);
  m_recorder.log.clear();
  m_recorder.key_modifiers.clear();
  Key(XK_ISO_Level3_Shift, true);
  Tap(XK_q);
  Key(XK_ISO_Level3_Shift, false);
  Pump(0.1);
  // The layout is put back before the ASSERT lines, which leave the test at once when they fail.
  EXPECT_EQ(system((t_layout + "us").c_str()), 0);
  Pump(0.1);
  ASSERT_EQ(m_recorder.log.size(), 4u);
  EXPECT_EQ(m_recorder.log[1], "keydown @ 64");
  // Two key-downs were recorded, AltGr and then Q, so entry 1 holds the modifiers of the at sign.
  ASSERT_EQ(m_recorder.key_modifiers.size(), 2u);
  EXPECT_EQ(m_recorder.key_modifiers[1] & (kKyModifierStateControl | kKyModifierStateAlt), 0u);
}

TEST_F(X11ScreenTest, ADeadKeyAndALetterGiveOneComposedKeyDown) {
  MakeWindow();
  KeyCode t_dead = MapSpareKey(XK_dead_acute, 4);
  m_recorder.log.clear();
  TapCode(t_dead);
  Tap(XK_e);
  Pump(0.2);
  ASSERT_FALSE(m_recorder.log.empty());
  EXPECT_EQ(m_recorder.log[0], "keydown \\xE9 233");
  int t_downs = 0;
  // Adds one for each line that begins with "keydown". Key-ups are not counted, as only the single
  // composed key-down matters here.
  for (const std::string &t_line : m_recorder.log) t_downs += t_line.rfind("keydown", 0) == 0;
  EXPECT_EQ(t_downs, 1);
}

TEST_F(X11ScreenTest, AnAutoRepeatGivesAKeyUpPerRepetition) {
  MakeWindow();
  // The server repeats a held key after 100 ms, every 40 ms.
  XkbSetAutoRepeatRate(m_display, XkbUseCoreKbd, 100, 40);
  Key(XK_b, true);
  XSync(m_display, False);
  // With a delay of 100 ms and a step of 40 ms, this leaves time for about five repetitions. Five
  // would give 1 + 10 + 1 = 12 lines; the test asks for only 4, which is one repetition.
  usleep(300000);
  Key(XK_b, false);
  Pump(0.1);
  // Restored ahead of the ASSERT, so a failure does not leave the fast rate in the server.
  XkbSetAutoRepeatRate(m_display, XkbUseCoreKbd, 660, 40);
  ASSERT_GE(m_recorder.log.size(), 4u);
  // Down, then down and up per repetition, then the release's up.
  EXPECT_EQ(m_recorder.log.front(), "keydown b 98");
  EXPECT_EQ(m_recorder.log.back(), "keyup b 98");
  for (size_t i = 1; i + 1 < m_recorder.log.size(); i += 2) {
    EXPECT_EQ(m_recorder.log[i], "keydown b 98");
    EXPECT_EQ(m_recorder.log[i + 1], "keyup b 98");
  }
  EXPECT_EQ(m_recorder.log.size() % 2, 0u);
}

TEST_F(X11ScreenTest, ControlPeriodAbortsAWaitOrRequestsAnInterrupt) {
  MakeWindow();
  KyScopedRestore<bool> t_interrupts(Kyallowinterrupts, true);
  Key(XK_Control_L, true);
  Tap(XK_period);
  Key(XK_Control_L, false);
  // The abort ends the wait as it arrives; the long limit is for a loaded
  // server.
  EXPECT_TRUE(m_screen->wait(10.0, true, false));

  m_recorder.abortable = false;
  Key(XK_Control_L, true);
  Tap(XK_period);
  Key(XK_Control_L, false);
  // A request does not end the wait: wait in short steps until it came.
  bool t_ended = false;
  auto t_start = std::chrono::steady_clock::now();
  while (!Kyinterruptrequested && Seconds(t_start) < 10.0) t_ended = m_screen->wait(0.05, true, false) || t_ended;
  EXPECT_FALSE(t_ended);
  EXPECT_TRUE(Kyinterruptrequested);
}

// A running script polls for the abort key between statements; the key
// itself is taken out of the queued input.
TEST_F(X11ScreenTest, TheAbortKeyIsFoundWhileAScriptRuns) {
  MakeWindow();
  KyScopedRestore<bool> t_interrupts(Kyallowinterrupts, true);
  Key(XK_Control_L, true);
  Tap(XK_period);
  Key(XK_Control_L, false);
  XSync(m_display, False);
  usleep(60000);
  EXPECT_TRUE(m_screen->checkabortkey());
  // The first call took the key out of the queue, so the second finds none.
  EXPECT_FALSE(m_screen->checkabortkey());
  Pump(0.1);
  for (const std::string &t_line : m_recorder.log) EXPECT_NE(t_line, "keydown . 46");
}

TEST_F(X11ScreenTest, InputDuringANonDispatchingWaitIsReplayedInOrderLater) {
  MakeWindow();
  Tap(XK_x);
  Click(2);
  Key(XK_Shift_L, true);
  Tap(XK_y);
  Key(XK_Shift_L, false);
  XSync(m_display, False);
  // Without dispatching, input is taken in and kept, so the log has to stay empty until the next
  // pump.
  m_screen->wait(0.1, false, false);
  EXPECT_TRUE(m_recorder.log.empty());
  Pump(0.1);
  EXPECT_EQ(m_recorder.log, (Lines{"keydown x 120", "keyup x 120", "down 2", "up 2", "keydown \"\" 65505",
                                   "keydown Y 89", "keyup Y 89", "keyup \"\" 65505"}));
  // Each with the modifiers it had when it came.
  ASSERT_EQ(m_recorder.key_modifiers.size(), 3u);
  EXPECT_EQ(m_recorder.key_modifiers[0], 0u);
  // Entry 2 is the Y, as Shift's own key-down is entry 1. Shift was already up when the replay
  // began, so the state must come from the kept event and not from the keyboard.
  EXPECT_EQ(m_recorder.key_modifiers[2], kKyModifierStateShift);
}

TEST_F(X11ScreenTest, MovesQueuedInARowKeepOnlyTheLastPosition) {
  MakeWindow();
  for (int t_x : {120, 130, 140}) XTestFakeMotionEvent(m_display, DefaultScreen(m_display), t_x, 140, 0);
  XSync(m_display, False);
  m_screen->wait(0.1, false, false);
  KyWindowsPendingEvent *t_head = m_screen->getpendinginput();
  ASSERT_NE(t_head, nullptr);
  // The queue is a ring, so an entry that is its own successor is the only one.
  EXPECT_EQ(t_head->next(), t_head);
  EXPECT_EQ(t_head->event.xmotion.x_root, 140);
}

TEST_F(X11ScreenTest, TheWindowManagersIconicStateIconifiesAndNormalStateRestores) {
  Window t_window = MakeWindow();
  Atom t_state = XInternAtom(m_display, "WM_STATE", False);
  for (long t_value : {long(IconicState), long(NormalState)}) {
    // The test plays the window manager: the property holds the state and an icon window, here
    // none. Xlib takes 32-bit property data as an array of long, even where long has 64 bits.
    long t_data[2] = {t_value, 0};
    XChangeProperty(m_display, t_window, t_state, t_state, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(t_data), 2);
    XFlush(m_display);
    Pump(0.1);
  }
  EXPECT_EQ(m_recorder.log, (Lines{"iconify", "uniconify"}));
}

TEST_F(X11ScreenTest, FlushingPressesAndTakingClicksWorkOnQueuedInput) {
  MakeWindow();
  Click(1);
  usleep(300000);
  Tap(XK_z);
  XSync(m_display, False);
  m_screen->flushevents(1);
  Pump(0.1);
  // The press went; the release and the key stay.
  EXPECT_EQ(m_recorder.log, (Lines{"up 1", "keydown z 122", "keyup z 122"}));

  m_recorder.log.clear();
  usleep(300000);
  XTestFakeButtonEvent(m_display, 1, True, 0);
  XTestFakeButtonEvent(m_display, 1, False, 0);
  XSync(m_display, False);
  // Starts as true, so finding false afterwards proves that getmouseclick set it.
  bool t_abort = true;
  EXPECT_TRUE(m_screen->getmouseclick(1, t_abort));
  EXPECT_FALSE(t_abort);
  EXPECT_FALSE(m_screen->getmouseclick(1, t_abort));
  // Taking the click removes both its press and its release, so nothing is left to dispatch.
  Pump(0.1);
  EXPECT_TRUE(m_recorder.log.empty());
}

TEST_F(X11ScreenTest, PointerAndModifiersAnswerFromTheServer) {
  m_screen->setmouse(321, 234);
  int16_t t_x = 0, t_y = 0;
  m_screen->querymouse(t_x, t_y);
  EXPECT_EQ(t_x, 321);
  EXPECT_EQ(t_y, 234);
  Key(XK_Shift_L, true);
  XSync(m_display, False);
  EXPECT_EQ(m_screen->querymodifiers() & kKyModifierStateShift, kKyModifierStateShift);
  KyEvalContext t_keys;
  m_screen->getkeysdown(t_keys);
  EXPECT_EQ(std::string(t_keys.getstring().chars, t_keys.getstring().length), "65505");
  Key(XK_Shift_L, false);
  XSync(m_display, False);
  EXPECT_EQ(m_screen->querymodifiers(), 0);
}

TEST_F(X11ScreenTest, ACloseRequestReachesTheEngine) {
  Window t_window = MakeWindow();
  XEvent t_event = {};
  t_event.xclient.type = ClientMessage;
  t_event.xclient.window = t_window;
  t_event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
  t_event.xclient.format = 32;
  t_event.xclient.data.l[0] = static_cast<long>(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
  // With an empty event mask, the server sends the event to the client that created the window,
  // which is this screen's connection.
  XSendEvent(m_display, t_window, False, NoEventMask, &t_event);
  XFlush(m_display);
  Pump(0.1);
  EXPECT_EQ(m_recorder.log, Lines{"close"});
}

TEST_F(X11ScreenTest, FocusLeavingEveryWindowSuspendsAndComingBackResumes) {
  Window t_window = MakeWindow();
  KyScopedRestore<bool> t_active(Kyappactive, true);
  // The pointer is still over the window, so X also sends it a focus-in of the pointer kind. That
  // one must not count as the focus coming back.
  XSetInputFocus(m_display, PointerRoot, RevertToPointerRoot, CurrentTime);
  XSync(m_display, False);
  Pump(0.1);
  XSetInputFocus(m_display, t_window, RevertToParent, CurrentTime);
  XSync(m_display, False);
  Pump(0.1);
  EXPECT_EQ(m_recorder.log, (Lines{"suspend", "resume"}));
}

TEST_F(X11ScreenTest, TheWindowShowsItsBackgroundInAScreenshot) {
  Window t_window = MakeWindow(0x3366CC);
  XClearWindow(m_display, t_window);
  XSync(m_display, False);
  uint32_t t_pixel = 0;
  // The middle of the 200 by 150 window, away from its edges.
  ASSERT_TRUE(KyX11PixelAt(m_display, t_window, 100, 75, t_pixel));
  EXPECT_EQ(t_pixel, 0x3366CCu);
  EXPECT_TRUE(KyX11Screenshot(m_display, DefaultRootWindow(m_display), (testing::TempDir() + "x11_screen_window.png").c_str()));
}

// Displays and scale.

void SetRootResources(Display *p_display, const char *p_text) {
  Atom t_resources = XInternAtom(p_display, "RESOURCE_MANAGER", False);
  // A null text removes the property, which is how a test returns to the unscaled state.
  if (p_text == nullptr)
    XDeleteProperty(p_display, DefaultRootWindow(p_display), t_resources);
  else
    XChangeProperty(p_display, DefaultRootWindow(p_display), t_resources, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(p_text), static_cast<int>(strlen(p_text)));
  XSync(p_display, False);
}

TEST_F(X11ScreenTest, TheDisplayListIsWhatTheServerReportsWithTheWorkArea) {
  int t_count = 0;
  XRRMonitorInfo *t_monitors = XRRGetMonitors(m_display, DefaultRootWindow(m_display), True, &t_count);
  ASSERT_GE(t_count, 1);
  // A work area that leaves out the top 24 pixels: 24 + 1000 is the full height of 1024. It is an
  // array of long because Xlib wants that for format 32.
  long t_work[4] = {0, 24, 1280, 1000};
  Atom t_workarea = XInternAtom(m_display, "_NET_WORKAREA", False);
  XChangeProperty(m_display, DefaultRootWindow(m_display), t_workarea, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char *>(t_work), 4);
  XSync(m_display, False);
  KyDisplayInfo *t_displays = nullptr;
  uint32_t t_listed = 0;
  ASSERT_TRUE(m_screen->fetchdisplays(false, t_displays, t_listed));
  ASSERT_EQ(t_listed, static_cast<uint32_t>(t_count));
  EXPECT_EQ(t_displays[0].index, 0u);
  EXPECT_EQ(t_displays[0].viewport.x, t_monitors[0].x);
  EXPECT_EQ(t_displays[0].viewport.width, t_monitors[0].width);
  EXPECT_EQ(t_displays[0].viewport.height, t_monitors[0].height);
  EXPECT_EQ(t_displays[0].workarea.y, 24);
  EXPECT_EQ(t_displays[0].workarea.height, 1000);
  EXPECT_EQ(t_displays[0].pixel_scale, 1.0f);
  // The list belongs to the caller. It comes from the engine's allocator, while the monitors are
  // Xlib's and need their own free call.
  KyMemoryFree(t_displays);
  XRRFreeMonitors(t_monitors);
  XDeleteProperty(m_display, DefaultRootWindow(m_display), t_workarea);
  XSync(m_display, False);
}

TEST_F(X11ScreenTest, A144DpiScreenScalesRectanglesBothWays) {
  KyScopedRestore<bool> t_scaling(Kyusepixelscaling);
  KyPixelScaleInit();
  SetRootResources(m_display, "Xft.dpi:\t144\n");
  // The change arrives as a root property change.
  Pump(0.05);
  // 96 dpi is scale 1, so 144 / 96 gives 1.5.
  EXPECT_DOUBLE_EQ(m_screen->getsystempixelscale(), 1.5);
  KyRectangle t_device = m_screen->logicaltoscreenrect(KyRectangle{10, 10, 101, 101});
  EXPECT_EQ(t_device.x, 15);
  EXPECT_EQ(t_device.y, 15);
  // The right edge is 111 * 1.5 = 166.5, cut to 166, and 166 - 15 is 151. Going back, 151 / 1.5 is
  // 100.67, which has to come out as 101 again: the way back must round up or a rectangle would
  // shrink with each round trip.
  EXPECT_EQ(t_device.width, 151);
  EXPECT_EQ(t_device.height, 151);
  KyRectangle t_logical = m_screen->screentologicalrect(t_device);
  EXPECT_EQ(t_logical.x, 10);
  EXPECT_EQ(t_logical.width, 101);
  // The width is given in logical units: 1280 / 1.5 is 853.33, cut to 853. The point below is cut
  // in the same way, 16 to 10 and 31 to 20.
  EXPECT_EQ(m_screen->getwidth(), 853);
  KyPoint t_point = m_screen->screentologicalpoint(KyPoint{16, 31});
  EXPECT_EQ(t_point.x, 10);
  EXPECT_EQ(t_point.y, 20);
  SetRootResources(m_display, nullptr);
  Pump(0.05);
  EXPECT_DOUBLE_EQ(m_screen->getsystempixelscale(), 1.0);
}

TEST_F(X11ScreenTest, RectanglesAreFittedOntoTheBoundingArea) {
  // The area spans x 0 to 1280 and y 20 to 1020. A rectangle too far right moves to 1280 - 200 =
  // 1080, and one too low to 1020 - 100 = 920. With the margin asked for, the top one lands at 36,
  // which is 16 below the area's top.
  KyScopedRestore<KyRectangle> t_bounds(Kywindowboundingrect, KyRectangle{0, 20, 1280, 1000});
  struct Case {
    KyRectangle in;
    bool margin;
    int16_t x, y;
  } t_cases[] = {
      {{-50, 100, 200, 100}, false, 0, 100},
      {{1200, 100, 200, 100}, false, 1080, 100},
      // Wider than the area: at its left edge.
      {{10, 100, 2000, 100}, false, 0, 100},
      {{-10, 100, 2000, 100}, false, 0, 100},
      {{10, 0, 200, 100}, true, 10, 36},
      {{10, 980, 200, 100}, false, 10, 920},
  };
  for (const Case &t_case : t_cases) {
    // A copy, as the call moves the rectangle in place and the failure messages print the original
    // position.
    KyRectangle t_rect = t_case.in;
    m_screen->fitrecttodisplay(t_rect, t_case.margin, 1);
    EXPECT_EQ(t_rect.x, t_case.x) << t_case.in.x;
    EXPECT_EQ(t_rect.y, t_case.y) << t_case.in.y;
  }
}

// The relaunch hand-over.

std::string SocketPath() { return "/tmp/qor-relaunch-test-" + std::to_string(getpid()) + ".sock"; }

TEST_F(X11ScreenTest, ASecondInstanceHandsItsCommandLineOver) {
  std::string t_path = SocketPath();
  ASSERT_TRUE(m_screen->listenforrelaunch(t_path.c_str()));
  struct stat t_status;
  ASSERT_EQ(stat(t_path.c_str(), &t_status), 0);
  // Only the owner may read or write the socket.
  EXPECT_EQ(t_status.st_mode & 0777, 0600u);

  uint64_t t_answer = 0;
  bool t_sent = false;
  // The sender waits for an answer that this thread gives only while it pumps, so it needs a
  // thread of its own. Its two results are read after the join.
  std::thread t_sender([&] { t_sent = KyRelaunchSend(t_path.c_str(), "open \"C:\\my files\\a.txt\"  -x ", t_answer); });
  for (int i = 0; i < 50 && m_recorder.relaunched.empty(); i++) Pump(0.05);
  t_sender.join();
  EXPECT_TRUE(t_sent);
  EXPECT_EQ(t_answer, 7u);
  // Quotes keep the space inside an argument, backslashes become slashes, and neither the double
  // space nor the one at the end makes an empty argument.
  EXPECT_EQ(m_recorder.relaunched, (std::vector<std::string>{"open", "C:/my files/a.txt", "-x"}));
}

TEST_F(X11ScreenTest, ARelaunchRequestFromAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  std::string t_path = SocketPath();
  ASSERT_TRUE(m_screen->listenforrelaunch(t_path.c_str()));
  // Even with the file opened to everyone, the peer's identity is checked.
  chmod(t_path.c_str(), 0666);
  pid_t t_child = fork();
  if (t_child == 0) {
    // The code 3 tells a failed change of user apart from a refused request, which is 1. The child
    // leaves through _exit, so it runs none of the test's cleanup on the X connection it shares
    // with the parent.
    if (setuid(65534) != 0) _exit(3);
    uint64_t t_answer = 0;
    _exit(KyRelaunchSend(t_path.c_str(), "intruder", t_answer) ? 0 : 1);
  }
  int t_status = 0;
  for (int i = 0; i < 40; i++) {
    // The parent is the listening side and has to pump for the child to get anywhere, so it polls
    // for the child's end and does not block in waitpid.
    Pump(0.05);
    if (waitpid(t_child, &t_status, WNOHANG) == t_child) break;
  }
  EXPECT_TRUE(WIFEXITED(t_status));
  // If the child does not end within the 40 rounds, t_status is still 0, which reads as exit code
  // 0 and fails here.
  EXPECT_EQ(WEXITSTATUS(t_status), 1);
  EXPECT_TRUE(m_recorder.relaunched.empty());
}

TEST(RelaunchSplit, ArgumentsFollowTheSplittingRules) {
  struct Case {
    const char *text;
    std::vector<std::string> arguments;
  } t_cases[] = {
      {"", {}},
      {"   ", {}},
      {"a b\tc", {"a", "b", "c"}},
      {"\"two words\" x", {"two words", "x"}},
      {"\"\" y", {"y"}},
      {"\"unclosed quote", {"unclosed quote"}},
      {"c:\\dir\\f", {"c:/dir/f"}},
  };
  for (const Case &t_case : t_cases) {
    // The splitter takes a writable buffer, so each case works on its own copy. The copy has to
    // live until the arguments have been read.
    std::string t_text = t_case.text;
    char **t_arguments;
    uint32_t t_count;
    ASSERT_TRUE(KyRelaunchSplit(&t_text[0], t_arguments, t_count));
    std::vector<std::string> t_got(t_arguments, t_arguments + t_count);
    EXPECT_EQ(t_got, t_case.arguments) << t_case.text;
    // One call frees the array; the argument strings are not freed one by one.
    KyMemoryFree(t_arguments);
  }
}

// The program itself.

// The shipped program waits on the X11 screen: a script's wait lasts its
// time there, and the program ends when the script quits. (With a user
// interface put goes to the message box, so the script writes a file.)
TEST_F(X11ScreenTest, AnInstallersWaitRunsOnTheScreen) {
  // An array and not a pointer to a literal, as mkdtemp writes the chosen name over the X
  // characters.
  char t_template[] = "/tmp/ky_x11_wait_XXXXXX";
  ASSERT_NE(mkdtemp(t_template), nullptr);
  std::string t_folder = t_template;
  ASSERT_TRUE(PackInstaller("script \"Run\"\non startUp\n"
                            "  wait 500 milliseconds with messages\n"
                            "  put \"waited\" into url (\"file:\" & $1 & \"/out.txt\")\n"
                            "  quit 0\nend startUp\n",
                            t_folder));
  auto t_start = std::chrono::steady_clock::now();
  // The folder is passed as the first argument, which the script reads as $1 to know where to
  // write out.txt.
  ProcessOutcome t_run = RunProcess(t_folder + "/setup", {t_folder});
  EXPECT_GE(Seconds(t_start), 0.5);
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  FILE *t_file = fopen((t_folder + "/out.txt").c_str(), "r");
  // Filled with zeros, so a file that was not written leaves an empty string and the comparison
  // fails plainly.
  char t_text[64] = {0};
  if (t_file != nullptr) {
    size_t t_read = fread(t_text, 1, sizeof(t_text) - 1, t_file);
    t_text[t_read] = 0;
    fclose(t_file);
  }
  EXPECT_STREQ(t_text, "waited");
  std::string t_remove = "rm -rf '" + t_folder + "'";
  EXPECT_EQ(system(t_remove.c_str()), 0);
}

TEST_F(X11ScreenTest, TheProgramOpensTheScreenWhenADisplayIsThere) {
  // With a display the start gets past the screen to the installer's own
  // check; with none it stops at the screen, as without -ui before.
  ProcessOutcome t_with = RunProcess(KY_QOR_PATH, {});
  EXPECT_EQ(t_with.err, "Initialization Error: installer corrupted\n");
  ProcessOutcome t_named = RunProcess(KY_QOR_PATH, {"-display", ":9876"});
  // Only the display name differs from the run before, so the other message shows that the start
  // ended at the screen and never reached the installer check.
  EXPECT_EQ(t_named.err, "Initialization Error: window system not available\n");
}

}  // namespace
