// The example installer the build makes (examples/hello: its stack made by
// make_window.ky, packed with the payload), run as a process the way
// `make run` runs it: without a user interface it prints the lines the
// script-only example prints; on an X server of the test's own it shows its
// window, and a real click on "Install" fills the progress bar, writes the
// payload and ends with status 0, while "Cancel" ends with status 2 and
// writes nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <atomic>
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

  // Starts the installer with a user interface and waits for its window to
  // show, drawn: the bar's frame differs from the card around it.
  bool startwindowed() {
    m_process = StartProcess(KY_HELLO_INSTALLER, {m_target});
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
    std::atomic<bool> t_ended{false};
    const int t_pid = m_process.pid;
    std::thread t_watchdog([&t_ended, t_pid] {
      for (int i = 0; i < 600 && !t_ended; i++) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!t_ended) kill(t_pid, SIGKILL);
    });
    ProcessOutcome t_outcome = FinishProcess(m_process);
    t_ended = true;
    t_watchdog.join();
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

  void screenshot(const char *p_name) {
    const std::string t_path = testing::TempDir() + p_name;
    EXPECT_TRUE(KyX11Screenshot(m_display, m_window, t_path.c_str()));
    printf("the installer's window drawn to %s\n", t_path.c_str());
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

TEST_F(HelloWindowTest, ClickingCancelEndsWithANonZeroStatusAndWritesNothing) {
  ASSERT_TRUE(startwindowed());
  click(kCancel);
  ProcessOutcome t_end_of_run = finish();
  EXPECT_EQ(t_end_of_run.status, 2) << t_end_of_run.err;
  EXPECT_FALSE(FileExists(m_target));
}

}  // namespace
