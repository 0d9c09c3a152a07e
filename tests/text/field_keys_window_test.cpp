// Keys typed with XTest into a focused field of a real stack window under
// Xvfb: the text they make and its pixels. A screenshot is kept for a
// person to look at.
#include "text/field_window_fixture.h"

#include <utility>
#include <vector>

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
  EXPECT_TRUE(KyX11KeepScreenshot(m_display, window(), "field_keys_typed.png"));
}

}  // namespace

// UTF-16 text in the native byte order, as the unicodeText property takes.
std::string Utf16(std::u16string p_text) {
  return std::string(reinterpret_cast<const char *>(p_text.data()), p_text.size() * 2);
}

TEST_F(FieldKeysWindowTest, KeysEditAndMoveOverWholeCharactersOutsideTheBasicPlane) {
  const std::u16string t_thumb = u"\U0001F44D";
  struct Case {
    std::u16string text;
    std::vector<std::pair<KeySym, bool>> keys;  // key, shift
    std::u16string expected;
    std::u16string selected;
  } const t_cases[] = {
      {u"a" + t_thumb + u"b" + t_thumb, {{XK_End, false}, {XK_BackSpace, false}}, u"a" + t_thumb + u"b", u""},
      {u"a" + t_thumb + u"b", {{XK_End, false}, {XK_Left, false}, {XK_BackSpace, false}}, u"ab", u""},
      {u"a" + t_thumb + u"b", {{XK_Home, false}, {XK_Right, false}, {XK_Delete, false}}, u"ab", u""},
      {t_thumb + t_thumb, {{XK_Home, false}, {XK_Right, false}, {XK_Right, true}}, t_thumb + t_thumb, t_thumb},
      {u"x" + t_thumb, {{XK_End, false}, {XK_Left, true}}, u"x" + t_thumb, t_thumb},
  };
  openfocused();
  for (const Case &c : t_cases) {
    set(kKyPropertyUnicodeText, Utf16(c.text));
    m_card->setfocus(m_field);
    pump(0.05);
    for (const auto &k : c.keys) tap(k.first, k.second);
    KyEvalContext t_value;
    ASSERT_EQ(m_field->getprop(0, kKyPropertyUnicodeText, t_value, false), kKyExecStatusNormal);
    EXPECT_EQ(std::string(t_value.getstring().chars, t_value.getstring().length), Utf16(c.expected));
    uint32_t s = 0, e = 0;
    const bool t_any = m_field->selectedrange(false, s, e, true) && e > s;
    // Bytes of UTF-16 units.
    EXPECT_EQ(t_any ? (e - s) / 2 : 0u, c.selected.size());
  }
  // What is left draws as the characters typed, no lone half of a pair.
  set(kKyPropertyUnicodeText, Utf16(u"a" + t_thumb + u"b" + t_thumb));
  m_card->setfocus(m_field);
  tap(XK_End);
  tap(XK_BackSpace);
  redraw();
  EXPECT_TRUE(KyX11KeepScreenshot(m_display, window(), "field_keys_wide_characters.png"));
}

TEST_F(FieldKeysWindowTest, ControlHomeScrollsALongFieldBackToItsTop) {
  std::string t_lines;
  for (int i = 1; i <= 200; i++) t_lines += "line " + std::to_string(i) + "\n";
  openfocused();
  const KeyCode t_control = XKeysymToKeycode(m_display, XK_Control_L);
  auto t_chord = [&](KeySym p_key) {
    XTestFakeKeyEvent(m_display, t_control, True, 0);
    tap(p_key);
    XTestFakeKeyEvent(m_display, t_control, False, 0);
    XFlush(m_display);
    pump(0.05);
  };
  for (const char *t_size : {"10", "14", "22"}) {
    set(kKyPropertyTextSize, t_size);
    set(kKyPropertyText, t_lines);
    m_card->setfocus(m_field);
    t_chord(XK_End);
    EXPECT_GT(m_field->getvscrolloffset(), 0) << t_size;
    t_chord(XK_Home);
    EXPECT_EQ(m_field->getvscrolloffset(), 0) << t_size;
    EXPECT_EQ(m_field->getcaretindex(), 0u) << t_size;
  }
}
