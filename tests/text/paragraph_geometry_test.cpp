// A paragraph's selection, hit testing, caret rectangle, extents, redraw
// marks and measures, against the layout's own line measures (DejaVu Sans
// 12).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/scoped_restore.h"
#include "objects/control.h"
#include "script/keyword_codes.h"
#include "tests/text/text_fixture.h"
#include "text/line.h"

namespace {

// Builds short paragraphs in a ring, lays them out and checks their answers about points, indices,
// carets, heights and redraw areas against text widths and line heights. The container hands the
// ring back through getparagraphs, and the fixture's make links each new paragraph in at its end,
// so the order of the make calls is the order from top to bottom. A test that wants wrapped lines
// has to set wrap_width before it calls make, because make does the layout.
class RingContainer : public TestContainer {
 public:
  RingContainer() : TestContainer("DejaVu Sans", 12) {}
  KyParagraph *getparagraphs() override { return ring; }
  KyParagraph *ring = nullptr;
};

class ParagraphGeometryTest : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { TextSuiteFinalize(); }
  // Deletes the paragraphs in the destructor's body, while the container they have as parent and
  // the harness still exist; members are destroyed only afterwards. The loop relies on remove
  // setting the ring to null with the last paragraph.
  ~ParagraphGeometryTest() override {
    while (m_container.ring != nullptr) delete m_container.ring->remove(m_container.ring);
  }
  // Returns a paragraph that the ring owns, so callers must not delete it. The font is opened
  // before the layout that measures with it, and the redraw marks are cleared last, so a test
  // starts with lines that have a dirty width of 0.
  KyParagraph *make(const std::string &p_text) {
    KyParagraph *p = KyNew<KyParagraph>();
    p->setparent(&m_container);
    p->appendto(m_container.ring);
    p->open(m_container.gettextfont());
    p->inserttext(p_text.data(), uint32_t(p_text.size()), false);
    p->layout(true, false);
    p->cleardirty();
    return p;
  }
  // Gives the unrounded width in the container's font. Callers cut it to a whole number because
  // points are passed to the paragraph as integers.
  float width(const char *p_text) {
    return KyFontMeasureTextExact(m_container.gettextfont(), p_text, uint32_t(strlen(p_text)), false,
                                  KyGfxAffineTransformMakeIdentity());
  }
  static std::pair<uint32_t, uint32_t> range(const KyParagraph &p) {
    uint32_t s = 0, e = 0;
    p.getselectionrange(s, e);
    return {s, e};
  }
  // Where lines start: the paragraph has no insets.
  int32_t left() const { return 0; }

  KyScriptHarness m_harness;
  RingContainer m_container;
};

using Range = std::pair<uint32_t, uint32_t>;

// Bit 1 means the selection comes in from the paragraph above, bit 2 that it goes on into the one
// below. With both set the range is the whole text, {0, 11} here, even though no index is stored;
// with neither and no index, it collapses to the focused index.
TEST_F(ParagraphGeometryTest, TheSelectedRangeFollowsTheOpenEndedBits) {
  KyParagraph *p = make("hello world");
  struct Case {
    uint16_t start, end, focus;
    uint8_t bits;
    Range range;
    bool selected;
  } t_cases[] = {
      {0xFFFF, 0xFFFF, 4, 0, {4, 4}, false},  // the caret alone
      {3, 3, 3, 0, {3, 3}, false},            // a caret placed by a click
      {2, 5, 5, 0, {2, 5}, true},
      {0, 4, 4, 1, {0, 4}, true},
      {6, 11, 6, 2, {6, 11}, true},
      {0xFFFF, 0xFFFF, 0, 3, {0, 11}, true},  // whole paragraph, whatever the indices
  };
  for (const Case &c : t_cases) {
    p->setselectionindices(c.start, c.end, c.start);
    p->setfocusedindex(c.focus);
    // The paragraph is reused for each row and setstate only adds or removes the given bits.
    // Without this clearing, the row with bits 2 would still hold bit 1 from the row before and
    // select all 11 characters.
    p->setstate(3, false);
    p->setstate(c.bits, true);
    EXPECT_EQ(range(*p), c.range) << c.start << "," << c.end << " bits " << int(c.bits);
    EXPECT_EQ(p->isselected(), c.selected);
  }
  p->setstate(3, false);
  p->sethilite(true);
  EXPECT_TRUE(p->gethilite());
  // Hiliting marks the line for redraw over its exact width, cut to whole pixels.
  EXPECT_EQ(p->getlines()->getdirtywidth(), int32_t(p->getlines()->getexactwidth()));
  p->sethilite(false);
  EXPECT_FALSE(p->isselected());
  // A range set this way puts the anchor at its start and the focus at its end; swapanchor then
  // moves the anchor from 2 to the other end, 7.
  p->setselectionrange(2, 7, false, true);
  EXPECT_EQ(range(*p), Range(2, 7));
  EXPECT_EQ(p->getanchorindex(), 2);
  EXPECT_EQ(p->getfocusedindex(), 7);
  p->swapanchor();
  EXPECT_EQ(p->getanchorindex(), 7);
}

