// A card's control drawn into a real stack window under Xvfb: a change of
// its colour or rect shows at its new pixels, and the update pass renders
// only the area the change touched.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "builtins/builtins.h"
#include "core/eval_context.h"
#include "core/redraw.h"
#include "core/screen.h"
#include "graphics/gfx_region.h"
#include "objects/card.h"
#include "objects/card_list.h"
#include "objects/dispatcher.h"
#include "objects/stack.h"
#include "objects/stack_list.h"
#include "objects/stack_window_platform.h"
#include "platform/windows/stack_window.h"
#include "platform/windows/windows_screen.h"
#include "support/offscreen_surface.h"
#include "support/script_harness.h"
#include "support/x11_screenshot.h"
#include "support/x11_engine_fixture.h"

namespace {

// Records the bounds of every region the window asks it to render.
class RecordingStack : public KyStack {
 public:
  // Notes the region as "x,y,width,height" and then lets the base class draw, because the tests
  // also read real pixels. Only the bounds are kept: two separate rectangles in one region are
  // recorded as the one box around both.
  void renderview(KyStackSurface &p_surface, const KyGfxRegion *p_region) override {
    KyGfxIntegerRectangle t_bounds = KyGfxRegionGetBounds(p_region);
    renders.push_back(std::to_string(t_bounds.x) + "," + std::to_string(t_bounds.y) + "," +
                      std::to_string(t_bounds.width) + "," + std::to_string(t_bounds.height));
    KyStack::renderview(p_surface, p_region);
  }
  // Grows with each render; a test clears it just before the change it wants to observe.
  std::vector<std::string> renders;
};

class StackWindowRedrawTest : public KyX11EngineTest {
 protected:
  // Builds the stack by hand, because it must be a RecordingStack. The card is appended before the
  // box, which joins both the stack's controls and the card.
  void SetUp() override {
    KyX11EngineTest::SetUp();
    if (HasFatalFailure()) return;
    m_stack = new RecordingStack();
    m_stack->setname("Redraw");
    m_stack->setparent(Kydispatcher);
    Kydispatcher->appendstack(m_stack);
    Kydefaultstack = m_stack;
    m_card = new KyCard();
    m_card->setidfield(m_stack->newid());
    m_stack->appendcard(m_card);
    m_stack->setrect(KyRectangle{100, 100, 240, 160});
    m_stack->setstate(true, kKyStackStatePositioned);
    m_box = new KyFilledBox();
    m_box->setname("b");
    m_box->setidfield(m_stack->newid());
    m_box->setrect(KyRectangle{20, 10, 30, 20});
    m_stack->appendcontrol(m_box);
    m_card->newcontrol(m_box);
    setprop(kKyPropertyBackColor, "255,0,0");
  }

  void setprop(KyPropertyCode p_property, const char *p_value) {
    KyEvalContext t_value;
    t_value.setstaticcstring(p_value);
    ASSERT_EQ(m_box->setprop(0, p_property, t_value, false), kKyExecStatusNormal);
  }

  Window window() { return windowof(m_stack); }

  // Takes window coordinates and drops the top byte, which is not part of the colour, so values
  // compare as plain RRGGBB.
  uint32_t pixel(int p_x, int p_y) {
    uint32_t t_pixel = 0;
    EXPECT_TRUE(KyX11PixelAt(m_display, window(), p_x, p_y, t_pixel));
    return t_pixel & 0xFFFFFF;
  }

  RecordingStack *m_stack = nullptr;
  KyCard *m_card = nullptr;
  KyFilledBox *m_box = nullptr;
};

TEST_F(StackWindowRedrawTest, APropertyChangeShowsAtItsPixelsAndRendersOnlyItsArea) {
  ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
  ASSERT_NE(m_stack->getwindow(), nullptr);
  KyRedrawUpdateScreen();
  pump();
  // The box covers 20 to 49 across and 10 to 29 down, so 25,15 is inside it and 100,100 is on the
  // bare card.
  EXPECT_EQ(pixel(25, 15), 0xFF0000u);
  const uint32_t t_background = pixel(100, 100);
  EXPECT_NE(t_background, 0xFF0000u);

  // A new colour: only the box's rectangle is rendered again.
  m_stack->renders.clear();
  setprop(kKyPropertyBackColor, "0,0,255");
  KyRedrawUpdateScreen();
  pump();
  EXPECT_EQ(m_stack->renders, (std::vector<std::string>{"20,10,30,20"}));
  // First and last pixel of the box: 20 + 30 - 1 = 49 and 10 + 20 - 1 = 29.
  EXPECT_EQ(pixel(20, 10), 0x0000FFu);
  EXPECT_EQ(pixel(49, 29), 0x0000FFu);

  // A new rect: the old place and the new one, nothing else.
  m_stack->renders.clear();
  // The property is left, top, right, bottom, so this is a box 40 wide and 30 high at 120,80.
  setprop(kKyPropertyRectangle, "120,80,160,110");
  KyRedrawUpdateScreen();
  pump();
  ASSERT_FALSE(m_stack->renders.empty());
  // The engine may render the two places separately or as one region. The box around both runs
  // from 20,10 to 160,110, which gives "20,10,140,100".
  for (const std::string &t_render : m_stack->renders)
    EXPECT_TRUE(t_render == "20,10,30,20" || t_render == "120,80,40,30" || t_render == "20,10,140,100") << t_render;
  EXPECT_EQ(pixel(25, 15), t_background);
  EXPECT_EQ(pixel(120, 80), 0x0000FFu);
  EXPECT_EQ(pixel(159, 109), 0x0000FFu);
  // One pixel past the box's last, 159,109: the right and bottom edges are exclusive.
  EXPECT_EQ(pixel(160, 110), t_background);
  EXPECT_TRUE(KyX11Screenshot(m_display, window(), (testing::TempDir() + "stack_window_redraw.png").c_str()));
}

}  // namespace
