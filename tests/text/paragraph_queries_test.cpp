// What the runs of a paragraph range answer (attributes with what differs,
// flag states, flagged stretches, links, visited marks), the notice of a
// new container font, and the paragraph's boxes.
#include <gtest/gtest.h>

#include <string>

#include "core/eval_context.h"
#include "core/names.h"
#include "tests/text/text_fixture.h"
#include "text/line.h"

namespace {

// Cuts one eight-character paragraph into runs with setatts and checks what it answers for ranges
// that match, cross or run past those runs. The paragraph takes its inherited font from the
// container, and passed supplies the values a caller would hand in for whatever a run does not
// set. The constructor neither opens nor lays out the paragraph, so the tests that need fonts or
// lines do this themselves first.
class ParagraphQueriesTest : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { TextSuiteFinalize(); }
  ParagraphQueriesTest() {
    m_paragraph.setparent(&m_container);
    m_paragraph.inserttext("abcdefgh", 8, false);
  }
  // These values must survive wherever a run has none of its own. A red of 1 can be told apart
  // both from the run's 0xFFFF and from a cleared 0.
  KyTextRangeAtts passed() {
    KyTextRangeAtts t_atts{};
    t_atts.size = 12;
    t_atts.style = kKyTextStylePlain;
    t_atts.fore_color.red = 1;
    return t_atts;
  }

  KyScriptHarness m_harness;
  TestContainer m_container{"DejaVu Sans", 12};
  // Declared after the container and the harness, so it is destroyed before them.
  KyParagraph m_paragraph;
};

// getatts returns whether a run in the range has a value of its own, which need not be the first
// one: for the shift over [3, 8) only the last run has it, so the answer is true, yet the value is
// the first run's 0 and the mixed bit is set.
TEST_F(ParagraphQueriesTest, RangeAttributesTakeTheFirstRunsValueAndMarkWhatDiffers) {
  // [0,3) size 20, bold, red; [3,6) inherits everything; [6,8) shifted.
  const KyColor t_red{0xFF0000, 0xFFFF, 0, 0, 0};
  m_paragraph.setatts(0, 3, kKyPropertyTextSize, nullptr, 20, nullptr);
  m_paragraph.setatts(0, 3, kKyPropertyTextStyle, nullptr, 0x57, nullptr);
  m_paragraph.setatts(0, 3, kKyPropertyForeColor, nullptr, 0, &t_red);
  // Leaves three runs: [0, 3) with its own values, [3, 6) with none and [6, 8) with only a shift.
  // The rows of the table are built around these borders.
  m_paragraph.setatts(6, 8, kKyPropertyTextShift, nullptr, 3, nullptr);
  ASSERT_TRUE(RunsTile(m_paragraph));
  struct Case {
    uint32_t start, end;
    uint16_t property;
    bool own;
    uint8_t mixed;
    int32_t value;  // size, style, red component or shift
  } const kCases[] = {
      {0, 3, kKyPropertyTextSize, true, 0, 20},
      {0, 6, kKyPropertyTextSize, true, kKyTextMixedSize, 20},
      {3, 6, kKyPropertyTextSize, false, 0, 12},
      {3, 3, kKyPropertyTextSize, true, 0, 20},  // empty range: the run before
      {0, 0, kKyPropertyTextSize, true, 0, 20},  // at the first run: that run
      {2, 100, kKyPropertyTextSize, true, kKyTextMixedSize, 20},
      {0, 6, kKyPropertyTextStyle, true, kKyTextMixedStyle | kKyTextMixedStyleKind, 0x57},
      {0, 3, kKyPropertyForeColor, true, 0, 0xFFFF},
      {0, 6, kKyPropertyForeColor, true, kKyTextMixedColor, 0xFFFF},
      {3, 8, kKyPropertyForeColor, false, 0, 1},
      {6, 8, kKyPropertyTextShift, true, 0, 3},
      {3, 8, kKyPropertyTextShift, true, kKyTextMixedShift, 0},
  };
  for (const Case &c : kCases) {
    // getatts writes into the structure, so each row needs fresh inherited values; otherwise a
    // size of 20 from one row would pass for the inherited size in the next.
    KyTextRangeAtts t_atts = passed();
    EXPECT_EQ(m_paragraph.getatts(c.start, c.end, c.property, kKyTextStyleKindBold, t_atts), c.own)
        << c.start << "-" << c.end << " " << c.property;
    EXPECT_EQ(t_atts.mixed, c.mixed) << c.start << "-" << c.end << " " << c.property;
    const int32_t t_value = c.property == kKyPropertyTextSize    ? t_atts.size
                            : c.property == kKyPropertyTextStyle ? t_atts.style
                            : c.property == kKyPropertyTextShift ? t_atts.shift
                                                                 : t_atts.fore_color.red;
    EXPECT_EQ(t_value, c.value) << c.start << "-" << c.end << " " << c.property;
  }
  KyTextRangeAtts t_atts = passed();
  m_paragraph.getatts(0, 3, kKyPropertyTextStyle, kKyTextStyleKindBold, t_atts);
  // The kind asked for is reported apart from the style value, so a caller need not take the style
  // apart.
  EXPECT_TRUE(t_atts.has_kind);
}

