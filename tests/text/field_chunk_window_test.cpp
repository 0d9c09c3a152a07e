// Line chunks put into a field of a real stack window under Xvfb: the text
// they make and the ink they add on screen after the update. A screenshot
// is kept for a person to look at.
#include "text/field_window_fixture.h"

#include <string>

namespace {

class FieldChunkWindowTest : public KyX11FieldTest {
 protected:
  void SetUp() override {
    KyX11FieldTest::SetUp();
    if (HasFatalFailure()) return;
    makefield("Chunks", KyRectangle{100, 100, 320, 260}, KyRectangle{10, 10, 300, 240}, 14);
  }

  // Dark pixels inside the field.
  int ink() {
    int t_count = 0;
    for (int y = 12; y < 248; y++)
      for (int x = 12; x < 308; x++) {
        uint32_t p = 0;
        if (KyX11PixelAt(m_display, window(), x, y, p) && Dark(p & 0xFFFFFF)) t_count++;
      }
    return t_count;
  }
};

TEST_F(FieldChunkWindowTest, LineChunksPutIntoTheFieldShowAfterTheUpdate) {
  std::string t_text = "line 1";
  for (int i = 2; i <= 8; i++) t_text += "\nline " + std::to_string(i);
  set(kKyPropertyText, t_text);
  openfocused();
  redraw();
  const int t_before = ink();

  ASSERT_TRUE(m_harness.load("on editlines\n"
                             "  repeat with i = 1 to 3\n"
                             "    put \"y\" into char 3 of line i of field 1\n"
                             "  end repeat\n"
                             "  put \" WWWW\" after line 4 of field 1\n"
                             "  put \"MMMM \" before word 2 of line 6 of field 1\n"
                             "  put \"new\" into line 10 of field 1\n"
                             "end editlines\n"))
      << m_harness.parseerrors();
  EXPECT_EQ(m_harness.call("editlines").status, kKyExecStatusNormal);
  EXPECT_EQ(text(), "liye 1\nliye 2\nliye 3\nline 4 WWWW\nline 5\nline MMMM 6\nline 7\nline 8\n\nnew");
  redraw();
  EXPECT_GT(ink(), t_before + 100);
  EXPECT_TRUE(KyX11KeepScreenshot(m_display, window(), "field_chunk_lines.png"));
}

}  // namespace
