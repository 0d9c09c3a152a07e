// Fields drawn by the update pass into an offscreen window (DejaVu Sans 12,
// 16-pixel lines) and probed at the pixels their geometry names: border and
// background, text moved by exactly the scrolled distance, the scrollbar's
// thumb, the caret and its blink, list hilites, found-text boxes and ruled
// lines; and the regions each change redraws.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/eval_context.h"
#include "core/names.h"
#include "core/redraw.h"
#include "core/screen.h"
#include "core/engine_init.h"
#include "core/scoped_restore.h"
#include "graphics/bitmap.h"
#include "objects/card.h"
#include "objects/dispatcher.h"
#include "objects/interface_state.h"
#include "objects/stack.h"
#include "objects/stack_list.h"
#include "support/offscreen_card.h"
#include "support/script_harness.h"
#include "tests/text/text_fixture.h"
#include "text/field.h"
#include "text/line.h"
#include "text/paragraph.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kCard = 0xC8C8C8;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kHilite = 0xFFC800;

std::string Lines(int p_count) {
  std::string t_text;
  for (int i = 1; i <= p_count; i++) t_text += (i > 1 ? "\n" : "") + std::string("Line ") + std::to_string(i);
  return t_text;
}

class FieldDrawTest : public ::testing::Test {
 protected:
  static constexpr uint16_t kWidth = 320, kHeight = 240;
  static void TearDownTestSuite() { TextSuiteFinalize(); }

  void SetUp() override { set(m_card, kKyPropertyBackColor, "200,200,200"); }
  void TearDown() override { Kylookandfeel = m_look; }

  static void set(KyObject *p_object, KyPropertyCode p_which, const std::string &p_value) {
    KyEvalContext t_value;
    t_value.copychars(p_value.data(), static_cast<uint32_t>(p_value.size()));
    ASSERT_EQ(p_object->setprop(0, p_which, t_value, false), kKyExecStatusNormal) << p_value;
  }
  static std::string get(KyObject *p_object, KyPropertyCode p_which) {
    KyEvalContext t_value;
    if (p_object->getprop(0, p_which, t_value, false) != kKyExecStatusNormal || !t_value.ensurestring())
      return "<error>";
    return std::string(t_value.getstring().chars, t_value.getstring().length);
  }

  // A field on the card, opened with the card, white on a grey card.
  KyField *place(KyRectangle p_rect, const std::string &p_text) {
    KyField *t_field = new KyField();
    t_field->setname("f");
    EXPECT_TRUE(t_field->setfontattrs("DejaVu Sans", 12, kKyTextStylePlain));
    m_offscreen.place(t_field, p_rect);
    t_field->open();
    set(t_field, kKyPropertyBackColor, "255,255,255");
    set(t_field, kKyPropertyHiliteColor, "255,200,0");
    set(t_field, kKyPropertyText, p_text);
    return t_field;
  }

  void render() {
    m_platform.clearredraws();
    KyRedrawUpdateScreen();
  }
  uint32_t px(int32_t x, int32_t y) { return m_platform.surface(*m_stack)->pixel(x, y) & 0xFFFFFF; }
  static bool Dark(uint32_t p) { return (p >> 16 & 0xFF) < 0x60 && (p >> 8 & 0xFF) < 0x60 && (p & 0xFF) < 0x60; }
  // The pixels of a rectangle, row by row.
  std::vector<uint32_t> block(int32_t x, int32_t y, int32_t w, int32_t h) {
    std::vector<uint32_t> t_pixels;
    for (int32_t j = y; j < y + h; j++)
      for (int32_t i = x; i < x + w; i++) t_pixels.push_back(px(i, j));
    return t_pixels;
  }
  template <typename F>
  int count(int32_t x, int32_t y, int32_t w, int32_t h, F p_test) {
    int n = 0;
    for (int32_t j = y; j < y + h; j++)
      for (int32_t i = x; i < x + w; i++) n += p_test(px(i, j)) ? 1 : 0;
    return n;
  }
  static KyRectangle CaretRect() {
    return KyRectangle{Kyfieldcaret.x, Kyfieldcaret.y, Kyfieldcaret.width, Kyfieldcaret.height};
  }

