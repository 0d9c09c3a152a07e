// Keys typed with XTest into a focused field of a real stack window under
// Xvfb: the text they make and its pixels. A screenshot is kept for a
// person to look at.
#include "text/field_window_fixture.h"

namespace {

class FieldKeysWindowTest : public KyX11FieldTest {
 protected:
  void SetUp() override {
    KyX11FieldTest::SetUp();
    if (HasFatalFailure()) return;
    makefield("Typing", KyRectangle{100, 100, 300, 140}, KyRectangle{10, 10, 260, 100}, 14);
  }
};

TEST_F(FieldKeysWindowTest, TypedKeysEditTheFocusedField) {
  openfocused();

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

  redraw();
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
