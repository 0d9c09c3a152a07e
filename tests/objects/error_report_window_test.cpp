// A script error in a handler a click ran, in the shipped program with a
// user interface under Xvfb: an "errorDialog" handler takes the report; with
// none, or one that passes it, the error's line goes to standard error as it
// does without a user interface, instead of the handler just stopping.
#include <gtest/gtest.h>

#include <string>

#include "support/installer_window.h"

namespace {

// Three buttons whose mouseUp calls a command nobody has: "Plain" on line 2,
// "Caught" (its own errorDialog handler logs the report) on line 3, and
// "Passed" (its handler logs and passes) on line 4; "Quit" ends the run.
const char kProject[] =
    "script \"Error Project\"\n"
    "on startUp\n"
    "  create stack \"Errors\"\n"
    "  set the defaultStack to \"Errors\"\n"
    "  set the rect of stack \"Errors\" to 100,100,500,200\n"
    "  repeat for each item tName in \"Plain,Caught,Passed,Quit\"\n"
    "    create button tName\n"
    "    set the rect of button tName to 10 + 100 * (the number of buttons - 1), 10, 90 + 100 * (the number of buttons - 1), 40\n"
    "    set the script of button tName to url (\"file:\" & $2 & \"/\" & tName & \".ky\")\n"
    "  end repeat\n"
    "  set the script of stack \"Errors\" to the script of stack \"Error Project\"\n"
    "  send \"logLine ready\" to me in 0 seconds\n"
    "end startUp\n";
const char kPlain[] = "on mouseUp\n  frobnicate 1\n  logLine \"plain went on\"\nend mouseUp\n";
const char kCaught[] =
    "on mouseUp\n  put 2 into x\n  frobnicate x\nend mouseUp\n"
    "on errorDialog pErrors\n  logLine \"caught\" && (item 2 of line 1 of pErrors is 3)\nend errorDialog\n";
const char kPassed[] =
    "on mouseUp\n  put 3 into x\n  add 1 to x\n  frobnicate x\nend mouseUp\n"
    "on errorDialog pErrors\n  logLine \"passed\"\n  pass errorDialog\nend errorDialog\n";
const char kQuit[] = "on mouseUp\n  quit 0\nend mouseUp\n";

using ErrorReportWindowTest = KyInstallerWindowTest;

TEST_F(ErrorReportWindowTest, AnErrorNoHandlerTookGoesToStandardError) {
  writefile("Plain.ky", kPlain);
  writefile("Caught.ky", kCaught);
  writefile("Passed.ky", kPassed);
  writefile("Quit.ky", kQuit);
  ASSERT_TRUE(start(std::string(kProject) + kLogHandler));
  const Window t_window = waitforwindow("Errors");
  ASSERT_NE(t_window, 0u);
  ASSERT_TRUE(waitforlog("ready\n"));
  // Each click's report is waited for before the next click: "Plain" has
  // nothing to log, so "Caught" after it shows it was handled.
  click(t_window, 50, 25);
  click(t_window, 150, 25);
  ASSERT_TRUE(waitforlog("caught true\n"));
  click(t_window, 250, 25);
  ASSERT_TRUE(waitforlog("passed\n"));
  click(t_window, 350, 25);
  const ProcessOutcome t_run = finish();
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(log(), "ready\ncaught true\npassed\n");
  const std::string t_prefix = m_folder + "/setup: Script execution error at line ";
  for (const char *t_place : {"2, column 3\n", "4, column 3\n"})
    EXPECT_NE(t_run.err.find(t_prefix + t_place), std::string::npos) << t_place << " in\n" << t_run.err;
  EXPECT_EQ(t_run.err.find(t_prefix + "3,"), std::string::npos) << "the caught error\n" << t_run.err;
}

}  // namespace