  KyScriptHarness m_harness;
  KyOffscreenCard m_offscreen{kWidth, kHeight};
  KyOffscreenWindowPlatform &m_platform = m_offscreen.platform;
  KyStack *m_stack = m_offscreen.stack;
  KyCard *m_card = m_offscreen.card;
  uint16_t m_look = Kylookandfeel;
};

TEST_F(FieldDrawTest, ABorderlessFieldPaintsTwoPixelsPastItsContentAndABorderedOneStopsAtItsBorder) {
  KyField *t_plain = place(KyRectangle{20, 20, 100, 60}, "");
  set(t_plain, kKyPropertyShowBorder, "false");
  KyField *t_framed = place(KyRectangle{160, 20, 100, 60}, "");
  set(t_framed, kKyPropertyThreeD, "false");
  set(t_framed, kKyPropertyBorderColor, "0,0,255");
  render();
  const KyRectangle c = t_plain->getcontentrect();
  EXPECT_EQ(px(c.x - 2, c.y - 2), kWhite);
  EXPECT_EQ(px(c.x - 3, c.y - 3), kCard);
  EXPECT_EQ(px(KyRectangleRight(c) + 1, KyRectangleBottom(c) + 1), kWhite);
  EXPECT_EQ(px(KyRectangleRight(c) + 2, KyRectangleBottom(c) + 2), kCard);
  const KyRectangle d = t_framed->getcontentrect();
  EXPECT_EQ(px(d.x, d.y), kWhite);
  EXPECT_EQ(px(d.x - 1, d.y - 1), kBlue);
  EXPECT_EQ(px(160, 40), kBlue);
  EXPECT_EQ(px(159, 40), kCard);
}

TEST_F(FieldDrawTest, ScrollingMovesTheTextByTheScrolledDistanceAndRedrawsOnlyTheVisibleArea) {
  KyField *t_field = place(KyRectangle{10, 10, 200, 120}, Lines(30));
  set(t_field, kKyPropertyVScrollbar, "true");
  render();
  const KyRectangle c = t_field->getcontentrect();
  const int32_t x = c.x, w = c.width;
  // Text is drawn: dark pixels in the first line's band.
  EXPECT_GT(count(x, c.y, w, 16, Dark), 10);
  const std::vector<uint32_t> t_before = block(x, c.y, w, c.height);

  set(t_field, kKyPropertyVScroll, "32");
  EXPECT_EQ(t_field->getvscrolloffset(), 32);
  const uint64_t t_area = m_platform.redrawnarea();
  render();
  const KyRectangle t_bar = t_field->getscrollbarrect(false);
  EXPECT_EQ(m_platform.redrawnarea() - t_area, uint64_t(c.width) * c.height + uint64_t(t_bar.width) * t_bar.height);
  const std::vector<uint32_t> t_after = block(x, c.y, w, c.height);
  for (int32_t j = 0; j + 32 < c.height; j++)
    for (int32_t i = 0; i < w; i++)
      ASSERT_EQ(t_after[size_t(j) * w + i], t_before[size_t(j + 32) * w + i]) << "at " << i << "," << j;
  // The top paragraph follows the offset: line 2 holds the top row.
  EXPECT_EQ(TextOf(*t_field->gettopparagraph()), "Line 2");
}

