// A modal stack in the shipped program under Xvfb: one made invisible is
// shown when opened modal, and while it waits the windows behind it take no
// clicks, so neither another button nor the opener runs; once it closes, the
// opener's handler goes on and the window behind takes clicks again.
#include <gtest/gtest.h>

#include <string>

#include "support/installer_window.h"

namespace {

// "Main" has the buttons "Open" (opens "Dialog" modal) and "Other" along
// its top, which the dialog, placed over the middle of "Main", leaves
// uncovered; "Dialog", made invisible, has "Close".
const char kProject[] =
    "script \"Modal Project\"\n"
    "on startUp\n"
    "  create invisible stack \"Dialog\"\n"
    "  set the rect of stack \"Dialog\" to 600,100,900,260\n"
    "  set the backgroundColor of stack \"Dialog\" to \"200,230,255\"\n"
    "  set the defaultStack to \"Dialog\"\n"
    "  makeButton \"Close\", \"logLine \" & quote & \"closing\" & quote & return & \"close this stack\"\n"
    "  set the script of stack \"Dialog\" to the script of stack \"Modal Project\"\n"
    "  create stack \"Main\"\n"
    "  set the rect of stack \"Main\" to 100,100,700,400\n"
    "  set the defaultStack to \"Main\"\n"
    "  makeButton \"Open\", \"logLine open\" & return & \"modal stack \" & quote & \"Dialog\" & quote & return & \"logLine returned\"\n"
    "  makeButton \"Other\", \"logLine other\"\n"
    "  set the script of stack \"Main\" to the script of stack \"Modal Project\"\n"
    "  send \"logLine ready\" to me in 0 seconds\n"
    "end startUp\n"
    "on makeButton pName, pBody\n"
    "  create button pName\n"
    "  set the rect of button pName to 20 + 120 * (the number of buttons - 1), 20, 120 + 120 * (the number of buttons - 1), 50\n"
    "  set the script of button pName to \"on mouseUp\" & return & pBody & return & \"end mouseUp\"\n"
    "end makeButton\n";

using ModalStackWindowTest = KyInstallerWindowTest;

TEST_F(ModalStackWindowTest, AnInvisibleStackOpenedModalShowsAndBlocksTheWindowsBehindIt) {
  ASSERT_TRUE(start(std::string(kProject) + kLogHandler));
  const Window t_main = waitforwindow("Main");
  ASSERT_NE(t_main, 0u);
  ASSERT_TRUE(waitforlog("ready\n"));
  const std::string t_ready = log();

  click(t_main, 70, 35);
  const Window t_dialog = waitforwindow("Dialog");
  ASSERT_NE(t_dialog, 0u) << "the modal stack is not shown";
  ASSERT_TRUE(waitforpixel(t_dialog, 280, 140, 0xC8E6FF)) << "the modal stack is not drawn";
  screenshot(DefaultRootWindow(m_display), "modal_dialog.png");
  // Behind it: another button, and the opener again.
  click(t_main, 190, 35);
  click(t_main, 70, 35);
  click(t_dialog, 70, 35);
  ASSERT_TRUE(waitforlog("returned\n", t_ready)) << log();
  EXPECT_EQ(after(log(), t_ready), "open\nclosing\nreturned\n");
  // Closed, it blocks nothing.
  click(t_main, 200, 40);
  screenshot(t_main, "modal_opener_after.png");
  EXPECT_TRUE(waitforlog("returned\nother\n", t_ready)) << log();
}

}  // namespace
