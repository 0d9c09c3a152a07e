// The example installer the build makes (examples/hello: its stack made by
// make_window.ky, packed with the payload), run as a process the way
// `make run` runs it: without a user interface it prints the lines the
// script-only example prints; on an X server of the test's own it shows its
// window, and a real click on "Install" fills the progress bar, writes the
// payload and ends with status 0, while "Cancel" (or the window manager's
// close) ends with status 2 and leaves nothing written, also when it comes
// during the copy. Tab moves only between the two buttons.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "support/file_bytes.h"
#include "support/process_run.h"
#include "support/x11_screenshot.h"
#include "support/x11_top_window.h"
#include "support/xvfb_display.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

namespace {

KyXvfbDisplay s_server;

const char *const kItems[] = {"readme.txt", "docs/guide.txt", "docs/notes/changes.txt"};

// Where make_window.ky puts the controls, in the window's coordinates.
struct Spot {
  int x;
  int y;
};
constexpr Spot kInstall = {316, 330};
constexpr Spot kCancel = {420, 330};
// Inside the progress bar (16,252 to 464,272) and its 2-pixel frame: the
// first pixels of each end of its middle row, searched kEndWidth pixels
// towards the other end.
constexpr Spot kBarStart = {18, 262};
constexpr Spot kBarEnd = {461, 262};
constexpr int kEndWidth = 16;

bool Dark(uint32_t p_pixel) { return (p_pixel >> 16 & 0xFF) < 0x40 && (p_pixel >> 8 & 0xFF) < 0x40 && (p_pixel & 0xFF) < 0x40; }

// A front script the test packs beside the window's stack: on the first
// payloadProgress it leaves "copying" beside the target and holds the copy
// until the test leaves "go" there, so a click sent in between lands while
// files are being written; and it writes each focusIn to standard output,
// leaving "focusN" beside the target for the Nth.
const char kProbeScript[] =
    "script \"Probe\"\n"
    "local sHeld\n"
    "on payloadProgress\n"
    "  if sHeld is empty then\n"
    "    put true into sHeld\n"
    "    put \"copying\" into url (\"file:\" & scratch() & \"/copying\")\n"
    "    wait until there is a file (scratch() & \"/go\")\n"
    "  end if\n"
    "  pass payloadProgress\n"
    "end payloadProgress\n"
    "local sFocusCount\n"
    "on focusIn\n"
    "  write \"focus \" & the short name of the target & return to stdout\n"
    "  add 1 to sFocusCount\n"
    "  put empty into url (\"file:\" & scratch() & \"/focus\" & sFocusCount)\n"
    "  pass focusIn\n"
    "end focusIn\n"
    "function scratch\n"
    "  set the itemDelimiter to \"/\"\n"
    "  return item 1 to -2 of $1\n"
    "end scratch\n";
constexpr int kManyFiles = 200;

std::string Payload(const char *p_item) { return ReadFileBytes(std::string(KY_HELLO_SOURCE "/payload/") + p_item); }

// The window goes when the installer quits, maybe between two reads of it;
// a read that fails then answers false instead of ending the test program.
int IgnoreXErrors(Display *, XErrorEvent *) { return 0; }

class HelloWindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(s_server.start()) << s_server.error();
    XSetErrorHandler(IgnoreXErrors);
  }
  static void TearDownTestSuite() { s_server.stop(); }

  void SetUp() override {
    ASSERT_TRUE(FileExists(KY_HELLO_INSTALLER)) << KY_HELLO_INSTALLER << " is not built";
    char t_template[] = "/tmp/ky_hello_window_XXXXXX";
    ASSERT_NE(mkdtemp(t_template), nullptr);
    m_folder = t_template;
    m_target = m_folder + "/target";
  }

  void TearDown() override {
    // A run the test gave up on is not left waiting for a click.
    if (m_process.pid > 0) {
      kill(m_process.pid, SIGKILL);
      finish();
    }
    if (m_display != nullptr) XCloseDisplay(m_display);
    RemoveTree(m_folder);
  }

  // The window's stack packed as the build packs it, but with a payload of
  // many small files in two folders and the probe as a front script.
  bool packprobed() {
    const std::string t_payload = m_folder + "/payload";
    if (mkdir(t_payload.c_str(), 0755) != 0 || mkdir((t_payload + "/one").c_str(), 0755) != 0 ||
        mkdir((t_payload + "/two").c_str(), 0755) != 0)
      return false;
    for (int i = 0; i < kManyFiles; i++)
      WriteFileBytes(t_payload + (i % 2 == 0 ? "/one/" : "/two/") + std::to_string(i) + ".txt",
                     "file " + std::to_string(i) + "\n");
    WriteFileBytes(m_folder + "/probe.ky", kProbeScript);
    WriteFileBytes(m_folder + "/startup.txt", "insert the script of stack \"Probe\" into front\n");
    const std::string t_qor = KY_QOR_PATH;
    ProcessOutcome t_packed = RunProcess(t_qor.substr(0, t_qor.rfind('/')) + "/qor-pack",
                                         {"--startup", m_folder + "/startup.txt", "--aux", m_folder + "/probe.ky",
                                          "--payload", t_payload, "-o", m_folder + "/probed", KY_HELLO_STACK});
    EXPECT_EQ(t_packed.status, 0) << t_packed.err;
    return t_packed.status == 0;
  }

  // Waits for a file the probe writes; false after a minute.
  bool waitforfile(const std::string &p_path) {
    for (int i = 0; i < 600; i++) {
      if (FileExists(p_path)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // Starts the installer with a user interface and waits for its window to
  // show, drawn: the bar's frame differs from the card around it.
  bool startwindowed(const std::string &p_installer = KY_HELLO_INSTALLER) {
    m_process = StartProcess(p_installer, {m_target});
    if (m_process.pid <= 0) return false;
    m_display = XOpenDisplay(s_server.name().c_str());
    if (m_display == nullptr) return false;
    for (int i = 0; i < 600; i++) {
      m_window = KyX11ViewableWindowNamed(m_display, "Hello Installer");
      uint32_t t_card = 0, t_frame = 0;
      if (m_window != 0 && pixel({8, 8}, t_card) && pixel({16, 262}, t_frame) && t_card != t_frame) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Waits for the installer to end; one still running after a minute is
  // killed, so a click that went nowhere fails the test instead of hanging it.
  ProcessOutcome finish() {
    ProcessOutcome t_outcome = FinishProcessWithin(m_process, 60);
    m_process.pid = -1;
    return t_outcome;
  }

  bool pixel(Spot p_spot, uint32_t &r_pixel) { return KyX11PixelAt(m_display, m_window, p_spot.x, p_spot.y, r_pixel); }

  // Whether the end of the bar at p_end shows p_colour.
  bool find(Spot p_end, uint32_t p_colour) {
    uint32_t t_found = 0;
    return search(p_end, [p_colour](uint32_t p_pixel) { return p_pixel == p_colour; }, t_found);
  }
  // A colour other than p_colour at the end of the bar at p_end.
  bool findnot(Spot p_end, uint32_t p_colour, uint32_t &r_found) {
    return search(p_end, [p_colour](uint32_t p_pixel) { return p_pixel != p_colour; }, r_found);
  }
  template <typename Test>
  bool search(Spot p_end, Test p_test, uint32_t &r_found) {
    const int t_step = p_end.x < kBarEnd.x ? 1 : -1;
    for (int i = 0; i < kEndWidth; i++) {
      uint32_t t_pixel = 0;
      if (!pixel({p_end.x + i * t_step, p_end.y}, t_pixel)) return false;
      if (p_test(t_pixel)) {
        r_found = t_pixel;
        return true;
      }
    }
    return false;
  }

  void click(Spot p_spot) {
    int t_x = 0, t_y = 0;
    Window t_child;
    XTranslateCoordinates(m_display, m_window, DefaultRootWindow(m_display), p_spot.x, p_spot.y, &t_x, &t_y,
                          &t_child);
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), t_x, t_y, 0);
    XTestFakeButtonEvent(m_display, 1, True, 0);
    XTestFakeButtonEvent(m_display, 1, False, 0);
    XSync(m_display, False);
  }

  // What a window manager sends when its close box is clicked.
  void closewindow() {
    XEvent t_event = {};
    t_event.xclient.type = ClientMessage;
    t_event.xclient.window = m_window;
    t_event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
    t_event.xclient.format = 32;
    t_event.xclient.data.l[0] = static_cast<long>(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
    t_event.xclient.data.l[1] = CurrentTime;
    XSendEvent(m_display, m_window, False, NoEventMask, &t_event);
    XSync(m_display, False);
  }

  void tap(KeySym p_key) {
    const KeyCode t_code = XKeysymToKeycode(m_display, p_key);
    XTestFakeKeyEvent(m_display, t_code, True, 0);
    XTestFakeKeyEvent(m_display, t_code, False, 0);
    XSync(m_display, False);
  }

  // Cancel in one of the two ways a person has.
  void cancel(bool p_by_closing) {
    if (p_by_closing)
      closewindow();
    else
      click(kCancel);
  }

  // A picture for a person to look at, only when a folder is given for it.
  void screenshot(const char *p_name) {
    const char *t_dir = getenv("KY_TEST_PNG_DIR");
    if (t_dir == nullptr) return;
    const std::string t_path = std::string(t_dir) + "/" + p_name;
    EXPECT_TRUE(KyX11Screenshot(m_display, m_window, t_path.c_str()));
  }

  std::string m_folder;
  std::string m_target;
  RunningProcess m_process = {-1, -1, -1};
  Display *m_display = nullptr;
  Window m_window = 0;
};

TEST_F(HelloWindowTest, WithoutAUserInterfaceItPrintsTheLinesOfTheScriptOnlyExample) {
  ProcessOutcome t_run = RunProcess(KY_HELLO_INSTALLER, {"-ui", m_target});
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.err, "");
  EXPECT_EQ(t_run.out.rfind("hello: unpacking the Hello installer\n", 0), 0u) << t_run.out;
  for (const char *t_item : kItems) {
    std::string t_source = Payload(t_item);
    EXPECT_EQ(ReadFileBytes(m_target + "/" + t_item), t_source) << t_item;
    std::string t_line = std::string("  ") + t_item + ": " + std::to_string(t_source.size()) + " of " +
                         std::to_string(t_source.size()) + " bytes\n";
    EXPECT_NE(t_run.out.find(t_line), std::string::npos) << t_run.out;
  }
  EXPECT_NE(t_run.out.find("hello: installed 3 files into " + m_target + "\n"), std::string::npos) << t_run.out;
}

TEST_F(HelloWindowTest, ClickingInstallFillsTheBarWritesThePayloadAndEndsWithStatusZero) {
  ASSERT_TRUE(startwindowed());
  uint32_t t_empty_start = 0, t_empty_end = 0;
  ASSERT_TRUE(pixel(kBarStart, t_empty_start) && pixel(kBarEnd, t_empty_end));
  EXPECT_EQ(t_empty_start, t_empty_end) << "the bar is empty before the click";
  uint32_t t_other = 0;
  EXPECT_FALSE(findnot(kBarStart, t_empty_start, t_other)) << std::hex << t_other;
  // The welcome text shows: ink on the field's first line.
  bool t_ink = false;
  for (int x = 20; x < 200 && !t_ink; x++)
    for (int y = 18; y < 34 && !t_ink; y++) {
      uint32_t t_pixel = 0;
      t_ink = pixel({x, y}, t_pixel) && Dark(t_pixel);
    }
  EXPECT_TRUE(t_ink) << "no text in the welcome field";
  screenshot("hello_window_before.png");
  // Nothing is written until the click.
  EXPECT_FALSE(FileExists(m_target + "/readme.txt"));

  click(kInstall);
  // The script waits a second with the bar full before it quits, so the
  // last frame can be read while the window is still there. The fill may
  // be drawn in blocks, so each end is searched a few pixels wide.
  bool t_full = false;
  uint32_t t_fill = t_empty_start;
  for (int i = 0; i < 600 && !t_full; i++) {
    t_full = findnot(kBarStart, t_empty_start, t_fill) && find(kBarEnd, t_fill);
    if (!t_full) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(t_full) << std::hex << "fill " << t_fill << ", empty " << t_empty_start;
  screenshot("hello_window_installed.png");

  ProcessOutcome t_end_of_run = finish();
  EXPECT_EQ(t_end_of_run.status, 0) << t_end_of_run.err;
  // (A sanitizer build may add its statistics.)
  EXPECT_EQ(t_end_of_run.err.find("error"), std::string::npos) << t_end_of_run.err;
  for (const char *t_item : kItems) EXPECT_EQ(ReadFileBytes(m_target + "/" + t_item), Payload(t_item)) << t_item;
}

TEST_F(HelloWindowTest, CancelOrClosingTheWindowEndsWithStatusTwoAndWritesNothing) {
  for (bool t_by_closing : {false, true}) {
    SCOPED_TRACE(t_by_closing ? "closing the window" : "clicking Cancel");
    ASSERT_TRUE(startwindowed());
    cancel(t_by_closing);
    ProcessOutcome t_end_of_run = finish();
    EXPECT_EQ(t_end_of_run.status, 2) << t_end_of_run.err;
    EXPECT_FALSE(FileExists(m_target));
    XCloseDisplay(m_display);
    m_display = nullptr;
  }
}

// The probe holds the copy at its first file while the test cancels, so
// the cancel lands during the copy whatever the speed of the machine: the
// file being written is finished, the copy stops, and everything this run
// made is removed, the target folder included.
TEST_F(HelloWindowTest, CancelDuringTheCopyRemovesWhatWasWrittenAndEndsWithStatusTwo) {
  ASSERT_TRUE(packprobed());
  for (bool t_by_closing : {false, true}) {
    SCOPED_TRACE(t_by_closing ? "closing the window" : "clicking Cancel");
    RemoveTree(m_folder + "/go");
    RemoveTree(m_folder + "/copying");
    ASSERT_TRUE(startwindowed(m_folder + "/probed"));
    click(kInstall);
    ASSERT_TRUE(waitforfile(m_folder + "/copying"));
    EXPECT_TRUE(FileExists(m_target + "/one"));
    if (!t_by_closing) screenshot("hello_window_copying.png");
    cancel(t_by_closing);
    WriteFileBytes(m_folder + "/go", "");
    ProcessOutcome t_end_of_run = finish();
    EXPECT_EQ(t_end_of_run.status, 2) << t_end_of_run.err;
    EXPECT_FALSE(FileExists(m_target)) << "the copy was not undone";
    XCloseDisplay(m_display);
    m_display = nullptr;
  }
}

// Neither the welcome text nor the bar and status line take the focus: the
// window opens with it on "Install", and Tab goes from button to button.
TEST_F(HelloWindowTest, TabMovesBetweenTheTwoButtonsOnly) {
  ASSERT_TRUE(packprobed());
  ASSERT_TRUE(startwindowed(m_folder + "/probed"));
  // Keys go where the pointer is: over the card, clear of the controls.
  int t_x = 0, t_y = 0;
  Window t_child;
  XTranslateCoordinates(m_display, m_window, DefaultRootWindow(m_display), 8, 350, &t_x, &t_y, &t_child);
  XTestFakeMotionEvent(m_display, DefaultScreen(m_display), t_x, t_y, 0);
  // Without a window manager nothing gives the window the keyboard but the
  // pointer, which a busy server may not have moved yet; give it outright.
  XSetInputFocus(m_display, m_window, RevertToPointerRoot, CurrentTime);
  XSync(m_display, False);
  for (int i = 0; i < 4; i++) tap(XK_Tab);
  // Closing quits at once, so the keys are seen through before it: the
  // opening focus and one a Tab.
  ASSERT_TRUE(waitforfile(m_folder + "/focus5"));
  screenshot("hello_window_tabbed.png");
  closewindow();
  ProcessOutcome t_end_of_run = finish();
  EXPECT_EQ(t_end_of_run.status, 2) << t_end_of_run.err;
  EXPECT_EQ(t_end_of_run.out.rfind("focus Install\nfocus Cancel\nfocus Install\nfocus Cancel\nfocus Install\n", 0),
            0u)
      << t_end_of_run.out;
  EXPECT_EQ(t_end_of_run.out.find("focus Welcome"), std::string::npos) << t_end_of_run.out;
}

}  // namespace
