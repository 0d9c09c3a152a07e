// Real presses in the shipped program under Xvfb set the click location, so
// the click functions answer for the place pressed: a click on a line of a
// list field gives that line, its text and its character, in "mouseDown"
// already and in "mouseUp".
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/installer_window.h"

namespace {

// A list field of four one-word lines; ready, the stack logs where each
// line is drawn.
const char kProject[] =
    "script \"Click Project\"\n"
    "on startUp\n"
    "  create stack \"Clicks\"\n"
    "  set the defaultStack to \"Clicks\"\n"
    "  set the rect of stack \"Clicks\" to 100,100,400,300\n"
    "  create field \"List\"\n"
    "  set the rect of field \"List\" to 20,20,220,180\n"
    "  set the listBehavior of field \"List\" to true\n"
    "  put \"alpha\" & return & \"beta\" & return & \"gamma\" & return & \"delta\" into field \"List\"\n"
    "  set the script of field \"List\" to url (\"file:\" & $2 & \"/list.ky\")\n"
    "  set the script of stack \"Clicks\" to the script of stack \"Click Project\"\n"
    "  send \"ready\" to me in 0 seconds\n"
    "end startUp\n"
    "on ready\n"
    "  repeat with i = 1 to 4\n"
    "    logLine \"line\" && i && the formattedRect of line i of field \"List\" of stack \"Clicks\"\n"
    "  end repeat\n"
    "  logLine \"ready\"\n"
    "end ready\n";
const char kListScript[] =
    "on mouseDown\n  logLine \"down\" && the clickLine\nend mouseDown\n"
    "on mouseUp\n"
    "  logLine \"up\" && the clickLoc & \"|\" & the clickLine & \"|\" & the clickText & \"|\" & the clickChar & \"|\" "
    "& the clickChunk\n"
    "end mouseUp\n";

using ClickLocationWindowTest = KyInstallerWindowTest;

TEST_F(ClickLocationWindowTest, AClickOnALineOfAListFieldGivesThatLine) {
  writefile("list.ky", kListScript);
  ASSERT_TRUE(start(std::string(kProject) + kLogHandler));
  const Window t_window = waitforwindow("Clicks");
  ASSERT_NE(t_window, 0u);
  ASSERT_TRUE(waitforlog("ready\n"));
  // Where each line is: "line N left,top,right,bottom".
  int t_left[5] = {}, t_middle[5] = {};
  std::istringstream t_lines(log());
  std::string t_word;
  int t_number, t_top, t_right, t_bottom;
  char t_comma;
  while (t_lines >> t_word && t_word == "line" && t_lines >> t_number >> t_left[0] >> t_comma >> t_top >> t_comma >>
                                                      t_right >> t_comma >> t_bottom) {
    ASSERT_TRUE(t_number >= 1 && t_number <= 4);
    t_left[t_number] = t_left[0];
    t_middle[t_number] = (t_top + t_bottom) / 2;
  }
  ASSERT_NE(t_middle[4], 0) << log();

  // Not the first line first, and back to an earlier one after.
  const struct {
    int line;
    const char *text;
    const char *chunk;
  } t_cases[] = {
      {3, "gamma", "char 12 to 16 of field 1"},
      {1, "alpha", "char 1 to 5 of field 1"},
      {4, "delta", "char 18 to 22 of field 1"},
  };
  for (const auto &t_case : t_cases) {
    const std::string t_before = log();
    const int t_x = t_left[t_case.line] + 3, t_y = t_middle[t_case.line];
    click(t_window, t_x, t_y);
    const std::string t_line = "line " + std::to_string(t_case.line) + " of field 1";
    const std::string t_expected = "down " + t_line + "\nup " + std::to_string(t_x) + "," + std::to_string(t_y) +
                                   "|" + t_line + "|" + t_case.text + "|" + t_case.text[0] + "|" + t_case.chunk +
                                   "\n";
    EXPECT_TRUE(waitforlog(t_before + t_expected)) << after(log(), t_before) << "\nnot\n" << t_expected;
  }
  screenshot(t_window, "click_location_list.png");
}

}  // namespace
