// The tooltip window under Xvfb: the pointer, moved with XTest, rests on a
// control with a tooltip; after the delay an override-redirect window with
// the text opens under it, sized to its lines, and it goes again when the
// pointer leaves the control or a button goes down.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "builtins/builtins.h"
#include "core/names.h"
#include "graphics/affine_transform.h"
#include "objects/text_styles.h"
#include "core/redraw.h"
#include "core/scoped_restore.h"
#include "core/screen.h"
#include "objects/card.h"
#include "objects/card_list.h"
#include "objects/dispatcher.h"
#include "objects/stack.h"
#include "objects/stack_list.h"
#include "objects/stack_window_platform.h"
#include "objects/templates.h"
#include "objects/tooltip.h"
#include "platform/windows/stack_window.h"
#include "platform/windows/windows_screen.h"
#include "script/global_properties.h"
#include "services/system.h"
#include "support/hook_override.h"
#include "support/offscreen_surface.h"
#include "support/script_harness.h"
#include "support/x11_screenshot.h"
#include "support/xvfb_display.h"
#include "text/font.h"

#include <X11/extensions/XTest.h>

namespace {

KyXvfbDisplay s_server;

class TooltipTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(s_server.start()) << s_server.error(); }
  static void TearDownTestSuite() { s_server.stop(); }

  void SetUp() override {
    KyBuiltinsRegister();
    m_saved_screen = Kyscreen;
    m_screen = new KyWindowsScreen();
    ASSERT_TRUE(m_screen->open());
    Kyscreen = m_screen;
    m_display = m_screen->getxdisplay();
    m_overrides.set(Kystackwindowplatform, static_cast<KyStackWindowPlatform *>(KyX11StackWindowsGet()));
    Kydispatcher = new KyDispatcher();
    KyStackListsInitialize();
    Kyrecentcards = new KyCardList();
    Kytemplatecard = new KyCard();
    KyTooltipCreate();
    ASSERT_NE(Kytooltip, nullptr);

    m_stack = new KyStack();
    m_stack->setname("Tips");
    m_stack->setparent(Kydispatcher);
    Kydispatcher->appendstack(m_stack);
    Kydefaultstack = m_stack;
    m_card = new KyCard();
    m_card->setidfield(m_stack->newid());
    m_stack->appendcard(m_card);
    m_stack->setrect(KyRectangle{100, 100, 300, 200});
    m_stack->setstate(true, kKyStackStatePositioned);
    m_box = new KyFilledBox();
    m_box->setname("b");
    m_box->setidfield(m_stack->newid());
    m_box->setrect(KyRectangle{20, 20, 80, 40});
    m_box->settooltip("Save the file\nnow");
    m_stack->appendcontrol(m_box);
    m_card->newcontrol(m_box);
  }

  void TearDown() override {
    KyTooltipDestroy();
    delete Kydispatcher;
    Kydispatcher = nullptr;
    delete Kytemplatecard;
    Kytemplatecard = nullptr;
    KyStackListsFinalize();
    delete Kyrecentcards;
    Kyrecentcards = nullptr;
    Kydefaultstack = Kyhomestack = nullptr;
    Kymousestack = nullptr;
    Kyscreen = m_saved_screen;
    delete m_screen;
    KyRedrawForceUnlockScreen();
  }

  void pump(double p_seconds) {
    XSync(m_display, False);
    m_screen->wait(p_seconds, true, false);
    KyRedrawUpdateScreen();
  }
  // Waits up to two seconds for the tip to show or go.
  bool waitfortip(bool p_mapped) {
    for (int i = 0; i < 40; i++) {
      if (tipmapped() == p_mapped) return true;
      pump(0.05);
    }
    return tipmapped() == p_mapped;
  }
  void moveto(int p_x, int p_y) {
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), p_x, p_y, 0);
    XFlush(m_display);
    pump(0.05);
  }
  Window tipwindow() {
    KyWindow t_window = Kytooltip->getwindowrecord();
    return t_window != nullptr ? static_cast<Window>(t_window->handle) : 0;
  }
  bool tipmapped() {
    Window t_window = tipwindow();
    if (t_window == 0) return false;
    XWindowAttributes t_attributes;
    if (!XGetWindowAttributes(m_display, t_window, &t_attributes)) return false;
    return t_attributes.map_state == IsViewable;
  }

  KyScriptHarness m_harness;
  KyHookOverrides m_overrides;
  KyScreen *m_saved_screen = nullptr;
  KyWindowsScreen *m_screen = nullptr;
  Display *m_display = nullptr;
  KyStack *m_stack = nullptr;
  KyCard *m_card = nullptr;
  KyFilledBox *m_box = nullptr;
};

TEST_F(TooltipTest, ATipOpensAfterTheDelayUnderThePointerAndClosesOnLeaveAndClick) {
  KyScopedRestore<const char *> t_font(Kytooltipfontname, "DejaVu Sans");
  KyScopedRestore<uint16_t> t_size(Kytooltipfontsize, 12);
  KyScopedRestore<uint16_t> t_delay(Kytooltipdelay, 300);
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
  XTestFakeButtonEvent(m_display, 1, True, 0);
  XFlush(m_display);
  EXPECT_TRUE(waitfortip(false));
  XTestFakeButtonEvent(m_display, 1, False, 0);
  XFlush(m_display);
  pump(0.05);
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