TEST_F(FieldDrawTest, ScrollsClampToTheTextAndEachMoveSendsScrollbarDragOnce) {
  KyField *t_field = place(KyRectangle{10, 10, 200, 120}, Lines(30));
  set(t_field, kKyPropertyVScrollbar, "true");
  ASSERT_TRUE(t_field->setscript("on scrollbarDrag p\n  global gDrags\n  put p & \",\" after gDrags\nend scrollbarDrag"));
  const int32_t t_end = t_field->gettextheightsum() + 8 + 8 - 12 - t_field->getcontentrect().height;
  struct Step {
    KyPropertyCode which;
    const char *value;
    int32_t offset;
  } t_steps[] = {
      {kKyPropertyVScroll, "100000", t_end},
      {kKyPropertyVScroll, "100000", t_end},  // unchanged: nothing sent
      {kKyPropertyVScroll, "-5", 0},
      {kKyPropertyHScroll, "50", 0},  // narrower than the field: no scroll
  };
  for (const Step &t_step : t_steps) {
    set(t_field, t_step.which, t_step.value);
    EXPECT_EQ(t_step.which == kKyPropertyVScroll ? t_field->getvscrolloffset() : t_field->gethscrolloffset(),
              t_step.offset)
        << t_step.value;
  }
  EXPECT_EQ(m_harness.global("gDrags"), std::to_string(t_end) + ",0,");

  // The keyboard's scroll functions: a page is the content less a line, a
  // wheel notch 15 percent of it; the horizontal wheel needs its scrollbar.
  const int32_t t_content = t_field->getcontentheight();
  EXPECT_TRUE(t_field->scrollkey(51, false));
  EXPECT_EQ(t_field->getvscrolloffset(), t_content - 16);
  EXPECT_TRUE(t_field->scrollkey(45, false));
  EXPECT_EQ(t_field->getvscrolloffset(), t_content - 16 + t_content * 15 / 100);
  EXPECT_TRUE(t_field->scrollkey(48, false));
  EXPECT_EQ(t_field->getvscrolloffset(), 0);
  EXPECT_FALSE(t_field->scrollkey(46, false));
  EXPECT_TRUE(t_field->scrollkey(50, false));
  EXPECT_EQ(t_field->getvscrolloffset(), t_end);
}

TEST_F(FieldDrawTest, TheThumbFollowsTheScrollAndTheScrollbarsKeepTheirCorner) {
  KyField *t_field = place(KyRectangle{10, 10, 200, 120}, Lines(30));
  set(t_field, kKyPropertyVScrollbar, "true");
  render();
  const KyFieldScrollbar &t_bar = t_field->getdrawnscrollbar(false);
  const KyRectangle t_top = t_bar.getthumbrect();
  const KyRectangle t_trough = t_bar.gettrough();
  EXPECT_EQ(t_top.y, t_trough.y);
  auto t_centre = [this](const KyRectangle &r) { return px(r.x + r.width / 2, r.y + r.height / 2); };
  EXPECT_EQ(t_centre(t_top), kWhite);

  set(t_field, kKyPropertyVScroll, "100000");
  render();
  const KyRectangle t_bottom = t_bar.getthumbrect();
  EXPECT_EQ(KyRectangleBottom(t_bottom), KyRectangleBottom(t_trough));
  EXPECT_GT(t_bottom.y, KyRectangleBottom(t_top));
  EXPECT_EQ(t_centre(t_bottom), kWhite);
  EXPECT_NE(t_centre(t_top), kWhite);
  // The thumb's length is the visible part of the text.
  EXPECT_EQ(t_bar.thumb_size, t_field->getcontentheight());
  EXPECT_EQ(t_bar.end_value, t_field->gettextheightsum() + 8 + 8 - 12);

  // Both scrollbars: each stops short of the corner by its width less one.
  set(t_field, kKyPropertyHScrollbar, "true");
  const KyRectangle h = t_field->getscrollbarrect(true), v = t_field->getscrollbarrect(false);
  EXPECT_EQ(h.width, 200 - 2 - 19);
  EXPECT_EQ(v.height, 120 - 2 - 19);
  EXPECT_EQ(KyRectangleBottom(h), KyRectangleBottom(v) + 19);
  // A width of 16 against a 20-pixel scrollbar does not last; 12 does.
  set(t_field, kKyPropertyScrollbarWidth, "16");
  EXPECT_EQ(get(t_field, kKyPropertyScrollbarWidth), "20");
  set(t_field, kKyPropertyScrollbarWidth, "12");
  EXPECT_EQ(get(t_field, kKyPropertyScrollbarWidth), "12");
  EXPECT_EQ(t_field->getscrollbarrect(false).width, 12);
  // A copy draws the same scrollbars.
  KyControl *t_copy = t_field->clone(false, 0, false);
  ASSERT_NE(t_copy, nullptr);
  EXPECT_EQ(get(t_copy, kKyPropertyHScrollbar), "true");
  EXPECT_EQ(get(t_copy, kKyPropertyVScrollbar), "true");
  delete t_copy;
}

