// Composition in a real stack window under the test's own Xvfb, where no
// input-method server runs: the window still gets an input context (the
// built-in method, no preedit of ours) or none, keys type as before, and a
// stand-in method's provisional text shows underlined in the focused field
// until the field leaves the focus, which resets the window's context.
// A screenshot is kept for a person to look at.
#include "text/field_window_fixture.h"

#include "platform/windows/input_method.h"
#include "platform/windows/windows_screen.h"

namespace {

class InputMethodWindowTest : public KyX11FieldTest {
 protected:
  void SetUp() override {
    KyX11FieldTest::SetUp();
    if (HasFatalFailure()) return;
    makefield("Composing", KyRectangle{100, 100, 300, 120}, KyRectangle{10, 10, 260, 60}, 18);
    openfocused();
  }
  void TearDown() override {
    KyWindowsCancelComposition(nullptr, window());
    KyX11FieldTest::TearDown();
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