// getflagstate returns true only when the whole range agrees, and then gives the common state. [0,
// 5) joins an unflagged and a flagged stretch, so it returns false.
TEST_F(ParagraphQueriesTest, FlagStatesAndFlaggedStretchesAsCharacterNumbers) {
  m_paragraph.setatts(2, 5, kKyPropertyFlagged, nullptr, 1, nullptr);
  m_paragraph.setatts(6, 8, kKyPropertyFlagged, nullptr, 1, nullptr);
  bool t_flagged = false;
  EXPECT_TRUE(m_paragraph.getflagstate(kKyBlockFlagFlagged, 2, 5, t_flagged));
  EXPECT_TRUE(t_flagged);
  EXPECT_TRUE(m_paragraph.getflagstate(kKyBlockFlagFlagged, 0, 2, t_flagged));
  EXPECT_FALSE(t_flagged);
  EXPECT_FALSE(m_paragraph.getflagstate(kKyBlockFlagFlagged, 0, 5, t_flagged));

  struct Case {
    uint32_t start, end;
    const char *lines;
  } const kCases[] = {
      {0, 8, "13,15\n17,18"},  // the paragraph starts at byte 10 of the text
      {3, 7, "14,15\n17,17"},  // stretches are cut to the range
      {0, 2, ""},
  };
  for (const Case &c : kCases) {
    KyEvalContext t_result;
    // Numbers count from 1 and include both ends: bytes [2, 5) with the paragraph at 10 become 10
    // + 2 + 1 = 13 to 10 + 5 = 15. Cut to [3, 7), the second stretch keeps one character, 17 to
    // 17.
    ASSERT_TRUE(m_paragraph.getflaggedranges(t_result, c.start, c.end, 10));
    KyStringSlice t_text = t_result.gettextorempty();
    EXPECT_EQ(std::string(t_text.chars, t_text.length), c.lines) << c.start;
  }
  // Further paragraphs append their lines.
  KyEvalContext t_result;
  ASSERT_TRUE(m_paragraph.getflaggedranges(t_result, 0, 3, 0));
  // The result keeps its first line and gets a line feed before the new one: [7, 8) at offset 20
  // gives 28 to 28.
  ASSERT_TRUE(m_paragraph.getflaggedranges(t_result, 7, 8, 20));
  KyStringSlice t_text = t_result.gettextorempty();
  EXPECT_EQ(std::string(t_text.chars, t_text.length), "3,3\n28,28");
}