TEST_F(FieldDrawTest, TheCaretShowsAtItsPixelsAndItsBlinkRedrawsOnlyItsRectangle) {
  KyField *t_field = place(KyRectangle{10, 10, 200, 80}, "");
  render();
  m_card->setfocus(t_field);
  ASSERT_EQ(Kyfieldcaret.field, t_field);
  render();
  const KyRectangle t_caret = CaretRect();
  EXPECT_EQ(m_platform.redraws().size(), 1u);
  EXPECT_EQ(t_caret.width, 1);
  EXPECT_EQ(t_caret.x, 10 + 8 + 2 - 2);
  for (int32_t y = t_caret.y; y < KyRectangleBottom(t_caret) - 1; y++) EXPECT_TRUE(Dark(px(t_caret.x, y))) << y;
  EXPECT_EQ(px(t_caret.x + 1, t_caret.y + 2), kWhite);
  EXPECT_EQ(px(t_caret.x, t_caret.y - 1), kWhite);

  // The blink hides it and shows it again, redrawing its rectangle alone.
  t_field->timer(Kyname_internal, nullptr);
  EXPECT_EQ(Kyfieldcaret.field, nullptr);
  render();
  EXPECT_EQ(m_platform.redraws(), (std::vector<std::string>{KyRectText(t_caret)}));
  EXPECT_EQ(px(t_caret.x, t_caret.y + 2), kWhite);
  t_field->timer(Kyname_internal, nullptr);
  render();
  EXPECT_EQ(m_platform.redraws(), (std::vector<std::string>{KyRectText(t_caret)}));
  EXPECT_TRUE(Dark(px(t_caret.x, t_caret.y + 2)));

  // Losing the focus hides it for good.
  m_card->setfocus(nullptr);
  EXPECT_EQ(Kyfieldcaret.field, nullptr);
  render();
  EXPECT_EQ(px(t_caret.x, t_caret.y + 2), kWhite);

  // A field that closes with the caret shown leaves no caret behind.
  m_card->setfocus(t_field);
  ASSERT_EQ(Kyfieldcaret.field, t_field);
  const uint32_t t_opens = t_field->getopencount();
  while (t_field->isopen()) t_field->close();
  EXPECT_EQ(Kyfieldcaret.field, nullptr);
  while (t_field->getopencount() < t_opens) t_field->open();
}

TEST_F(FieldDrawTest, ACaretPastTheRightEdgeScrollsJustEnoughToShow) {
  KyField *t_field = place(KyRectangle{10, 10, 150, 60}, std::string(80, 'x'));
  set(t_field, kKyPropertyDontWrap, "true");
  m_card->setfocus(t_field);
  t_field->getfocusparagraph()->setfocusedindex(80);
  t_field->placecaret(true, true);
  const KyRectangle c = t_field->getcontentrect();
  EXPECT_GT(t_field->gethscrolloffset(), 0);
  EXPECT_EQ(Kyfieldcaret.field, t_field);
  EXPECT_EQ(Kyfieldcaret.x, KyRectangleRight(c) - 1);
  // Back at the start, the field scrolls back to its left edge.
  t_field->getfocusparagraph()->setfocusedindex(0);
  t_field->placecaret(true, true);
  EXPECT_EQ(t_field->gethscrolloffset(), 0);
}

