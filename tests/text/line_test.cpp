// Runs measured and fitted, and paragraphs laid out into lines, against
// DejaVu Sans at fixed sizes.
#include "text/line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "tests/text/text_fixture.h"

namespace {

class LineTest : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { TextSuiteFinalize(); }
  ~LineTest() override {
    while (m_ring != nullptr) delete m_ring->remove(m_ring);
  }
  KyParagraph *make(const std::string &p_text) {
    KyParagraph *p = KyNew<KyParagraph>();
    p->setparent(&m_container);
    p->appendto(m_ring);
    p->open(m_container.gettextfont());
    p->inserttext(p_text.data(), uint32_t(p_text.size()), false);
    return p;
  }
  float width(const char *p_text) {
    return KyFontMeasureTextExact(m_container.gettextfont(), p_text, uint32_t(strlen(p_text)), false,
                                  KyGfxAffineTransformMakeIdentity());
  }
  static std::vector<std::string> lines(KyParagraph &p) {
    std::vector<std::string> t_lines;
    KyLine *t_first = p.getlines();
    if (t_first == nullptr) return t_lines;
    KyLine *l = t_first;
    do {
      uint32_t t_start = 0, t_length = 0;
      l->getrange(t_start, t_length);
      t_lines.emplace_back(p.peektext() + t_start, t_length);
      l = l->next();
    } while (l != t_first);
    return t_lines;
  }

  KyScriptHarness m_harness;
  TestContainer m_container{"DejaVu Sans", 12};
  KyParagraph *m_ring = nullptr;
};

TEST_F(LineTest, TabsAdvanceToTheNextStopAndRepeatPastTheLast) {
  KyParagraph *p = make("a\tb");
  KyBlock *r = p->getruns();
  m_container.tabs = {50};
  EXPECT_FLOAT_EQ(r->gettabwidth(120, 1), 30);
  EXPECT_FLOAT_EQ(r->gettabwidth(10, 1), 40);
  m_container.tabs = {100, 100};
  EXPECT_FLOAT_EQ(r->gettabwidth(120, 1), 1);
  m_container.tabs = {50};
  EXPECT_FLOAT_EQ(r->getwidth(0), 50 + width("b"));
}

TEST_F(LineTest, FittingBreaksBeforeSpacesAndKeepsTrailingSpaceOnTheLine) {
  KyParagraph *p = make("a b");
  uint32_t t_break = 0;
  bool t_fits = false;
  EXPECT_FALSE(p->getruns()->fit(0, width("a") + 1, t_break, t_fits));
  EXPECT_EQ(t_break, 2u);
  EXPECT_TRUE(t_fits);
  // A word wider than the width does not fit; its break is after it.
  KyParagraph *q = make("abcdefgh ij");
  EXPECT_FALSE(q->getruns()->fit(0, width("abc"), t_break, t_fits));
  EXPECT_FALSE(t_fits);
  EXPECT_EQ(t_break, 9u);
}

TEST_F(LineTest, ParagraphsFlowIntoLinesAtBreaks) {
  struct Case {
    const char *text;
    const char *room;  // the width that fits this text
    std::vector<std::string> lines;
  } const kCases[] = {
      {"abc def", "abc d", {"abc ", "def"}},
      {"abc   def", "abc d", {"abc   ", "def"}},
      {"abcdefghijkl", "abc", {"abcdefghijkl"}},
      {"ab\vcd ef", "abcd ef gh", {"ab\v", "cd ef"}},
      {"ab\v", "abcdef", {"ab\v", ""}},
      {"", "a", {""}},
  };
  for (const Case &c : kCases) {
    KyParagraph *p = make(c.text);
    m_container.wrap_width = int32_t(std::ceil(width(c.room)));
    p->layout(true, false);
    EXPECT_EQ(lines(*p), c.lines) << c.text;
    EXPECT_TRUE(RunsTile(*p)) << c.text;
  }
  // Spaces at a break stay on the line also when they run on into the next
  // run.
  KyParagraph *p = make("abc   def");
  p->setatts(4, 9, kKyPropertyTextStyle, nullptr, 0x57, nullptr);
  m_container.wrap_width = int32_t(std::ceil(width("abc d")));
  p->layout(true, false);
  EXPECT_EQ(lines(*p), (std::vector<std::string>{"abc   ", "def"}));
  // Without wrapping there is one line whatever the width.
  m_container.dont_wrap = true;
  p->layout(true, false);
  EXPECT_EQ(lines(*p).size(), 1u);
}

TEST_F(LineTest, LinesTakeTheLargestMetricsAndRedrawOnlyWhatChanged) {
  KyParagraph *p = make("big small");
  p->setatts(0, 4, kKyPropertyTextSize, nullptr, 24, nullptr);
  p->layout(true, false);
  KyLine *l = p->getlines();
  ASSERT_NE(l, nullptr);
  KyBlock *t_big = p->getruns();
  KyBlock *t_small = t_big->next();
  EXPECT_EQ(l->getascent(), std::max(t_big->getascent(), t_small->getascent()));
  EXPECT_EQ(l->getdescent(), std::max(t_big->getdescent(), t_small->getdescent()));
  EXPECT_GT(t_big->getascent(), t_small->getascent());
  // The same layout again marks nothing; a narrower line keeps its old
  // width to repaint.
  l->cleardirty();
  p->layout(true, false);
  EXPECT_EQ(l->getdirtywidth(), 0);
  const int32_t t_old = l->getwidth();
  p->deletestring(4, 9);
  p->layout(false, false);
  EXPECT_EQ(p->getlines(), l);
  EXPECT_GE(l->getdirtywidth(), t_old - 1);
  EXPECT_LT(l->getwidth(), t_old);
  // Index and x map into each other.
  EXPECT_EQ(l->xtoindex(l->indextox(2) + 0.5f, true), 2u);
}