TEST_F(ParagraphQueriesTest, LinksSpanRunsWithTheSameLinkTextAndVisitedMarksFollowRuns) {
  // "abc" and "def" are one link in two runs (different sizes); "gh" another.
  const uint32_t t_link_style = kKyTextStylePlain | kKyTextStyleLink;
  m_paragraph.setatts(0, 8, kKyPropertyTextStyle, nullptr, t_link_style, nullptr);
  m_paragraph.setatts(0, 6, kKyPropertyLinkText, "one", 0, nullptr);
  m_paragraph.setatts(6, 8, kKyPropertyLinkText, "two", 0, nullptr);
  // The size splits the first link into [0, 3) and [3, 6) but leaves its link text alone, which is
  // what the search for the link's ends goes by.
  m_paragraph.setatts(3, 6, kKyPropertyTextSize, nullptr, 20, nullptr);
  KyBlock *t_middle = m_paragraph.indextorun(4, false);
  ASSERT_EQ(t_middle->getindex(), 3);
  uint32_t t_index = 99;
  EXPECT_EQ(m_paragraph.linkstart(t_middle, t_index), m_paragraph.getruns());
  EXPECT_EQ(t_index, 0u);
  // The end is one past the link's last byte, so it equals the start of the next link, 6.
  m_paragraph.linkend(t_middle, t_index);
  EXPECT_EQ(t_index, 6u);
  KyBlock *t_other = m_paragraph.indextorun(7, false);
  EXPECT_EQ(m_paragraph.linkstart(t_other, t_index), t_other);
  EXPECT_EQ(t_index, 6u);
  EXPECT_TRUE(KyNameIsEqualToCString(m_paragraph.getrunlinktext(7), "two"));
  EXPECT_EQ(m_paragraph.getrunmetadata(7), nullptr);

  // Whole runs are marked, not bytes: [1, 5) touches [0, 3) and [3, 6), so index 0 counts as
  // visited although it lies before the range.
  m_paragraph.setvisited(1, 5, true);
  EXPECT_TRUE(m_paragraph.getrunvisited(0));
  EXPECT_TRUE(m_paragraph.getrunvisited(4));
  EXPECT_FALSE(m_paragraph.getrunvisited(7));
  m_paragraph.setvisited(0, 8, false);
  EXPECT_FALSE(m_paragraph.getrunvisited(4));
}

TEST_F(ParagraphQueriesTest, ANewContainerFontReachesRunsWithoutAFontOfTheirOwn) {
  m_paragraph.setatts(0, 3, kKyPropertyTextSize, nullptr, 20, nullptr);
  // The runs get their fonts here, so this has to come before getfont is asked below.
  m_paragraph.open(m_container.gettextfont());
  KyBlock *t_sized = m_paragraph.getruns();
  KyBlock *t_plain = t_sized->next();
  KyFont *t_sized_font = t_sized->getfont();
  KyName *t_face = nullptr;
  ASSERT_TRUE(KyNameCreateWithCString("DejaVu Sans", t_face));
  KyFont *t_bigger = nullptr;
  ASSERT_TRUE(KyFontCreate(t_face, 0, 16, t_bigger));
  // The layout resets the changed mark, so the mark seen after changefont can only come from the
  // new font.
  m_paragraph.layout(true, false);
  EXPECT_FALSE(m_paragraph.getchanged());
  EXPECT_TRUE(m_paragraph.changefont(t_bigger));
  EXPECT_EQ(t_plain->getfont(), t_bigger);
  EXPECT_EQ(t_sized->getfont(), t_sized_font);
  EXPECT_TRUE(m_paragraph.getchanged());
  // The same font again changes nothing, and the false tells the caller that no new layout is
  // needed.
  EXPECT_FALSE(m_paragraph.changefont(t_bigger));
  // The plain run still uses the bigger font, so the paragraph is closed before the test gives up
  // its own reference.
  m_paragraph.close();
  KyFontRelease(t_bigger);
  KyNameRelease(t_face);
}

