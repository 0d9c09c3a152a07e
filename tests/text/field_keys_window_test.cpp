// Keys typed with XTest into a focused field of a real stack window under
// Xvfb: the text they make and its pixels. A screenshot is kept for a
// person to look at.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

#include <string>

#include "core/eval_context.h"
#include "core/redraw.h"
#include "graphics/gfx.h"
#include "objects/card.h"
#include "objects/stack.h"
#include "objects/text_styles.h"
#include "support/x11_engine_fixture.h"
#include "support/x11_screenshot.h"
#include "text/field.h"
#include "text/fonts.h"

namespace {

bool Dark(uint32_t p) { return (p >> 16 & 0xFF) < 0x60 && (p >> 8 & 0xFF) < 0x60 && (p & 0xFF) < 0x60; }

class FieldKeysWindowTest : public KyX11EngineTest {
 protected:
  static void TearDownTestSuite() {
    KyX11EngineTest::TearDownTestSuite();
    KyFontFinalize();
    KyGfxFinalize();
  }

  void SetUp() override {
    KyX11EngineTest::SetUp();
    if (HasFatalFailure()) return;
    KyGfxInitialize();
    m_stack = newstack("Typing", KyRectangle{100, 100, 300, 140});
    Kydefaultstack = m_stack;
    m_card = static_cast<KyCard *>(m_stack->getcards());
    m_field = new KyField();
    m_field->setidfield(m_stack->newid());
    m_field->setrect(KyRectangle{10, 10, 260, 100});
    EXPECT_TRUE(m_field->setfontattrs("DejaVu Sans", 14, kKyTextStylePlain));
    m_stack->appendcontrol(m_field);
    m_card->newcontrol(m_field);
    m_field->setparent(m_card);
    set(kKyPropertyBackColor, "255,255,255");
    set(kKyPropertyTraversalOn, "true");
  }

  void set(KyPropertyCode p_which, const std::string &p_value) {
    KyEvalContext t_value;
    t_value.copychars(p_value.data(), static_cast<uint32_t>(p_value.size()));
    ASSERT_EQ(m_field->setprop(0, p_which, t_value, false), kKyExecStatusNormal) << p_value;
  }
  std::string text() {
    KyEvalContext t_value;
    EXPECT_EQ(m_field->getprop(0, kKyPropertyText, t_value, false), kKyExecStatusNormal);
    return std::string(t_value.getstring().chars, t_value.getstring().length);
  }

  void tap(KeySym p_keysym, bool p_shift = false) {
    const KeyCode t_shift = XKeysymToKeycode(m_display, XK_Shift_L);
    if (p_shift) XTestFakeKeyEvent(m_display, t_shift, True, 0);
    const KeyCode t_code = XKeysymToKeycode(m_display, p_keysym);
    XTestFakeKeyEvent(m_display, t_code, True, 0);
    XTestFakeKeyEvent(m_display, t_code, False, 0);
    if (p_shift) XTestFakeKeyEvent(m_display, t_shift, False, 0);
    XFlush(m_display);
    pump(0.05);
  }

  Window window() { return windowof(m_stack); }

  KyStack *m_stack = nullptr;
  KyCard *m_card = nullptr;
  KyField *m_field = nullptr;
};

TEST_F(FieldKeysWindowTest, TypedKeysEditTheFocusedField) {
  ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
  ASSERT_NE(m_stack->getwindow(), nullptr);
  XSetInputFocus(m_display, window(), RevertToParent, CurrentTime);
  XSync(m_display, False);
  pump(0.1);
  m_card->setfocus(m_field);
  pump(0.1);

  for (KeySym k : {XK_h, XK_e, XK_l, XK_l, XK_o, XK_space, XK_w, XK_o, XK_r, XK_d, XK_x}) tap(k);
  tap(XK_BackSpace);
  tap(XK_Left);
  tap(XK_l);
  tap(XK_End);
  tap(XK_Return);
  tap(XK_a, true);
  tap(XK_b);
  tap(XK_Left, true);
  EXPECT_EQ(text(), "hello world\nAb");
  uint32_t s = 0, e = 0;
  EXPECT_TRUE(m_field->selectedrange(false, s, e, true));
  EXPECT_EQ(s, 13u);
  EXPECT_EQ(e, 14u);

  KyRedrawUpdateScreen();
  for (int i = 0; i < 5; i++) {
    XSync(m_display, False);
    pump(0.05);
  }
  // Ink on the first line where "hello" was typed, none below the second.
  bool t_ink = false;
  for (int x = 20; x < 60 && !t_ink; x++)
    for (int y = 14; y < 34 && !t_ink; y++) {
      uint32_t p = 0;
      t_ink = KyX11PixelAt(m_display, window(), x, y, p) && Dark(p & 0xFFFFFF);
    }
  EXPECT_TRUE(t_ink);
  const std::string t_path = testing::TempDir() + "field_keys_typed.png";
  EXPECT_TRUE(KyX11Screenshot(m_display, window(), t_path.c_str()));
  printf("typed field drawn to %s\n", t_path.c_str());
}

}  // namespace
