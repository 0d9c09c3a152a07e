// Tab and Shift+Tab typed with XTest in the shipped program under Xvfb: Tab
// moves the focus to the next field and Shift+Tab back, in a stack whose
// script takes every key first with rawKeyDown and passes it, as in one
// without; rawKeyDown hears both as the Tab key.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <string>

#include "support/installer_window.h"

namespace {

// Two stacks of three fields that take the focus, "Raw" with a rawKeyDown handler that logs the
// key and passes it; both log the field that gets the focus.
const char kProject[] =
    "script \"Tab Project\"\n"
    "on startUp\n"
    "  makeStack \"Raw\", 100, url (\"file:\" & $2 & \"/raw.ky\")\n"
    "  makeStack \"Plain\", 500, empty\n"
    "  send \"logLine ready\" to me in 0 seconds\n"
    "end startUp\n"
    "on makeStack pName, pLeft, pScript\n"
    "  create stack pName\n"
    "  set the defaultStack to pName\n"
    "  set the rect of stack pName to pLeft, 100, pLeft + 300, 300\n"
    "  repeat for each item tField in \"A,B,C\"\n"
    "    create field tField\n"
    "    set the rect of field tField to 20, 20 + 50 * (the number of fields - 1), 200, 60 + 50 * (the number of fields - 1)\n"
    "    set the traversalOn of field tField to true\n"
    "  end repeat\n"
    "  set the script of stack pName to pScript & return & url (\"file:\" & $2 & \"/focus.ky\") & return & "
    "the script of stack \"Tab Project\"\n"
    "end makeStack\n";
// (Shift and the other modifier keys, 65505 to 65518, are left out.)
const char kRawScript[] =
    "on rawKeyDown pKey\n"
    "  if pKey < 65505 or pKey > 65518 then logLine \"raw\" && pKey\n"
    "  pass rawKeyDown\n"
    "end rawKeyDown\n";
// An unlocked field that gets the focus is sent "openField". A window that
// gets the focus gives it to its first field; the stack tells when that is
// done.
const char kFocusScript[] =
    "on openField\n  logLine \"focus\" && the short name of the target\nend openField\n"
    "on resumeStack\n  send \"logLine resumed\" to me in 0 seconds\nend resumeStack\n";

class TabFocusWindowTest : public KyInstallerWindowTest {
 protected:
  // Gives the stack's window the focus, then types the keys.
  void typein(const char *p_stack, bool p_raw) {
    const Window t_window = waitforwindow(p_stack);
    ASSERT_NE(t_window, 0u);
    const std::string t_before = log();
    XSetInputFocus(m_display, t_window, RevertToParent, CurrentTime);
    XSync(m_display, False);
    ASSERT_TRUE(waitforlog("focus A\nresumed\n", t_before)) << log();
    const std::string t_focused = log();
    // Forward and back, and round both ends.
    const struct {
      bool shift;
      const char *field;
    } t_keys[] = {{false, "B"}, {true, "A"}, {true, "C"}, {false, "A"}};
    std::string t_expected;
    for (const auto &t_key : t_keys) {
      tap(XK_Tab, t_key.shift);
      if (p_raw) t_expected += "raw 65289\n";
      t_expected += std::string("focus ") + t_key.field + "\n";
      ASSERT_TRUE(waitforlog(t_expected, t_focused)) << after(log(), t_focused) << "\nnot\n" << t_expected;
    }
    EXPECT_EQ(after(log(), t_focused), t_expected);
  }
};

TEST_F(TabFocusWindowTest, ShiftTabMovesTheFocusBackWithAndWithoutARawKeyDownHandler) {
  writefile("raw.ky", kRawScript);
  writefile("focus.ky", kFocusScript);
  ASSERT_TRUE(start(std::string(kProject) + kLogHandler));
  ASSERT_TRUE(waitforlog("ready\n"));
  typein("Raw", true);
  typein("Plain", false);
}

}  // namespace
