// The title a stack window shows in the shipped program under Xvfb follows
// the stack's title while the window is open: set, it shows; set to empty,
// the window shows what a stack with no title shows, its name.
#include <gtest/gtest.h>

#include <string>

#include "support/installer_window.h"

namespace {

// "Titled" opens with a title; the card's mouseUp sets the title the test
// asks for in the file next.ky.
const char kProject[] =
    "script \"Title Project\"\n"
    "on startUp\n"
    "  create stack \"Titled\"\n"
    "  set the defaultStack to \"Titled\"\n"
    "  set the rect of stack \"Titled\" to 100,100,400,250\n"
    "  set the title of stack \"Titled\" to \"First Title\"\n"
    "  set the script of card 1 of stack \"Titled\" to url (\"file:\" & $2 & \"/card.ky\")\n"
    "  set the script of stack \"Titled\" to the script of stack \"Title Project\"\n"
    "  send \"logLine ready\" to me in 0 seconds\n"
    "end startUp\n";
const char kCardScript[] =
    "on mouseUp\n"
    "  set the title of this stack to url (\"file:\" & $2 & \"/next.ky\")\n"
    "  logLine \"title\" && the title of this stack\n"
    "end mouseUp\n";

using StackWindowTitleTest = KyInstallerWindowTest;

TEST_F(StackWindowTitleTest, TheWindowShowsTheTitleSetWhileItIsOpenAndTheNameForNone) {
  writefile("card.ky", kCardScript);
  ASSERT_TRUE(start(std::string(kProject) + kLogHandler));
  const Window t_window = waitforwindow("First Title");
  ASSERT_NE(t_window, 0u);
  ASSERT_TRUE(waitforlog("ready\n"));
  const struct {
    const char *title;
    const char *shown;
  } t_steps[] = {{"", "Titled"}, {"Second Title", "Second Title"}, {"", "Titled"}};
  std::string t_log = log();
  int t_x = 40;
  for (const auto &t_step : t_steps) {
    writefile("next.ky", t_step.title);
    // Apart, so two clicks make no double click.
    click(t_window, t_x += 60, 75);
    t_log += std::string("title ") + t_step.title + "\n";
    ASSERT_TRUE(waitforlog(t_log)) << log();
    EXPECT_TRUE(waitforwindow(t_step.shown) == t_window) << "shown: " << title(t_window) << ", not " << t_step.shown;
  }
}

}  // namespace