// The setfocus flags after the fixed height are extend, double click and triple click; the two
// after the direction say whether the paragraph is the first and the last. The result is -1 for a
// point above, 0 when the paragraph takes the point and 1 for a point below.
TEST_F(ParagraphGeometryTest, ClicksPlaceTheCaretAndSelectWordsAndLines) {
  KyParagraph *first = make("one two");
  KyParagraph *p = make("hello big world");
  // The seven characters of "hello b" end between the b and the i of "big", so the nearest
  // boundary is 7 and the word around it is [6, 9).
  const int32_t t_x = left() + int32_t(width("hello b"));
  // A click: the caret at the nearest boundary.
  EXPECT_EQ(p->setfocus(t_x, 5, 0, false, false, false, 0, false, true, true), 0);
  EXPECT_EQ(range(*p), Range(7, 7));
  EXPECT_FALSE(p->isselected());
  // A double click selects the word without the space after it.
  EXPECT_EQ(p->setfocus(t_x, 5, 0, false, true, false, 0, false, true, true), 0);
  EXPECT_EQ(range(*p), Range(6, 9));
  // A triple click selects the paragraph.
  p->setfocus(t_x, 5, 0, false, false, true, 0, false, true, true);
  EXPECT_EQ(range(*p), Range(0, 15));
  // Above: the first paragraph takes the caret at 0, another answers -1;
  // below the last, the caret goes to the end.
  EXPECT_EQ(first->setfocus(t_x, -3, 0, false, false, false, 0, true, false, true), 0);
  EXPECT_EQ(first->getfocusedindex(), 0);
  EXPECT_EQ(p->setfocus(t_x, -3, 0, false, false, false, 0, false, true, true), -1);
  EXPECT_EQ(p->setfocus(t_x, 500, 0, false, false, false, 0, false, true, true), 0);
  EXPECT_EQ(range(*p), Range(15, 15));
  // Not being the last paragraph, this one passes the point on with 1 and drops its indices, so
  // the caret put at 0 before does not stay behind.
  EXPECT_EQ(first->setfocus(t_x, 500, 0, false, false, false, 0, true, false, true), 1);
  EXPECT_EQ(first->getstartindex(), kKyParagraphNoIndex);
}

// Follows one drag over two paragraphs: each call passes extend as true and relies on the anchor
// and bits left by the calls before, so the steps cannot be reordered.
TEST_F(ParagraphGeometryTest, DraggingOutOfAParagraphSelectsTowardsTheEdge) {
  KyParagraph *q = make("first");
  KyParagraph *p = make("hello world");
  const int32_t t_x = left() + int32_t(width("hello"));
  p->setfocus(t_x, 5, 0, false, false, false, 0, false, true, true);
  ASSERT_EQ(p->getfocusedindex(), 5);
  // Upwards: bit 0x01, [0, anchor).
  EXPECT_EQ(p->setfocus(t_x, -2, 0, true, false, false, 0, false, true, true), -1);
  EXPECT_EQ(p->getstate() & 3, 1);
  EXPECT_EQ(range(*p), Range(0, 5));
  // The paragraph above is entered from below: it selects from the point
  // to its end.
  EXPECT_EQ(q->setfocus(left() + int32_t(width("fi")), 5, 0, true, false, false, -1, true, false, true), 0);
  EXPECT_EQ(range(*q), Range(2, 5));
  EXPECT_EQ(q->getstate() & 3, 2);
  // Back down: the selection shrinks and the lower paragraph is dropped
  // and then extends from its anchor to the point.
  EXPECT_EQ(q->setfocus(0, 100, 0, true, false, false, 0, true, false, true), 1);
  // The anchor 5 from the first click has outlived the trip through the other paragraph, so a
  // point after "hello wo" gives [5, 8).
  EXPECT_EQ(p->setfocus(left() + int32_t(width("hello wo")), 5, 0, true, false, false, 1, false, true, true), 0);
  EXPECT_EQ(range(*p), Range(5, 8));
  // With shift held the far end stays.
  KyScopedRestore<uint32_t> t_shift(Kymodifierstate, kKyModifierStateShift);
  p->setfocus(left() + int32_t(width("hel")), 5, 0, true, false, false, 0, false, true, true);
  EXPECT_EQ(range(*p), Range(3, 8));
}