TEST_F(FieldDrawTest, AListFieldBandsItsHilitedLineAndFramesItsFocusLine) {
  KyField *t_field = place(KyRectangle{10, 10, 200, 80}, "alpha\nbeta\ngamma");
  set(t_field, kKyPropertyListBehavior, "true");
  set(t_field, kKyPropertyHilitedLines, "2");
  render();
  const KyRectangle c = t_field->getcontentrect();
  const int32_t t_line2 = t_field->gettexttop() + t_field->paragraphy(t_field->peekparagraphs()->next());
  auto t_hilite = [](uint32_t p) { return p == kHilite; };
  EXPECT_GT(count(c.x + 2, t_line2 + 2, c.width - 4, 12, t_hilite), (c.width - 4) * 12 / 2);
  EXPECT_EQ(count(c.x + 2, t_line2 - 14, c.width - 4, 12, t_hilite), 0);
  EXPECT_EQ(count(c.x + 2, t_line2 + 18, c.width - 4, 12, t_hilite), 0);
  // The lines keep the left margin, as hit testing finds them; only the
  // band spans the field.
  const int32_t t_left = t_field->gettextleft();
  EXPECT_EQ(count(c.x, t_line2 - 16, t_left - c.x, 16, Dark), 0);
  EXPECT_GT(count(t_left, t_line2 - 16, 20, 16, Dark), 5);

  // With the focus, the focus line shows as a frame, not as a text caret.
  m_card->setfocus(t_field);
  render();
  ASSERT_EQ(Kyfieldcaret.field, t_field);
  const KyRectangle t_band = CaretRect();
  EXPECT_EQ(t_band.x, c.x + 1);
  EXPECT_EQ(t_band.width, c.width - 2);
  EXPECT_TRUE(Dark(px(t_band.x + t_band.width / 2, t_band.y)));
  EXPECT_TRUE(Dark(px(t_band.x, t_band.y + t_band.height / 2)));

  // Under "Windows 95" the frame is dotted and two pixels inside.
  Kylookandfeel = kKyLookWindows95;
  t_field->placecaret(false, false);
  render();
  const KyRectangle t_dotted = CaretRect();
  EXPECT_EQ(t_dotted.x, c.x + 2);
  for (int32_t x = t_dotted.x; x < t_dotted.x + 20; x += 2) {
    EXPECT_NE(px(x, t_dotted.y), px(x + 1, t_dotted.y)) << x;
    EXPECT_EQ(px(x, t_dotted.y), px(x + 2, t_dotted.y)) << x;
  }
}

TEST_F(FieldDrawTest, AlignedListLinesSitWhereAPlainFieldPutsThemInsideTheirBand) {
  KyField *t_list = place(KyRectangle{10, 10, 200, 60}, "alpha\nbeta");
  KyField *t_plain = place(KyRectangle{10, 100, 200, 60}, "alpha\nbeta");
  set(t_list, kKyPropertyListBehavior, "true");
  set(t_list, kKyPropertyHilitedLines, "1");
  // The extent of the text's ink on a line; hilited text takes the
  // field's background colour.
  auto t_ink = [&](KyField *p_field, int32_t p_line, bool p_hilited, int32_t &r_left, int32_t &r_right) {
    const KyRectangle c = p_field->getcontentrect();
    const int32_t t_top = p_field->gettexttop() + p_field->paragraphy(p_field->peekparagraphs()) + 16 * p_line;
    r_left = r_right = -1;
    for (int32_t x = c.x + 2; x < c.x + c.width - 2; x++)
      for (int32_t y = t_top + 1; y < t_top + 15; y++)
        if (p_hilited ? px(x, y) != kHilite : Dark(px(x, y))) {
          if (r_left < 0) r_left = x;
          r_right = x;
        }
  };
  for (const char *t_align : {"center", "right"}) {
    SCOPED_TRACE(t_align);
    set(t_list, kKyPropertyTextAlign, t_align);
    set(t_plain, kKyPropertyTextAlign, t_align);
    render();
    for (int32_t t_line : {0, 1}) {
      int32_t t_list_left, t_list_right, t_plain_left, t_plain_right;
      t_ink(t_list, t_line, t_line == 0, t_list_left, t_list_right);
      t_ink(t_plain, t_line, false, t_plain_left, t_plain_right);
      ASSERT_GE(t_plain_left, 0);
      // Light text on the band shows its anti-aliased edge a pixel wider.
      const int32_t t_edge = t_line == 0 ? 1 : 0;
      EXPECT_NEAR(t_list_left, t_plain_left, t_edge) << t_line;
      EXPECT_NEAR(t_list_right, t_plain_right, t_edge) << t_line;
    }
    // The band still spans the content.
    const KyRectangle c = t_list->getcontentrect();
    const int32_t t_top = t_list->gettexttop() + t_list->paragraphy(t_list->peekparagraphs());
    EXPECT_EQ(px(c.x + 2, t_top + 2), kHilite);
    EXPECT_EQ(px(c.x + c.width - 3, t_top + 2), kHilite);
  }
}

