// Fields in a real stack window under Xvfb: the caret and a hilited line at
// their pixels, text that moves by the scrolled distance, and the thumb of
// the field's scrollbar where the scroll put it. A screenshot is kept for a
// person to look at.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/scoped_restore.h"
#include "platform/windows/windows_screen.h"
#include "script/global_properties.h"
#include "text/field_window_fixture.h"
#include "text/paragraph.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kHilite = 0xFFC800;

class FieldWindowTest : public KyX11FieldTest {
 protected:
  void SetUp() override {
    KyX11FieldTest::SetUp();
    if (HasFatalFailure()) return;
    m_stack = newstack("Fields", KyRectangle{100, 100, 420, 220});
    Kydefaultstack = m_stack;
    m_card = static_cast<KyCard *>(m_stack->getcards());
    set(m_stack, kKyPropertyBackColor, "200,200,200");

    // The caret sits on the empty first line, clear of any glyph.
    std::string t_lines;
    for (int i = 2; i <= 40; i++) t_lines += "\nLine " + std::to_string(i);
    m_text = place(KyRectangle{10, 10, 200, 160}, t_lines);
    set(m_text, kKyPropertyVScrollbar, "true");
    m_list = place(KyRectangle{230, 10, 170, 100}, "alpha\nbeta\ngamma\ndelta");
    set(m_list, kKyPropertyListBehavior, "true");
  }

  KyField *place(KyRectangle p_rect, const std::string &p_text) {
    KyField *t_field = new KyField();
    t_field->setidfield(m_stack->newid());
    t_field->setrect(p_rect);
    EXPECT_TRUE(t_field->setfontattrs("DejaVu Sans", 12, kKyTextStylePlain));
    m_stack->appendcontrol(t_field);
    m_card->newcontrol(t_field);
    t_field->setparent(m_card);
    set(t_field, kKyPropertyBackColor, "255,255,255");
    set(t_field, kKyPropertyHiliteColor, "255,200,0");
    set(t_field, kKyPropertyText, p_text);
    return t_field;
  }

  uint32_t pixel(int p_x, int p_y) {
    uint32_t t_pixel = 0;
    EXPECT_TRUE(KyX11PixelAt(m_display, window(), p_x, p_y, t_pixel));
    return t_pixel & 0xFFFFFF;
  }

  std::vector<uint32_t> column(int p_x, int p_y, int p_height) {
    std::vector<uint32_t> t_pixels;
    for (int y = p_y; y < p_y + p_height; y++) t_pixels.push_back(pixel(p_x, y));
    return t_pixels;
  }

  KyField *m_text = nullptr;
  KyField *m_list = nullptr;
};

TEST_F(FieldWindowTest, CaretHiliteScrollAndThumbShowAtTheirPixels) {
  ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
  ASSERT_NE(m_stack->getwindow(), nullptr);
  set(m_list, kKyPropertyHilitedLines, "2");
  m_card->setfocus(m_text);
  ASSERT_EQ(Kyfieldcaret.field, m_text);
  redraw();

  // The caret: a dark bar on the empty first line, white above it.
  const KyRectangle t_caret{Kyfieldcaret.x, Kyfieldcaret.y, Kyfieldcaret.width, Kyfieldcaret.height};
  EXPECT_TRUE(Dark(pixel(t_caret.x, t_caret.y + 3)));
  EXPECT_TRUE(Dark(pixel(t_caret.x, KyRectangleBottom(t_caret) - 3)));
  EXPECT_EQ(pixel(t_caret.x, t_caret.y - 2), kWhite);

  // The hilited line: its band in the hilite colour, the lines around not.
  const KyRectangle c = m_list->getcontentrect();
  const int32_t t_beta = m_list->gettexttop() + m_list->paragraphy(m_list->peekparagraphs()->next());
  EXPECT_EQ(pixel(KyRectangleRight(c) - 10, t_beta + 8), kHilite);
  EXPECT_EQ(pixel(KyRectangleRight(c) - 10, t_beta - 8), kWhite);
  EXPECT_EQ(pixel(KyRectangleRight(c) - 10, t_beta + 24), kWhite);

  const std::string t_path = testing::TempDir() + "field_window.png";
  EXPECT_TRUE(KyX11Screenshot(m_display, window(), t_path.c_str()));
  printf("fields drawn to %s\n", t_path.c_str());

  // Scrolling by three lines moves the text up by 48 pixels.
  const KyRectangle t_content = m_text->getcontentrect();
  std::vector<int> t_columns;
  for (int x = t_content.x + 10; x < t_content.x + 60; x += 3) t_columns.push_back(x);
  std::vector<std::vector<uint32_t>> t_before;
  for (int x : t_columns) t_before.push_back(column(x, t_content.y + 48, 80));
  const KyRectangle t_thumb_before = m_text->getdrawnscrollbar(false).getthumbrect();
  set(m_text, kKyPropertyVScroll, "48");
  redraw();
  bool t_any_text = false;
  for (size_t i = 0; i < t_columns.size(); i++) {
    const std::vector<uint32_t> t_after = column(t_columns[i], t_content.y, 80);
    EXPECT_EQ(t_after, t_before[i]) << "column " << t_columns[i];
    for (uint32_t p : t_after) t_any_text = t_any_text || Dark(p);
  }
  EXPECT_TRUE(t_any_text);

  // The thumb moved down the trough by the scrolled share of the range.
  const KyFieldScrollbar &t_bar = m_text->getdrawnscrollbar(false);
  const KyRectangle t_thumb = t_bar.getthumbrect();
  EXPECT_GT(t_thumb.y, t_thumb_before.y);
  const KyRectangle t_trough = t_bar.gettrough();
  const int32_t t_track = t_trough.height + 1;
  EXPECT_EQ(t_thumb.y, t_trough.y + t_track * 48 / t_bar.end_value);
  const int32_t t_mid = t_thumb.x + t_thumb.width / 2;
  EXPECT_EQ(pixel(t_mid, t_thumb.y + t_thumb.height / 2), kWhite);
  EXPECT_NE(pixel(t_mid, t_thumb.y - 2), kWhite);
  EXPECT_NE(pixel(t_mid, KyRectangleBottom(t_thumb) + 2), kWhite);

}

TEST_F(FieldWindowTest, TheCaretBlinksThroughTheMessageQueue) {
  // Slow enough that a probe after each change lands before the next.
  KyScopedRestore<uint16_t> t_rate(Kyblinkrate, 700);
  ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
  m_card->setfocus(m_text);
  redraw();
  const KyRectangle t_caret{Kyfieldcaret.x, Kyfieldcaret.y, Kyfieldcaret.width, Kyfieldcaret.height};
  ASSERT_TRUE(Dark(pixel(t_caret.x, t_caret.y + 3)));
  // The screen's wait delivers the blink: the caret goes, then comes back.
  std::vector<bool> t_phases;
  for (int i = 0; i < 250 && t_phases.size() < 2; i++) {
    m_screen->wait(0.02, true, false);
    const bool t_shown = Kyfieldcaret.field == m_text;
    if (t_phases.empty() ? !t_shown : t_shown != t_phases.back()) {
      t_phases.push_back(t_shown);
      redraw();
      EXPECT_EQ(Dark(pixel(t_caret.x, t_caret.y + 3)), t_shown);
    }
  }
  EXPECT_EQ(t_phases, (std::vector<bool>{false, true}));
}

}  // namespace