// The flag words widens the answer to the word or link under the point. The flag inside accepts
// only a point that is over a character and answers (0, 0) otherwise.
TEST_F(ParagraphGeometryTest, IndicesUnderPointsWithWordsAndLinks) {
  KyParagraph *p = make("ab cd efgh ij");
  const uint32_t t_link = kKyTextStylePlain | kKyTextStyleLink;
  p->setatts(6, 13, kKyPropertyTextStyle, nullptr, t_link, nullptr);
  p->setatts(6, 10, kKyPropertyLinkText, "go", 0, nullptr);
  p->setatts(8, 10, kKyPropertyTextSize, nullptr, 14, nullptr);  // the link over two runs
  p->setatts(10, 13, kKyPropertyLinkText, "other", 0, nullptr);
  // The layout done in make knows nothing of the size 14 run, so the lines are built again before
  // their positions are used.
  p->layout(true, false);
  struct Case {
    const char *before;  // the text left of the point
    float nudge;
    bool words, inside;
    uint32_t index, extent;
  } t_cases[] = {
      {"a", 1, false, false, 1, 2},
      {"ab", 1, true, false, 2, 2},  // a space: an empty range
      {"ab c", 1, true, false, 3, 5},
      {"ab cd ef", 1, true, false, 6, 10},  // the link across its runs
  };
  for (const Case &c : t_cases) {
    // The 99s lie outside the text, so an output left unwritten fails the comparison.
    uint32_t t_index = 99, t_extent = 99;
    float x = 0;
    // Measure through the line, since the link runs are larger.
    p->loctoindex(0, 0, 0, t_index, t_extent, false, false);
    const uint32_t t_at = uint32_t(strlen(c.before));
    x = p->getlines()->indextox(t_at);
    // One pixel past a boundary lies within the next character: after "ab cd ef" that is index 8,
    // in the second run of the link, and the answer still starts at 6 in the first.
    p->loctoindex(left() + int32_t(x + c.nudge), 5, 0, t_index, t_extent, c.words, c.inside);
    EXPECT_EQ(t_index, c.index) << c.before;
    EXPECT_EQ(t_extent, c.extent) << c.before;
  }
  uint32_t t_index = 99, t_extent = 99;
  p->loctoindex(left() + p->getlines()->getwidth() + 20, 5, 0, t_index, t_extent, false, false);
  EXPECT_EQ(t_extent, 13u);  // right of the text: the line's end
  p->loctoindex(-5, 5, 0, t_index, t_extent, false, false);
  EXPECT_EQ(Range(t_index, t_extent), Range(0, 0));  // left of it
  p->loctoindex(left() + p->getlines()->getwidth() + 20, 5, 0, t_index, t_extent, false, true);
  EXPECT_EQ(Range(t_index, t_extent), Range(0, 0));
}

TEST_F(ParagraphGeometryTest, LeftOfAWrappedLineIsThatLinesStart) {
  // Leaves room for the first two words and 20 pixels more, too little for "gamma", so the second
  // line starts at byte 11.
  m_container.wrap_width = int32_t(width("alpha beta ")) + 20;
  KyParagraph *p = make("alpha beta gamma");
  KyLine *l1 = p->getlines();
  ASSERT_NE(l1->next(), l1);
  const int32_t t_second = l1->getheight() + 3;
  struct Case {
    int32_t y;
    bool words, inside;
    uint32_t index, extent;
  } t_cases[] = {
      {3, false, false, 0, 0},
      {t_second, false, false, 11, 11},
      {t_second, true, false, 11, 11},
      {t_second, false, true, 0, 0},  // only a character counts: none
  };
  for (const Case &c : t_cases) {
    uint32_t t_index = 99, t_extent = 99;
    p->loctoindex(-5, c.y, 0, t_index, t_extent, c.words, c.inside);
    EXPECT_EQ(Range(t_index, t_extent), Range(c.index, c.extent)) << c.y << c.words << c.inside;
  }
}

