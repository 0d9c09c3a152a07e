// The tooltip window under Xvfb: the pointer, moved with XTest, rests on a
// control with a tooltip; after the delay an override-redirect window with
// the text opens under it, sized to its lines, and it goes again when the
// pointer leaves the control or a button goes down.
#include <gtest/gtest.h>

#include "core/names.h"
#include "core/scoped_restore.h"
#include "graphics/affine_transform.h"
#include "objects/text_styles.h"
#include "objects/tooltip.h"
#include "script/global_properties.h"
#include "services/system.h"
#include "support/offscreen_surface.h"
#include "support/x11_screenshot.h"
#include "objects/dispatcher.h"
#include "platform/windows/windows_screen.h"
#include "support/x11_stack_fixture.h"
#include "text/font.h"

namespace {

class TooltipTest : public KyX11StackTest {
 protected:
  void SetUp() override {
    KyX11StackTest::SetUp();
    KyTooltipCreate();
    ASSERT_NE(Kytooltip, nullptr);
    m_box = place(m_stack, new KyFilledBox(), "b", KyRectangle{20, 20, 80, 40});
    m_box->settooltip("Save the file\nnow");
  }
  void TearDown() override {
    KyTooltipDestroy();
    KyX11StackTest::TearDown();
  }

  bool waitfortip(bool p_mapped) { return waitformapped(Kytooltip, p_mapped); }
  Window tipwindow() { return windowof(Kytooltip); }
  bool tipmapped() { return mapped(tipwindow()); }

  KyFilledBox *m_box = nullptr;
};

TEST_F(TooltipTest, ATipOpensAfterTheDelayUnderThePointerAndClosesOnLeaveAndClick) {
  KyScopedRestore<const char *> t_font(Kytooltipfontname, "DejaVu Sans");
  KyScopedRestore<uint16_t> t_size(Kytooltipfontsize, 12);
  KyScopedRestore<uint16_t> t_delay(Kytooltipdelay, 700);
  ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
  ASSERT_NE(m_stack->getwindow(), nullptr);
  m_stack->focusin();
  pump(0.1);
  KyRectangle t_window = m_stack->viewgetwindowrect();

  // Resting on the control: nothing before the delay, the tip after it.
  moveto(t_window.x + 50, t_window.y + 40);
  ASSERT_EQ(Kytooltip->gettarget(), m_box);
  pump(0.1);
  EXPECT_FALSE(tipmapped());
  ASSERT_TRUE(waitfortip(true));
  XWindowAttributes t_tip;
  ASSERT_TRUE(XGetWindowAttributes(m_display, tipwindow(), &t_tip));
  EXPECT_TRUE(t_tip.override_redirect);

  // Two lines of (ascent + descent + 3); 8 wider than the wider line.
  KyFont *t_measure = nullptr;
  KyName *t_face = nullptr;
  ASSERT_TRUE(KyNameCreateWithCString("DejaVu Sans", t_face));
  ASSERT_TRUE(KyFontCreate(t_face, KyTextStyleToFontFlags(kKyTextStylePlain), 12, t_measure));
  KyNameRelease(t_face);
  const int t_line = KyFontGetAscent(t_measure) + KyFontGetDescent(t_measure);
  const int t_wide = KyFontMeasureText(t_measure, "Save the file", 13, false, KyGfxAffineTransformMakeIdentity());
  KyFontRelease(t_measure);
  EXPECT_EQ(t_tip.height, 2 * (t_line + 3));
  EXPECT_EQ(t_tip.width, t_wide + 8);
  // Below the 16-pixel square at the pointer.
  int t_x = 0, t_y = 0;
  Window t_child;
  XTranslateCoordinates(m_display, tipwindow(), DefaultRootWindow(m_display), 0, 0, &t_x, &t_y, &t_child);
  EXPECT_EQ(t_y, t_window.y + 40 + 16);

  // Its pixels: the tip colour inside a one-pixel border, dark text.
  pump(0.1);
  ASSERT_TRUE(KyX11Screenshot(m_display, tipwindow(), "tooltip_window.png"));
  uint32_t t_pixel = 0;
  ASSERT_TRUE(KyX11PixelAt(m_display, tipwindow(), 1, t_tip.height - 2, t_pixel));
  EXPECT_EQ(t_pixel, 0xFFFFE7u);
  ASSERT_TRUE(KyX11PixelAt(m_display, tipwindow(), 0, 0, t_pixel));
  EXPECT_EQ(t_pixel, 0x000000u);
  int t_dark = 0;
  for (int y = 2; y < t_line; y++)
    for (int x = 4; x < t_wide + 4; x++)
      if (KyX11PixelAt(m_display, tipwindow(), x, y, t_pixel) && (t_pixel & 0xFF) < 0x60) t_dark++;
  EXPECT_GT(t_dark, 20);

  // Off the control: the tip goes at once.
  moveto(t_window.x + 200, t_window.y + 150);
  EXPECT_TRUE(waitfortip(false));
  EXPECT_EQ(Kytooltip->gettarget(), nullptr);

  // Back on, shown again; a click closes it.
  moveto(t_window.x + 60, t_window.y + 45);
  ASSERT_TRUE(waitfortip(true));
  press(true);
  EXPECT_TRUE(waitfortip(false));
  press(false);
}

TEST_F(TooltipTest, ADelayOfZeroNeverShowsATipOnATimer) {
  KyScopedRestore<uint16_t> t_delay(Kytooltipdelay, 0);
  ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
  m_stack->focusin();
  Kytooltip->settarget(5, 5, m_box);
  Kytooltip->settip(m_box->gettooltip());
  pump(0.3);
  EXPECT_FALSE(Kytooltip->isopen());
  // Shown at once when asked, and a new text while open shows at once too.
  Kytooltip->layout();
  EXPECT_TRUE(Kytooltip->isshowing());
  Kytooltip->settip("other");
  EXPECT_TRUE(Kytooltip->isshowing());
  EXPECT_STREQ(Kytooltip->gettip(), "other");
  Kytooltip->forgettarget(m_box);
  EXPECT_EQ(Kytooltip->gettarget(), nullptr);
}

}  // namespace
