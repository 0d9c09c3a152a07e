// A stack window made larger, by its script and from outside as a window
// manager does, in the shipped program under Xvfb: the whole new area is
// drawn in the stack's colour, and a control the "resizeStack" handler
// moves into it shows at its new place at once.
#include <gtest/gtest.h>

#include <string>

#include "support/installer_window.h"

namespace {

constexpr uint32_t kCardColour = 0xFFFFA0;
constexpr uint32_t kCornerColour = 0x0000C8;

// The project stack makes the stack "Grow" (200 by 150) with a blue button
// "Corner" that its resizeStack handler keeps 10 pixels from the bottom
// right, and a button "Grow" that sets the stack's rect to 400 by 300.
const char kProject[] =
    "script \"Resize Project\"\n"
    "on startUp\n"
    "  create stack \"Grow\"\n"
    "  set the defaultStack to \"Grow\"\n"
    "  set the rect of stack \"Grow\" to 100,100,300,250\n"
    "  set the backgroundColor of stack \"Grow\" to \"255,255,160\"\n"
    "  create button \"Corner\"\n"
    "  set the rect of button \"Corner\" to 120,110,190,140\n"
    "  set the backgroundColor of button \"Corner\" to \"0,0,200\"\n"
    "  set the showBorder of button \"Corner\" to false\n"
    "  create button \"Grow\"\n"
    "  set the rect of button \"Grow\" to 10,10,80,40\n"
    "  set the script of button \"Grow\" to url (\"file:\" & $2 & \"/grow.ky\")\n"
    "  set the script of stack \"Grow\" to url (\"file:\" & $2 & \"/card_stack.ky\") & return & the script of stack \"Resize Project\"\n"
    "  send \"logLine made\" to me in 0 seconds\n"
    "end startUp\n";
const char kGrowScript[] = "on mouseUp\n  set the rect of this stack to 100,100,500,400\nend mouseUp\n";
const char kStackScript[] =
    "on resizeStack pWidth, pHeight\n"
    "  set the bottomRight of button \"Corner\" to pWidth - 10, pHeight - 10\n"
    "  logLine \"resized\" && pWidth && pHeight\n"
    "end resizeStack\n";

class StackWindowResizeTest : public KyInstallerWindowTest {
 protected:
  void SetUp() override {
    KyInstallerWindowTest::SetUp();
    if (HasFatalFailure()) return;
    writefile("grow.ky", kGrowScript);
    writefile("card_stack.ky", kStackScript);
    ASSERT_TRUE(start(std::string(kProject) + kLogHandler));
    m_window = waitforwindow("Grow");
    ASSERT_NE(m_window, 0u);
    ASSERT_TRUE(waitforlog("made"));
    ASSERT_TRUE(waitforpixel(m_window, 150, 120, kCornerColour)) << "the corner button before";
  }

  // The window's new size is all drawn: the card's colour in the far
  // corners of what was added, the corner button at its new place, and the
  // card's colour where it was.
  void expectdrawn(int p_width, int p_height) {
    const int t_x = p_width - 10 - 35, t_y = p_height - 10 - 15;
    EXPECT_TRUE(waitforpixel(m_window, t_x, t_y, kCornerColour)) << "the corner button at its new place";
    EXPECT_EQ(pixel(m_window, 150, 120), kCardColour) << "where the corner button was";
    const int t_points[][2] = {{p_width - 1, 0}, {0, p_height - 1}, {p_width - 1, p_height - 60}, {p_width / 2, p_height - 1}};
    for (const auto &t_point : t_points)
      EXPECT_EQ(pixel(m_window, t_point[0], t_point[1]), kCardColour) << t_point[0] << "," << t_point[1];
  }

  Window m_window = 0;
};

TEST_F(StackWindowResizeTest, TheScriptMakingTheStackLargerDrawsAllOfItsNewArea) {
  click(m_window, 40, 25);
  ASSERT_TRUE(waitforlog("resized 400 300\n"));
  expectdrawn(400, 300);
  screenshot(m_window, "stack_resize_by_script.png");
}

TEST_F(StackWindowResizeTest, AWindowMadeLargerFromOutsideDrawsAllOfItsNewArea) {
  const auto t_grow = [this](int p_width, int p_height) {
    XResizeWindow(m_display, m_window, p_width, p_height);
    XSync(m_display, False);
    ASSERT_TRUE(waitforlog("resized " + std::to_string(p_width) + " " + std::to_string(p_height) + "\n"));
    expectdrawn(p_width, p_height);
  };
  // From the first size, and from a size the script gave it.
  t_grow(320, 240);
  click(m_window, 40, 25);
  ASSERT_TRUE(waitforlog("resized 400 300\n"));
  t_grow(500, 380);
  screenshot(m_window, "stack_resize_from_outside.png");
}

}  // namespace