// Content left is 100 + 10 + 2 + 3 = 115 and its width 200 - 10 - 5 - 2 * (2 + 3) = 175. The
// border box leaves out only indents and spacing, so it starts at 110 and is 185 wide. The six
// settings all differ, so a mixed-up pair would show.
TEST_F(ParagraphQueriesTest, BoxesAreInsetBySpacingBordersAndPaddingAndShiftedWhenWide) {
  for (auto p : {std::make_pair(kKyPropertyLeftIndent, "10"), std::make_pair(kKyPropertyRightIndent, "5"),
                 std::make_pair(kKyPropertyBorderWidth, "2"), std::make_pair(kKyPropertyPadding, "3"),
                 std::make_pair(kKyPropertySpaceAbove, "4"), std::make_pair(kKyPropertySpaceBelow, "6")})
    ASSERT_TRUE(m_paragraph.setattribute(p.first, KyStringSliceFromCString(p.second)));
  // getboxextent takes no width, so its 175 is worked out from this wrap width.
  m_container.wrap_width = 200;
  KyRectangle32 t_content{}, t_border{};
  m_paragraph.getboxes(100, 50, 200, 150, 80, &m_paragraph, t_content, t_border);
  EXPECT_EQ(t_content.x, 115);
  EXPECT_EQ(t_content.y, 59);  // space above, padding, border
  EXPECT_EQ(t_content.width, 175);
  EXPECT_EQ(t_content.height, 60);
  EXPECT_EQ(t_border.x, 110);
  EXPECT_EQ(t_border.y, 54);
  EXPECT_EQ(t_border.width, 185);
  EXPECT_EQ(t_border.height, 70);
  int32_t t_left = 0, t_width = 0;
  m_paragraph.getboxextent(t_left, t_width);
  EXPECT_EQ(t_left, 15);
  EXPECT_EQ(t_width, 175);
  // A paragraph 300 wide in a field 200 wide: right moves both boxes by -100.
  ASSERT_TRUE(m_paragraph.setattribute(kKyPropertyTextAlign, KyStringSliceFromCString("right")));
  // With 300 in place of 200 the content is 300 - 25 = 275 wide, and the overhang of 100 takes its
  // left from 115 to 15.
  m_paragraph.getboxes(100, 50, 200, 300, 80, &m_paragraph, t_content, t_border);
  EXPECT_EQ(t_content.x, 15);
  EXPECT_EQ(t_content.width, 275);
  EXPECT_EQ(t_border.x, 10);

  // vGrid cells: the last two stops equal give a cell of that stop less one.
  ASSERT_TRUE(m_paragraph.setattribute(kKyPropertyVGrid, KyStringSliceFromCString("true")));
  ASSERT_TRUE(m_paragraph.setattribute(kKyPropertyTabStops, KyStringSliceFromCString("50,100,100")));
  ASSERT_TRUE(m_paragraph.setattribute(kKyPropertyTextAlign, KyStringSliceFromCString("center")));
  m_paragraph.layout(true, false);
  ASSERT_EQ(m_paragraph.getlines()->getwidth(), 99);
  m_paragraph.getboxes(100, 50, 200, 150, 80, &m_paragraph, t_content, t_border);
  // The boxes shrink to the 99 of the cells, plus 10 for border and padding outside. Of the 175
  // available, 76 are left over, so centring moves both boxes right by 38.
  m_paragraph.fitcellboxes(t_content, t_border);
  EXPECT_EQ(t_content.width, 99);
  EXPECT_EQ(t_border.width, 109);
  EXPECT_EQ(t_content.x, 115 + (175 - 99) / 2);
  EXPECT_EQ(t_border.x, 110 + (175 - 99) / 2);
  // The box has already been moved into place, so the line starts at its left edge and is not
  // centred a second time.
  EXPECT_EQ(m_paragraph.getlinex(m_paragraph.getlines(), t_content), t_content.x);
}

}  // namespace
