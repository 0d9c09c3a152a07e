/*
 * Runs a packed installer on a private X server and plays its user through XTest. The server is
 * shared by the tests of a suite, while each test has its own display connection, scratch folder,
 * log and process. A test calls startwith, finds a window by title, sends input and polls the log
 * or pixels for the effect. Either finish or TearDown collects the process, and m_process.pid
 * tells which of them still has to.
 */
#include "support/installer_window.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "support/file_bytes.h"
#include "support/installer_run.h"
#include "support/x11_screenshot.h"
#include "support/x11_top_window.h"
#include "support/xvfb_display.h"

namespace {

KyXvfbDisplay s_server;

// A window may go between two reads of it (a stack closing, the run
// quitting); the read fails instead of ending the test program.
int IgnoreXErrors(Display *, XErrorEvent *) { return 0; }

// Polls p_done every 20 ms for half a minute at most.
template <typename Done>
bool WaitFor(Done p_done) {
  // 1500 rounds of 20 ms make 30 seconds, plus the time p_done itself takes. The check after the
  // loop catches a change during the last sleep.
  for (int i = 0; i < 1500; i++) {
    if (p_done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return p_done();
}

}  // namespace

const char KyInstallerWindowTest::kLogHandler[] =
    "\non logLine pText\n"
    "  open file $1 for append\n"
    "  write pText & return to file $1\n"
    "  close file $1\n"
    "end logLine\n";

void KyInstallerWindowTest::SetUpTestSuite() {
  ASSERT_TRUE(s_server.start()) << s_server.error();
  XSetErrorHandler(IgnoreXErrors);
}

void KyInstallerWindowTest::TearDownTestSuite() { s_server.stop(); }

void KyInstallerWindowTest::SetUp() {
  char t_template[] = "/tmp/ky_installer_window_XXXXXX";
  ASSERT_NE(mkdtemp(t_template), nullptr);
  m_folder = t_template;
  m_log = m_folder + "/log.txt";
  m_display = XOpenDisplay(s_server.name().c_str());
  ASSERT_NE(m_display, nullptr);
}

void KyInstallerWindowTest::TearDown() {
  if (m_process.pid > 0) {
    // Killed first, so that FinishProcess does not wait for an installer that would go on running.
    // The log is read before RemoveTree deletes it.
    kill(m_process.pid, SIGKILL);
    const ProcessOutcome t_outcome = FinishProcess(m_process);
    m_process.pid = -1;
    // What the run wrote tells why a test failed.
    if (HasFailure())
      printf("the run's log:\n%s\nits output:\n%s\nits errors:\n%s\n", log().c_str(), t_outcome.out.c_str(),
             t_outcome.err.c_str());
  }
  // TearDown also runs when SetUp stopped at a failed assertion, so the display may never have
  // been opened.
  if (m_display != nullptr) XCloseDisplay(m_display);
  m_display = nullptr;
  RemoveTree(m_folder);
}

bool KyInstallerWindowTest::startwith(const std::string &p_qor_path, const std::string &p_script) {
  if (!PackInstallerWith(p_qor_path, p_script, m_folder)) return false;
  // Emptied for each start, so text found in the log comes from this run.
  WriteFileBytes(m_log, "");
  // No "-ui" here, unlike in RunInstallerScriptWith, so the installer shows its windows.
  m_process = StartProcess(m_folder + "/setup", {m_log, m_folder});
  return m_process.pid > 0;
}

void KyInstallerWindowTest::writefile(const char *p_name, const std::string &p_text) {
  WriteFileBytes(m_folder + "/" + p_name, p_text);
}

Window KyInstallerWindowTest::waitforwindow(const char *p_title) {
  Window t_window = 0;
  // The lambda stores each result in t_window, which therefore stays 0 after a timeout.
  WaitFor([&] { return (t_window = KyX11ViewableWindowNamed(m_display, p_title)) != 0; });
  return t_window;
}

bool KyInstallerWindowTest::waitforlog(const std::string &p_text, const std::string &p_since) {
  return WaitFor([&] { return after(log(), p_since).find(p_text) != std::string::npos; });
}

std::string KyInstallerWindowTest::log() const { return ReadFileBytes(m_log); }

// With p_since "a\n", the log "a\nb\n" gives "b\n". A log that does not begin with p_since is
// returned whole.
std::string KyInstallerWindowTest::after(const std::string &p_log, const std::string &p_since) {
  return p_log.compare(0, p_since.size(), p_since) == 0 ? p_log.substr(p_since.size()) : p_log;
}

void KyInstallerWindowTest::moveto(Window p_window, int p_x, int p_y) {
  int t_x = 0, t_y = 0;
  Window t_child;
  // XTest takes positions on the root window, so the point is translated from window coordinates
  // first.
  XTranslateCoordinates(m_display, p_window, DefaultRootWindow(m_display), p_x, p_y, &t_x, &t_y, &t_child);
  XTestFakeMotionEvent(m_display, DefaultScreen(m_display), t_x, t_y, 0);
  XSync(m_display, False);
}

void KyInstallerWindowTest::click(Window p_window, int p_x, int p_y, unsigned p_button) {
  moveto(p_window, p_x, p_y);
  XTestFakeButtonEvent(m_display, p_button, True, 0);
  XTestFakeButtonEvent(m_display, p_button, False, 0);
  // XSync returns once the server has processed the events, not once the installer has reacted;
  // wait for the log or a pixel to see the effect.
  XSync(m_display, False);
}

// The keysym only picks the physical key. XK_a and XK_A usually share one, so a capital needs
// p_shift as well. Shift goes down before the key and comes up after it.
void KyInstallerWindowTest::tap(unsigned long p_keysym, bool p_shift) {
  const KeyCode t_shift = XKeysymToKeycode(m_display, XK_Shift_L);
  const KeyCode t_code = XKeysymToKeycode(m_display, p_keysym);
  if (p_shift) XTestFakeKeyEvent(m_display, t_shift, True, 0);
  XTestFakeKeyEvent(m_display, t_code, True, 0);
  XTestFakeKeyEvent(m_display, t_code, False, 0);
  if (p_shift) XTestFakeKeyEvent(m_display, t_shift, False, 0);
  XSync(m_display, False);
}

uint32_t KyInstallerWindowTest::pixel(Window p_window, int p_x, int p_y) {
  uint32_t t_pixel = 0;
  // The mask drops bits above the 24 colour bits. The failure value is one more than 0xFFFFFF, so
  // it equals no colour and waitforpixel keeps polling while the window cannot be read.
  return KyX11PixelAt(m_display, p_window, p_x, p_y, t_pixel) ? t_pixel & 0xFFFFFF : 0x1000000;
}

bool KyInstallerWindowTest::waitforpixel(Window p_window, int p_x, int p_y, uint32_t p_colour) {
  return WaitFor([&] { return pixel(p_window, p_x, p_y) == p_colour; });
}

void KyInstallerWindowTest::screenshot(Window p_window, const char *p_name) {
  const char *t_folder = getenv("KY_TEST_PNG_DIR");
  if (t_folder == nullptr || *t_folder == '\0') return;
  const std::string t_path = std::string(t_folder) + "/" + p_name;
  EXPECT_TRUE(KyX11Screenshot(m_display, p_window, t_path.c_str())) << t_path;
  printf("%s\n", t_path.c_str());
}

std::string KyInstallerWindowTest::title(Window p_window) {
  char *t_name = nullptr;
  std::string t_title;
  if (XFetchName(m_display, p_window, &t_name) != 0 && t_name != nullptr) t_title = t_name;
  // XFetchName allocates the name, so it is freed once t_title holds a copy.
  if (t_name != nullptr) XFree(t_name);
  return t_title;
}

ProcessOutcome KyInstallerWindowTest::finish() {
  ProcessOutcome t_outcome = FinishProcessWithin(m_process, 60);
  // Marks the process as collected; otherwise TearDown would signal a pid the system may have
  // given to another process.
  m_process.pid = -1;
  return t_outcome;
}