// Expected tops add the space above, 4, to the heights of the lines before. The caret is one pixel
// shorter than its line at both ends, hence the + 1 and - 2; a fixed height of 20 replaces each
// line's own, which gives 4 + 20 + 1 and 18.
TEST_F(ParagraphGeometryTest, CaretRectanglesAndLocationsFollowTheLines) {
  m_container.wrap_width = int32_t(width("alpha beta ")) + 20;
  KyParagraph *p = make("alpha beta gamma");
  ASSERT_TRUE(p->setattribute(kKyPropertySpaceAbove, KyStringSliceFromCString("4")));
  ASSERT_TRUE(p->setattribute(kKyPropertySpaceBelow, KyStringSliceFromCString("6")));
  p->layout(true, false);
  KyLine *l1 = p->getlines();
  KyLine *l2 = l1->next();
  ASSERT_NE(l2, l1);
  uint32_t s2 = 0, n2 = 0;
  l2->getrange(s2, n2);
  EXPECT_EQ(s2, 11u);
  const int32_t h1 = l1->getheight(), h2 = l2->getheight();
  struct Case {
    int32_t index;
    uint16_t fixed;
    bool extend;
    KyRectangle32 rect;
  } t_cases[] = {
      {3, 0, false, {left() + int32_t(l1->indextox(3)), 4 + 1, 1, h1 - 2}},
      {11, 0, false, {left(), 4 + h1 + 1, 1, h2 - 2}},  // a line's end belongs to the next line
      {11, 20, false, {left(), 4 + 20 + 1, 1, 18}},
      {3, 0, true, {left() + int32_t(l1->indextox(3)), 1, 1, h1 - 2 + 4}},
  };
  for (const Case &c : t_cases) {
    const KyRectangle32 r = p->getcursorrect(c.index, c.fixed, c.extend);
    EXPECT_EQ(r.x, c.rect.x) << c.index;
    EXPECT_EQ(r.y, c.rect.y) << c.index;
    EXPECT_EQ(r.width, c.rect.width);
    EXPECT_EQ(r.height, c.rect.height) << c.index;
  }
  int32_t x = 0, y = 0;
  p->indextoloc(13, 0, x, y);
  EXPECT_EQ(y, 4 + h1);
  EXPECT_EQ(x, left() + int32_t(l2->indextox(13)));
  EXPECT_EQ(p->indextobottom(3, 0), 4 + h1);
  // An index past the text adds the space below to the last line's bottom, while index 3 stops at
  // its own line.
  EXPECT_EQ(p->indextobottom(p->gettextlength() + 1, 0), 4 + h1 + h2 + 6);
  EXPECT_EQ(p->indextoline(12), l2);
  // An index far past the end is answered with the last line, not with null.
  EXPECT_EQ(p->indextoline(500), l2);
  EXPECT_EQ(p->getheight(0), 4 + h1 + h2 + 6);
  EXPECT_EQ(p->getheight(10), 4 + 20 + 6);
  int32_t t_width = 0, t_ascent = 0, t_descent = 0;
  p->getextents(t_width, t_ascent, t_descent);
  EXPECT_EQ(t_width, std::max(l1->getwidth(), l2->getwidth()));
  EXPECT_EQ(t_ascent, l1->getascent());

  // A one-line paragraph: the extended caret covers both spaces.
  KyParagraph *q = make("x");
  ASSERT_TRUE(q->setattribute(kKyPropertySpaceAbove, KyStringSliceFromCString("3")));
  ASSERT_TRUE(q->setattribute(kKyPropertySpaceBelow, KyStringSliceFromCString("5")));
  // The only line is both first and last, so the caret gains 3 above and 5 below. In the wrapped
  // paragraph the first line gained just the 4 above.
  const KyRectangle32 r = q->getcursorrect(0, 0, true);
  EXPECT_EQ(r.y, 1);
  EXPECT_EQ(r.height, q->getlines()->getheight() - 2 + 3 + 5);
}

