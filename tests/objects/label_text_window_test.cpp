// Text that objects draw in the font they inherit, in a real stack window
// under Xvfb: a scale's value and a group's name, and the window's stack as
// the top stack.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "builtins/object_edit.h"
#include "core/redraw.h"
#include "objects/card.h"
#include "objects/dispatcher.h"
#include "objects/group.h"
#include "objects/stack.h"
#include "objects/templates.h"
#include "objects/text_styles.h"
#include "support/x11_engine_fixture.h"
#include "support/x11_screenshot.h"

namespace {

const char *const kScript =
    "on build\n"
    "  create scrollbar \"Level\"\n"
    "  set the style of scrollbar \"Level\" to \"scale\"\n"
    "  set the rect of scrollbar \"Level\" to 20,10,220,60\n"
    "  set the endValue of scrollbar \"Level\" to 100\n"
    "  set the thumbPosition of scrollbar \"Level\" to 42\n"
    "  set the showValue of scrollbar \"Level\" to true\n"
    "  create button \"Inside\"\n"
    "  set the rect of button \"Inside\" to 40,110,140,140\n"
    "  group button \"Inside\"\n"
    "  set the name of group 1 to \"Options\"\n"
    "  set the showBorder of group 1 to true\n"
    "  set the showName of group 1 to true\n"
    "end build\n"
    "on turn pWhich, pOn\n"
    "  if pWhich is \"value\" then set the showValue of scrollbar \"Level\" to pOn\n"
    "  else set the showName of group 1 to pOn\n"
    "end turn\n"
    "on top\n"
    "  global gLog\n"
    "  put the short name of the topStack after gLog\n"
    "end top\n";

class LabelTextWindowTest : public KyX11EngineTest {
 protected:
  void SetUp() override {
    KyX11EngineTest::SetUp();
    if (HasFatalFailure()) return;
    m_stack = newstack("Labels", KyRectangle{100, 100, 240, 190});
    Kydefaultstack = m_stack;
    // The default font and the templates, as the program's start-up makes
    // them.
    Kydispatcher->setfontattrs("Segoe UI", 12, kKyTextStylePlain);
    Kytemplategroup = new KyGroup();
    KyObjectEditMakeTemplates();
    ASSERT_TRUE(m_harness.load(kScript)) << m_harness.parseerrors();
    KyScriptOutcome t_built = m_harness.call("build");
    ASSERT_EQ(t_built.execerrors, "");
    ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
    redraw();
  }

  void TearDown() override {
    KyObjectEditDestroyTemplates();
    delete Kytemplategroup;
    Kytemplategroup = nullptr;
    KyX11EngineTest::TearDown();
  }

  void redraw() {
    KyRedrawUpdateScreen();
    pump();
  }

  void show(const char *p_which, bool p_on) {
    EXPECT_EQ(m_harness.call("turn", {p_which, p_on ? "true" : "false"}).execerrors, "");
    redraw();
  }

  // The window's pixels in a rectangle, row by row.
  std::vector<uint32_t> pixels(const KyRectangle &p_rect) {
    std::vector<uint32_t> t_pixels;
    XSync(m_display, False);
    XImage *t_image =
        XGetImage(m_display, windowof(m_stack), p_rect.x, p_rect.y, p_rect.width, p_rect.height, AllPlanes, ZPixmap);
    if (t_image == nullptr) {
      ADD_FAILURE() << "the window could not be read";
      return t_pixels;
    }
    for (int y = 0; y < p_rect.height; y++)
      for (int x = 0; x < p_rect.width; x++) t_pixels.push_back(XGetPixel(t_image, x, y) & 0xFFFFFF);
    XDestroyImage(t_image);
    return t_pixels;
  }

  // How many pixels of the rectangle differ between two readings.
  static size_t changed(const std::vector<uint32_t> &p_before, const std::vector<uint32_t> &p_after) {
    size_t t_count = 0;
    for (size_t i = 0; i < p_before.size() && i < p_after.size(); i++)
      if (p_before[i] != p_after[i]) t_count++;
    return t_count;
  }

  void screenshot(const char *p_name) {
    const char *t_dir = getenv("KY_TEST_PNG_DIR");
    if (t_dir == nullptr) return;
    EXPECT_TRUE(KyX11Screenshot(m_display, windowof(m_stack), (std::string(t_dir) + "/" + p_name).c_str()));
  }

  KyStack *m_stack = nullptr;
};

// Each label is text in the stack's font: switching it off takes away a
// word's worth of dark pixels in its own place and changes nothing else.
TEST_F(LabelTextWindowTest, AScalesValueAndAGroupsNameAreDrawn) {
  screenshot("label_text_window.png");
  struct Case {
    const char *which;
    KyRectangle place;   // where the text is drawn
    KyRectangle other;   // the other control
  } const kCases[] = {
      {"value", KyRectangle{20, 10, 200, 50}, KyRectangle{20, 80, 200, 90}},
      {"name", KyRectangle{34, 86, 112, 20}, KyRectangle{20, 10, 200, 50}},
  };
  for (const Case &t_case : kCases) {
    const std::vector<uint32_t> t_with = pixels(t_case.place);
    const std::vector<uint32_t> t_other = pixels(t_case.other);
    show(t_case.which, false);
    size_t t_dark = 0;
    const std::vector<uint32_t> t_without = pixels(t_case.place);
    for (size_t i = 0; i < t_with.size() && i < t_without.size(); i++) {
      const uint32_t p = t_with[i];
      if (p != t_without[i] && ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 0x180) t_dark++;
    }
    EXPECT_GT(t_dark, 20u) << t_case.which;
    EXPECT_EQ(changed(t_other, pixels(t_case.other)), 0u) << t_case.which;
    show(t_case.which, true);
    EXPECT_EQ(changed(t_with, pixels(t_case.place)), 0u) << t_case.which << " comes back as it was";
  }
}

TEST_F(LabelTextWindowTest, TheStackOfTheWindowIsTheTopStack) {
  EXPECT_EQ(m_harness.call("top").execerrors, "");
  EXPECT_EQ(takelog(), "Labels");
}

}  // namespace