TEST_F(FieldDrawTest, FoundTextIsBoxedUntilTheFieldTakesTheFocus) {
  KyField *t_field = place(KyRectangle{10, 10, 200, 80}, "alpha\nbeta\ngamma");
  KyParagraph *t_beta = t_field->peekparagraphs()->next();
  t_field->setfound(6, 4);
  EXPECT_EQ(Kyfoundfield, t_field);
  render();
  const int32_t t_top = t_field->gettexttop() + t_field->paragraphy(t_beta);
  const int32_t t_left = t_field->gettextleft();
  const int32_t t_right = t_left + static_cast<int32_t>(t_beta->getlines()->indextox(4));
  // The box's top edge runs along the line's band.
  EXPECT_GE(count(t_left, t_top, t_right - t_left, 1, Dark), t_right - t_left - 1);
  m_card->setfocus(t_field);
  EXPECT_EQ(Kyfoundfield, nullptr);
  EXPECT_EQ(t_field->getfoundlength(), 0);
  render();
  EXPECT_LT(count(t_left, t_top, t_right - t_left, 1, Dark), 3);
}

TEST_F(FieldDrawTest, FoundTextAndIndicesOutOfSightAreScrolledIntoView) {
  KyField *t_field = place(KyRectangle{10, 10, 200, 120}, Lines(60));
  set(t_field, kKyPropertyVScrollbar, "true");
  const KyRectangle c = t_field->getcontentrect();
  auto t_line_top = [&](int p_line) {
    KyParagraph *p = t_field->peekparagraphs();
    for (int i = 1; i < p_line; i++) p = p->next();
    return t_field->gettexttop() + t_field->paragraphy(p);
  };
  const uint32_t t_index = static_cast<uint32_t>(Lines(60).find("Line 40"));
  t_field->setfound(t_index, 7);
  t_field->showfound();
  const int32_t t_found = t_line_top(40);
  EXPECT_GE(t_found, c.y);
  EXPECT_LT(t_found + 16, KyRectangleBottom(c));
  // Near the middle of the content.
  EXPECT_LT(std::abs(t_found + 8 - (c.y + c.height / 2)), 16);
  EXPECT_EQ(TextOf(*t_field->getfocusparagraph()), "Line 40");

  // An index above the visible lines scrolls up just far enough to show
  // its line at the top; one on the first line scrolls back to the top.
  t_field->scrolltoindex(static_cast<uint32_t>(Lines(60).find("Line 20")));
  EXPECT_GE(t_line_top(20), c.y);
  EXPECT_LE(t_line_top(20), c.y + 2);
  EXPECT_GT(t_field->getvscrolloffset(), 0);
  t_field->scrolltoindex(0);
  EXPECT_EQ(t_field->getvscrolloffset(), 0);
  t_field->scrolltoindex(t_index);
  EXPECT_GE(t_line_top(40), c.y);
  EXPECT_LE(t_line_top(41), KyRectangleBottom(c));
}

TEST_F(FieldDrawTest, ShownLinesAreDottedAtEveryLineDownToTheBottomBelowTheText) {
  KyField *t_field = place(KyRectangle{10, 10, 200, 120}, "one\ntwo");
  set(t_field, kKyPropertyShowLines, "true");
  render();
  const KyRectangle c = t_field->getcontentrect();
  const int32_t t_first = t_field->gettopy() + t_field->getlineascent() + c.y - 6;
  int t_rows = 0;
  for (int32_t y = t_first; y < KyRectangleBottom(c); y += 16) {
    // One on, one off along the row, also where there is no text.
    const int32_t x = c.x + 60;
    EXPECT_NE(Dark(px(x, y)), Dark(px(x + 1, y))) << y;
    t_rows++;
  }
  EXPECT_GE(t_rows, 6);
  EXPECT_FALSE(Dark(px(c.x + 60, t_first + 8)));
}

