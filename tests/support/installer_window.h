// KyInstallerWindowTest: a script-only stack packed as an installer and run
// with a user interface on an X server of the test suite's own, so a test
// meets its windows as a person does: it finds them by title, clicks and
// types into them with XTest, reads their pixels and keeps screenshots.
//
// The script learns the path of a log file as $1 (kLogHandler gives it a
// "logLine" command that adds a line there) and the test's scratch folder
// as $2, where the test may leave files (scripts for the objects the stack
// makes, read with url ("file:" & $2 & "/name")). The test waits for what
// it expects to appear in the log or on the screen, so nothing depends on
// how fast either side runs. A run left going at the end of a test is
// killed.
#ifndef KY_TESTS_SUPPORT_INSTALLER_WINDOW_H
#define KY_TESTS_SUPPORT_INSTALLER_WINDOW_H

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdint>
#include <string>

#include "support/process_run.h"

class KyInstallerWindowTest : public testing::Test {
 protected:
  // Appended to a test's stack script: "logLine text" adds a line to the log.
  static const char kLogHandler[];

  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Packs p_script (a whole script-only stack) and starts it with a user
  // interface, the log's path as $1.
  bool startwith(const std::string &p_qor_path, const std::string &p_script);
#ifdef KY_QOR_PATH
  bool start(const std::string &p_script) { return startwith(KY_QOR_PATH, p_script); }
#endif
  // A file in the scratch folder, for the script to read (the names
  // "stack.ky", "setup" and "log.txt" are the run's own).
  void writefile(const char *p_name, const std::string &p_text);
  // The viewable top-level window of that title, waited for; 0 when none
  // came within half a minute.
  Window waitforwindow(const char *p_title);
  // Waits until the log holds p_text after what it held when p_since was
  // taken (half a minute at most) and answers whether it came.
  bool waitforlog(const std::string &p_text, const std::string &p_since = std::string());
  std::string log() const;
  // The log after what it held when p_since was taken.
  static std::string after(const std::string &p_log, const std::string &p_since);

  // The pointer to a point of the window and a click of the button there
  // (two clicks soon after each other near one point of one window make a
  // double click).
  void click(Window p_window, int p_x, int p_y, unsigned p_button = 1);
  void moveto(Window p_window, int p_x, int p_y);
  // A key tapped, with Shift held when asked.
  void tap(unsigned long p_keysym, bool p_shift = false);
  // The window's 0xRRGGBB pixel; 0x1000000 when it cannot be read.
  uint32_t pixel(Window p_window, int p_x, int p_y);
  // Waits (half a minute at most) for the pixel to show that colour.
  bool waitforpixel(Window p_window, int p_x, int p_y, uint32_t p_colour);
  // A picture of the window under $KY_TEST_PNG_DIR, when that is set.
  void screenshot(Window p_window, const char *p_name);
  // The title the window shows.
  std::string title(Window p_window);

  // Waits for the run to end (one still going after a minute is killed).
  ProcessOutcome finish();

  Display *m_display = nullptr;
  std::string m_folder;
  std::string m_log;
  RunningProcess m_process = {-1, -1, -1};
};

#endif