TEST_F(LineTest, IndentsAlignmentAndBordersPlaceTheLines) {
  KyParagraph *p = make("word");
  ASSERT_TRUE(p->setattribute(kKyPropertyFirstIndent, KyStringSliceFromCString("20")));
  ASSERT_TRUE(p->setattribute(kKyPropertyTextAlign, KyStringSliceFromCString("center")));
  m_container.wrap_width = 200;
  int32_t t_first = 0, t_others = 0;
  p->getflowwidths(t_first, t_others);
  EXPECT_EQ(t_first, 180);
  EXPECT_EQ(t_others, 200);
  p->layout(true, false);
  const int32_t w = p->getlines()->getwidth();
  EXPECT_EQ(p->getlineoffset(200, p->getlines()), 20 + (180 - w) / 2);
  EXPECT_EQ(p->getalignshift(300), -50);
  // Gridded neighbours with equal borders share the line between them.
  KyParagraph *q = make("next");
  for (KyParagraph *t_at : {p, q}) {
    ASSERT_TRUE(t_at->setattribute(kKyPropertyHGrid, KyStringSliceFromCString("true")));
    ASSERT_TRUE(t_at->setattribute(kKyPropertyBorderWidth, KyStringSliceFromCString("1")));
  }
  EXPECT_FALSE(p->joinsborderabove(p));
  EXPECT_TRUE(p->joinsborderbelow(p));
  EXPECT_TRUE(q->joinsborderabove(p));
  EXPECT_EQ(p->getbottomborder(p), 0);
  EXPECT_EQ(q->gettopborder(p), 1);
  EXPECT_EQ(q->gettopspace(p), 1);
  ASSERT_TRUE(q->setattribute(kKyPropertySpaceAbove, KyStringSliceFromCString("6")));
  EXPECT_FALSE(q->joinsborderabove(p));
  EXPECT_EQ(q->gettopspace(p), 7);
}

TEST_F(LineTest, EditsMarkTheLinesTheyTouchForRedraw) {
  KyParagraph *p = make("one two three");
  m_container.wrap_width = int32_t(width("one two ")) + 2;
  p->layout(true, false);
  ASSERT_EQ(lines(*p), (std::vector<std::string>{"one two ", "three"}));
  auto clean = [&]() {
    for (KyLine *l = p->getlines(); l != nullptr; l = l->next() == p->getlines() ? nullptr : l->next()) l->cleardirty();
  };
  clean();
  // Deleting by a key function marks the line where the caret lands.
  KyLine *t_second = p->getlines()->next();
  const int32_t t_second_width = t_second->getwidth();
  p->setfocusedindex(13);
  std::unique_ptr<KyParagraph> t_deleted;
  ASSERT_EQ(p->deletebyfunction(1, t_deleted), 0);
  t_deleted.reset();
  EXPECT_EQ(p->getlines()->getdirtywidth(), 0);
  EXPECT_EQ(t_second->getdirtywidth(), t_second_width);

  // Inserting lines zeroes the widths of the lines the text went into, so
  // the next layout repaints them whole.
  p->layout(true, false);
  clean();
  KyLine *t_first = p->getlines();
  const float t_first_width = t_first->getexactwidth();
  p->setfocusedindex(9);
  KyParagraph *t_last = nullptr;
  EXPECT_FALSE(p->insertlines("x", 1, false, t_last));
  EXPECT_FLOAT_EQ(t_first->getexactwidth(), t_first_width);
  EXPECT_EQ(p->getlines()->next()->getexactwidth(), 0);
  p->layout(true, false);
  EXPECT_EQ(lines(*p), (std::vector<std::string>{"one two ", "txhre"}));
  EXPECT_EQ(p->getlines()->getdirtywidth(), 0);
  EXPECT_GT(p->getlines()->next()->getdirtywidth(), 0);

  // Lines left stale by a delete that destroyed their runs stay stale
  // through an insertion: nothing follows them until the next layout.
  p->setatts(0, 3, kKyPropertyTextSize, nullptr, 20, nullptr);
  p->layout(true, false);
  p->deletestring(0, 5);
  EXPECT_FALSE(p->insertlines("y", 1, false, t_last));
  EXPECT_NE(p->getstate() & kKyParagraphStateStale, 0);
  p->setfocusedindex(2);
  EXPECT_EQ(p->deletebyfunction(5, t_deleted), 0);
  EXPECT_EQ(t_deleted, nullptr);
  p->layout(true, false);
  ASSERT_TRUE(RunsTile(*p));
}

}  // namespace