// The offsets run through the whole text, and each call takes off its paragraph's length plus one
// for the break: 13 - 10 leaves 3 for the second, and 3 - 6 leaves -3. The calls must therefore
// follow the paragraphs' order.
TEST_F(ParagraphGeometryTest, ExtentsWalkParagraphByParagraph) {
  KyParagraph *a = make("one two  ");
  KyParagraph *b = make("three");
  int32_t t_start = 4, t_end = 9 + 1 + 3, t_left = 0, t_right = 0;
  a->getxextents(t_start, t_end, t_left, t_right);
  EXPECT_EQ(t_left, left() + int32_t(width("one ")));
  EXPECT_EQ(t_right, left() + int32_t(width("one two")));  // the trailing spaces left out
  EXPECT_EQ(t_start, 4 - 10);
  EXPECT_EQ(t_end, 3);
  b->getxextents(t_start, t_end, t_left, t_right);
  EXPECT_EQ(t_left, left());
  // The right edge is a running maximum: "thr" is narrower than "one two", so the first
  // paragraph's edge stays. The left edge falls to the line's start, because the range began
  // before this paragraph.
  EXPECT_EQ(t_right, left() + int32_t(width("one two")));
  EXPECT_EQ(t_end, 3 - 6);
}

TEST_F(ParagraphGeometryTest, RedrawMarksCoverTheMarkedLines) {
  m_container.wrap_width = int32_t(width("alpha beta ")) + 20;
  KyParagraph *p = make("alpha beta gamma");
  KyLine *l1 = p->getlines();
  KyLine *l2 = l1->next();
  p->markdirty(12, 14);
  EXPECT_EQ(l1->getdirtywidth(), 0);
  EXPECT_EQ(l2->getdirtywidth(), int32_t(l2->getexactwidth()));
  const KyRectangle r = p->getdirtyrect(0);
  EXPECT_EQ(r.x, left());
  EXPECT_EQ(r.y, 0);  // from the space above, none here
  EXPECT_EQ(r.width, int32_t(l2->getexactwidth()));
  // Only the second line is marked, yet the rectangle starts at the paragraph's top and so takes
  // in the first line's height as well.
  EXPECT_EQ(r.height, l1->getheight() + l2->getheight());
  p->cleardirty();
  EXPECT_EQ(p->getdirtyrect(0).width, 0);
  // 0xFFFF stands for no index, so nothing is marked.
  p->markdirty(0xFFFF, 3);
  EXPECT_EQ(l1->getdirtywidth(), 0);
}

// The height and the line are read and written: a null line starts at the first, each line that
// fits is taken off the height, and the line that did not fit comes back with false. True with a
// null line means the paragraph is used up.
TEST_F(ParagraphGeometryTest, PagesTakeLinesWhileTheyFit) {
  m_container.wrap_width = int32_t(width("alpha beta ")) + 20;
  KyParagraph *p = make("alpha beta gamma");
  const int32_t h1 = p->getlines()->getheight();
  KyLine *t_line = nullptr;
  int32_t h = h1 - 1;
  EXPECT_FALSE(p->fitpage(0, h, t_line));
  EXPECT_EQ(t_line, p->getlines());
  h = h1 + 3;
  uint32_t t_count = 0;
  t_line = nullptr;
  EXPECT_FALSE(p->fitpagerange(0, h, t_count, t_line));
  EXPECT_EQ(t_line, p->getlines()->next());
  EXPECT_EQ(h, 3);
  EXPECT_EQ(t_count, 11u);
  // The line still points to the second one from the call before, so this page goes on from there.
  h = 100;
  EXPECT_TRUE(p->fitpage(0, h, t_line));
  EXPECT_EQ(t_line, nullptr);
  // Hidden: no height, used up at once.
  ASSERT_TRUE(p->setattribute(kKyPropertyInvisible, KyStringSliceFromCString("true")));
  EXPECT_EQ(p->getheight(0), 0);
  h = 5;
  EXPECT_TRUE(p->fitpage(0, h, t_line));
  EXPECT_EQ(h, 5);
}

}  // namespace