TEST_F(FieldDrawTest, GridLinesGoOnBelowTheTextInTheBorderColour) {
  KyField *t_field = place(KyRectangle{10, 10, 200, 120}, "a\tb\nc\td");
  set(t_field, kKyPropertyBorderColor, "0,0,255");
  set(t_field, kKyPropertyTabStops, "40");
  set(t_field, kKyPropertyHGrid, "true");
  set(t_field, kKyPropertyVGrid, "true");
  render();
  const KyRectangle c = t_field->getcontentrect();
  const int32_t t_text_end = t_field->gettexttop() + t_field->gettopy() + t_field->gettextheightsum();
  // Rows one line apart below the text, across the content.
  for (int32_t y = t_text_end + 16; y < KyRectangleBottom(c); y += 16) {
    EXPECT_EQ(px(c.x + 5, y), kBlue) << y;
    EXPECT_EQ(px(KyRectangleRight(c) - 5, y), kBlue) << y;
    EXPECT_NE(px(c.x + 5, y + 1), kBlue) << y;
  }
  // Columns at every stop, the last spacing repeated, down to the bottom.
  const int32_t x0 = 10 + 8 + 2 - 3;
  for (int32_t x = x0 + 40; x < KyRectangleRight(c); x += 40) {
    EXPECT_EQ(px(x, KyRectangleBottom(c) - 3), kBlue) << x;
    EXPECT_NE(px(x + 1, KyRectangleBottom(c) - 3), kBlue) << x;
  }
}

TEST_F(FieldDrawTest, ATallTextScrolledDownDrawsFromItsTopParagraph) {
  KyField *t_field = place(KyRectangle{10, 10, 200, 120}, Lines(2000));
  set(t_field, kKyPropertyVScrollbar, "true");
  set(t_field, kKyPropertyVScroll, "16000");
  KyParagraph *t_top = t_field->gettopparagraph();
  EXPECT_EQ(TextOf(*t_top), "Line 1000");
  const int32_t t_offset = t_field->paragraphy(t_top);
  EXPECT_LE(t_offset, 6);
  EXPECT_GT(t_offset + 16, 6);
  // And back up: the same paragraph as a fresh walk from the first.
  set(t_field, kKyPropertyVScroll, "8000");
  EXPECT_EQ(TextOf(*t_field->gettopparagraph()), "Line 500");
  render();
  const KyRectangle c = t_field->getcontentrect();
  EXPECT_GT(count(c.x, c.y, c.width, c.height, Dark), 50);
}

TEST_F(FieldDrawTest, ASnapshotDrawsTheFieldIntoABitmapOfItsOwn) {
  KyField *t_field = place(KyRectangle{10, 10, 120, 60}, Lines(3));
  set(t_field, kKyPropertyVScrollbar, "true");
  KyBitmap *t_bitmap = t_field->snapshot(nullptr, nullptr, 1.0f, true);
  ASSERT_NE(t_bitmap, nullptr);
  EXPECT_EQ(t_bitmap->width, 120u);
  EXPECT_EQ(t_bitmap->height, 60u);
  // The background, text in the first line's band, and the scrollbar's
  // frame and arrows at the right.
  const KyRectangle c = t_field->getcontentrect();
  auto t_at = [&](int32_t x, int32_t y) { return KyBitmapRow(t_bitmap, uint32_t(y - 10))[x - 10] & 0xFFFFFF; };
  EXPECT_EQ(t_at(c.x + 2, c.y + 30), kWhite);
  int t_dark = 0;
  for (int32_t y = c.y; y < c.y + 16; y++)
    for (int32_t x = c.x; x < c.x + 60; x++) t_dark += Dark(t_at(x, y)) ? 1 : 0;
  EXPECT_GT(t_dark, 10);
  const KyRectangle t_bar = t_field->getscrollbarrect(false);
  int t_drawn = 0;
  for (int32_t y = t_bar.y; y < KyRectangleBottom(t_bar); y++)
    for (int32_t x = t_bar.x; x < KyRectangleRight(t_bar); x++) t_drawn += t_at(x, y) != kWhite ? 1 : 0;
  EXPECT_GT(t_drawn, t_bar.height * 4);
  KyBitmapDestroy(t_bitmap);
}

TEST_F(FieldDrawTest, AFocusedFieldsTransientMarginIsItsFocusBorderOutsideWindows95) {
  KyField *t_field = place(KyRectangle{10, 10, 200, 80}, "");
  EXPECT_EQ(t_field->gettransientmargin(), 0);
  m_card->setfocus(t_field);
  for (uint16_t t_look : {uint16_t{kKyLookMotif}, uint16_t{kKyLookMacintosh}, uint16_t{kKyLookWindows95}}) {
    Kylookandfeel = t_look;
    EXPECT_EQ(t_field->gettransientmargin(), t_look == kKyLookWindows95 ? 0 : 2) << t_look;
  }
}

}  // namespace
