// Composition in a real stack window under the test's own Xvfb, where no
// input-method server runs: the window still gets an input context (the
// built-in method, no preedit of ours) or none, keys type as before, and a
// stand-in method's provisional text shows underlined in the focused field
// until the field leaves the focus, which resets the window's context.
// A screenshot is kept for a person to look at.
#include <gtest/gtest.h>

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <string>

#include "core/eval_context.h"
#include "core/redraw.h"
#include "graphics/gfx.h"
#include "objects/card.h"
#include "objects/stack.h"
#include "objects/text_styles.h"
#include "platform/windows/input_method.h"
#include "platform/windows/windows_screen.h"
#include "support/x11_engine_fixture.h"
#include "support/x11_screenshot.h"
#include "text/field.h"
#include "text/fonts.h"

namespace {

bool Dark(uint32_t p) { return (p >> 16 & 0xFF) < 0x60 && (p >> 8 & 0xFF) < 0x60 && (p & 0xFF) < 0x60; }

class InputMethodWindowTest : public KyX11EngineTest {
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
    m_stack = newstack("Composing", KyRectangle{100, 100, 300, 120});
    Kydefaultstack = m_stack;
    m_card = static_cast<KyCard *>(m_stack->getcards());
    m_field = new KyField();
    m_field->setidfield(m_stack->newid());
    m_field->setrect(KyRectangle{10, 10, 260, 60});
    EXPECT_TRUE(m_field->setfontattrs("DejaVu Sans", 18, kKyTextStylePlain));
    m_stack->appendcontrol(m_field);
    m_card->newcontrol(m_field);
    m_field->setparent(m_card);
    set(kKyPropertyBackColor, "255,255,255");
    set(kKyPropertyTraversalOn, "true");
    ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
    XSetInputFocus(m_display, window(), RevertToParent, CurrentTime);
    XSync(m_display, False);
    pump(0.1);
    m_card->setfocus(m_field);
    pump(0.1);
  }
  void TearDown() override {
    KyWindowsCancelComposition(nullptr, window());
    KyX11EngineTest::TearDown();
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
  void tap(KeySym p_keysym) {
    const KeyCode t_code = XKeysymToKeycode(m_display, p_keysym);
    XTestFakeKeyEvent(m_display, t_code, True, 0);
    XTestFakeKeyEvent(m_display, t_code, False, 0);
    XFlush(m_display);
    pump(0.05);
  }
  void redraw() {
    KyRedrawUpdateScreen();
    for (int i = 0; i < 5; i++) {
      XSync(m_display, False);
      pump(0.05);
    }
  }
  // Dark pixels in a row between two x positions.
  int darkinrow(int p_y, int p_from, int p_to) {
    int n = 0;
    for (int x = p_from; x < p_to; x++) {
      uint32_t p = 0;
      if (KyX11PixelAt(m_display, window(), x, p_y, p) && Dark(p & 0xFFFFFF)) n++;
    }
    return n;
  }

  Window window() { return windowof(m_stack); }

  KyStack *m_stack = nullptr;
  KyCard *m_card = nullptr;
  KyField *m_field = nullptr;
};

TEST_F(InputMethodWindowTest, WithoutAServerKeysTypeAsBefore) {
  // No method at all makes no context, and that is no error.
  long t_events = -1;
  EXPECT_EQ(KyWindowsCreateInputContext(nullptr, window(), t_events), nullptr);
  EXPECT_EQ(t_events, 0);
  // The built-in method shows no provisional text through us.
  XIC t_context = KyWindowsScreenGet()->getinputcontext(window());
  EXPECT_FALSE(KyWindowsInputContextComposesInline(t_context));
  printf("the window's input context: %s\n", t_context != nullptr ? "the built-in method" : "none");
  for (KeySym k : {XK_o, XK_k}) tap(k);
  EXPECT_EQ(text(), "ok");
  EXPECT_FALSE(KyWindowsIsComposing());
}

TEST_F(InputMethodWindowTest, ProvisionalTextShowsUnderlinedUntilTheFocusLeaves) {
  for (KeySym k : {XK_a, XK_b}) tap(k);
  ASSERT_EQ(text(), "ab");
  const uint32_t t_chars[] = {'x', 'y', 'z'};
  KyWindowsPreeditStart(window());
  KyWindowsPreeditDraw(window(), 3, 0, 0, t_chars, 3);
  pump(0.05);
  EXPECT_EQ(text(), "abxyz");
  ASSERT_TRUE(Kyfieldcomposition.composing);

  // The underline: a dark row under "xyz" and not under "ab".
  KyRectangle32 t_first{}, t_end{};
  ASSERT_TRUE(m_field->getcompositionrect(t_first, 0));
  ASSERT_TRUE(m_field->getcompositionrect(t_end, 3));
  redraw();
  const std::string t_path = testing::TempDir() + "field_preedit.png";
  EXPECT_TRUE(KyX11Screenshot(m_display, window(), t_path.c_str()));
  printf("provisional text drawn to %s\n", t_path.c_str());
  const int t_row = t_first.y + t_first.height;
  const int t_width = t_end.x - t_first.x;
  ASSERT_GT(t_width, 10);
  EXPECT_GE(darkinrow(t_row, t_first.x + 1, t_end.x - 1), t_width - 3);
  EXPECT_EQ(darkinrow(t_row, 14, t_first.x - 4), 0);

  // Leaving the field ends the composition in the field and in the
  // window's method; the text stays, no longer underlined.
  m_card->setfocus(nullptr);
  pump(0.05);
  EXPECT_FALSE(Kyfieldcomposition.composing);
  EXPECT_FALSE(KyWindowsIsComposing());
  EXPECT_EQ(text(), "abxyz");
  redraw();
  EXPECT_LT(darkinrow(t_row, t_first.x + 1, t_end.x - 1), t_width / 2);
}

}  // namespace
