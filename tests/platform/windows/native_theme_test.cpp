// The native theme: its state rules, its table of parts, the scrollbar and
// slider layouts with their hit tests, the system theme that never loads
// here, and the items a loaded theme hands the drawing context, over a
// library of fixed measures.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/scoped_restore.h"
#include "platform/windows/native_theme.h"
#include "platform/windows/native_theme_layout.h"
#include "script/global_properties.h"
#include "services/system.h"
#include "support/recording_context.h"
#include "support/theme_library.h"

namespace {

// Rectangles compare as "x,y,width,height" text, so a failed check prints both sides readably and
// a whole layout fits in one expected string.
std::string Text(const KyRectangle &r) { return KyThemeRectText(r); }

// Value-initialising leaves every field not set here at zero, data and data_kind included. A test
// that needs scroll values or a label sets both itself, and data then points into the test's own
// local, which must outlive the widget.
KyWidgetInfo Widget(uint32_t p_type, uint32_t p_state, uint32_t p_attributes = 0, uint32_t p_part = 0) {
  KyWidgetInfo t_widget{};
  t_widget.type = p_type;
  t_widget.state = p_state;
  t_widget.attributes = p_attributes;
  t_widget.part = p_part;
  return t_widget;
}

// Each row gives one type and state word with the part and state number they must map to. Rows
// that set several bits at once pin which rule is tested first, so reordering the rules shows up
// here.
TEST(NativeThemeRules, StatesFollowEachRuleInItsOrderOfTest) {
  // Short names for the bits of the state word keep a case on one line; D | H passes 5. The values
  // have to match the state bits the theme code tests.
  enum : uint32_t { D = 1, P = 2, H = 4, F = 8, O = 0x10, C = 0x20, X = 0x40 };
  struct Case {
    uint32_t type, state;
    int32_t part, expected;
  } t_cases[] = {
      // Check boxes and radio buttons: a disabled ticked box is 8.
      {kKyWidgetTypeCheckBox, D | H, 3, 8},
      {kKyWidgetTypeCheckBox, P | O, 3, 3},
      {kKyWidgetTypeCheckBox, P, 3, 1},
      {kKyWidgetTypeRadioButton, O | H, 2, 6},
      // Push buttons: default and not hovered is 5; hover beats default.
      {kKyWidgetTypePushButton, F, 1, 5},
      {kKyWidgetTypePushButton, F | O, 1, 2},
      {kKyWidgetTypePushButton, C | O, 1, 5},
      {kKyWidgetTypePushButton, D | F, 1, 4},
      // Edit fields: read-only before pressed.
      {kKyWidgetTypeTextField, X | P | O, 1, 6},
      {kKyWidgetTypeTextField, C, 1, 5},
      // Tracks know only disabled and pressed with the mouse over.
      {kKyWidgetTypeScrollTrackHorizontal, O, 4, 1},
      {kKyWidgetTypeScrollTrackVertical, P | O, 7, 3},
      // Thumbs: pressed alone counts; bit 0x40 after hover.
      {kKyWidgetTypeScrollThumbVertical, P, 3, 3},
      {kKyWidgetTypeScrollThumbHorizontal, X, 2, 5},
      {kKyWidgetTypeScrollGripperVertical, O | X, 9, 2},
      // Slider thumbs are 5 when disabled.
      {kKyWidgetTypeSliderThumbHorizontal, D, 4, 5},
      {kKyWidgetTypeSliderThumbVertical, P, 8, 3},
      // Spin arrows: hover without press, then bit 0x40.
      {kKyWidgetTypeSpinUp, P, 1, 1},
      {kKyWidgetTypeSpinDownHorizontal, X, 4, 5},
      {kKyWidgetTypeSpinUpHorizontal, O, 3, 2},
      // Progress bars and group boxes: disabled or not.
      {kKyWidgetTypeProgressFillVertical, P | O, 4, 1},
      {kKyWidgetTypeGroupBoxFirst + 2, D, 4, 4},
      // Scrollbar arrows: four states each, and a hover state of their own.
      {kKyWidgetTypeScrollArrowUp, 0, 1, 1},
      {kKyWidgetTypeScrollArrowDown, D, 1, 8},
      {kKyWidgetTypeScrollArrowLeft, P | O, 1, 11},
      {kKyWidgetTypeScrollArrowRight, O, 1, 14},
      {kKyWidgetTypeScrollArrowRight, X, 1, 20},
      // Tabs: a hilited one is its own part.
      {kKyWidgetTypeTab, H | D, 5, 3},
      {kKyWidgetTypeTab, C, 4, 5},
      // Fixed states.
      {kKyWidgetTypeTabPane, D, 9, 1},
      {kKyWidgetTypeOptionMenuButton, P | O, 6, 1},
      {kKyWidgetTypeTooltip, D, 1, 1},
  };
  // Scrollbar arrows all share part 1 and take their states in blocks of four: up starts at 1,
  // down at 5, left at 9, right at 13. Left with P | O is therefore 9 + 2 = 11, and down with D is
  // 5 + 3 = 8.
  for (const Case &c : t_cases) {
    // No expected part or state is -1, so an output the function forgot to write fails the
    // comparison.
    int32_t t_part = -1, t_state = -1;
    // A type without an item ends the test here, since its part and state would mean nothing; a
    // wrong number below only records a failure and lets the other rows run.
    ASSERT_TRUE(KyNativeThemePartAndState(Widget(c.type, c.state), t_part, t_state)) << c.type;
    EXPECT_EQ(t_part, c.part) << c.type << " state " << c.state;
    EXPECT_EQ(t_state, c.expected) << c.type << " state " << c.state;
  }
  // Composites, types without a part, and a short bar's arrow without a
  // spin part have no single item.
  const uint32_t t_without[] = {kKyWidgetTypeScrollbar, kKyWidgetTypeHeader, kKyWidgetTypeListPart,
                                kKyWidgetTypeBevelButton, kKyWidgetTypeScrollbarSpinArrow};
  // Only the return value matters for these types; the outputs are not looked at.
  for (uint32_t t_type : t_without) {
    int32_t t_part = 0, t_state = 0;
    EXPECT_FALSE(KyNativeThemePartAndState(Widget(t_type, 0), t_part, t_state)) << t_type;
  }
  int32_t t_part = 0, t_state = 0;
  // The spin arrow that had no item with part 0 gets one once the widget's part field says 13.
  // This type alone does not settle which arrow is meant, so callers must fill in the part.
  ASSERT_TRUE(KyNativeThemePartAndState(Widget(kKyWidgetTypeScrollbarSpinArrow, 0x10, 0, 13), t_part, t_state));
  EXPECT_EQ(t_part, 3);
  EXPECT_EQ(t_state, 2);
}

// The version is an argument here, so both systems can be asked about in one run without touching
// the global. None is a normal answer: it means the widget has no themed form, as for the bare
// type number 55.
TEST(NativeThemeRules, ClassesNeedTheirSystemVersionAndSomeTypesHaveNone) {
  struct Case {
    uint32_t type, version;
    KyThemeClass expected;
  } t_cases[] = {
      {kKyWidgetTypeCheckBox, 0x501, kKyThemeClassButton},
      {kKyWidgetTypeGroupBoxLast, 0x501, kKyThemeClassButton},
      {kKyWidgetTypeOptionMenu, 0x601, kKyThemeClassCombobox},
      {kKyWidgetTypeOptionMenuBody, 0x501, kKyThemeClassNone},
      {kKyWidgetTypeComboBox, 0x501, kKyThemeClassCombobox},
      {kKyWidgetTypeEditContent, 0x501, kKyThemeClassEdit},
      {kKyWidgetTypeTab, 0x501, kKyThemeClassTab},
      {kKyWidgetTypeSpinUpHorizontal, 0x501, kKyThemeClassSpin},
      {kKyWidgetTypeScrollbarSpinArrow, 0x501, kKyThemeClassScrollbarSpin},
      {kKyWidgetTypeScrollGripperHorizontal, 0x501, kKyThemeClassScrollbar},
      {kKyWidgetTypeHeaderSortArrow, 0x501, kKyThemeClassHeader},
      {kKyWidgetTypeListPartFooter, 0x501, kKyThemeClassListview},
      {kKyWidgetTypeProgressFillVertical, 0x501, kKyThemeClassProgress},
      {kKyWidgetTypeSliderThumbVertical, 0x501, kKyThemeClassTrackbar},
      {kKyWidgetTypeTooltip, 0x501, kKyThemeClassTooltip},
      {kKyWidgetTypeBevelButton, 0x601, kKyThemeClassNone},
      {kKyWidgetTypeTabPaneClassic, 0x601, kKyThemeClassNone},
      {kKyWidgetTypeList, 0x601, kKyThemeClassNone},
      {55, 0x601, kKyThemeClassNone},
      {kKyWidgetTypeMenu, 0x601, kKyThemeClassNone},
  };
  for (const Case &c : t_cases) EXPECT_EQ(KyNativeThemeClassOfType(c.type, c.version), c.expected) << c.type;
}

// The fixed 11 and 21 are the slider thumb's width and height. p_thumb is the least length of a
// scrollbar thumb, and p_proportional lets a thumb grow beyond it with the page size.
KyNativeThemeMetrics Metrics(uint16_t p_thumb, bool p_proportional) {
  return KyNativeThemeMetrics{p_thumb, 11, 21, p_proportional};
}

// Values are start, value, end and page. In the 232 high bar the arrows take 16 each, leaving a
// track of 200. The proportional thumb is 200 * 20 / 100 = 40, and it moves over the remaining 160
// by 50 / (100 - 20), which is 100, so it starts at 116. With the fixed thumb of 17 the free
// length is 183 and the offset 114.375, cut to 114.
TEST(NativeThemeRules, ScrollLayoutsPlaceArrowsTracksAndThumb) {
  struct Case {
    const char *name;
    KyRectangle rect;
    bool vertical, disabled, proportional;
    KyNativeThemeScrollValues values;
    const char *expected;  // decrement arrow | increment arrow | decrement track | thumb | increment track
  } t_cases[] = {
      {"16x30 vertical is short", {0, 0, 16, 30}, true, false, true, {0, 10, 100, 10},
       "short 0,0,16,15 | 0,15,16,15"},
      {"horizontal short when 2h >= w", {5, 5, 40, 20}, false, false, true, {0, 0, 100, 10},
       "short 5,5,20,20 | 25,5,20,20"},
      {"proportional thumb", {0, 0, 16, 232}, true, false, true, {0, 50, 100, 20},
       "0,0,16,16 | 0,216,16,16 | 0,16,16,100 | 0,116,16,40 | 0,156,16,60"},
      {"proportional off keeps the minimum", {0, 0, 16, 232}, true, false, false, {0, 50, 100, 20},
       "0,0,16,16 | 0,216,16,16 | 0,16,16,114 | 0,130,16,17 | 0,147,16,69"},
      {"thumb below the minimum takes it", {0, 0, 216, 16}, false, false, true, {0, 100, 1000, 10},
       "0,0,16,16 | 200,0,16,16 | 16,0,16,16 | 32,0,17,16 | 49,0,151,16"},
      {"end = start: no thumb", {0, 0, 16, 232}, true, false, true, {40, 40, 40, 10},
       "0,0,16,16 | 0,216,16,16 | 0,16,16,200 | 0,216,16,0 | 0,216,16,0"},
      {"disabled: no thumb", {0, 0, 16, 232}, true, true, true, {0, 50, 100, 20},
       "0,0,16,16 | 0,216,16,16 | 0,16,16,200 | 0,216,16,0 | 0,216,16,0"},
      {"a descending range lays out as a rising one", {0, 0, 16, 232}, true, false, true, {100, 50, 0, 20},
       "0,0,16,16 | 0,216,16,16 | 0,16,16,100 | 0,116,16,40 | 0,156,16,60"},
      {"page as large as the range", {0, 0, 16, 232}, true, false, false, {0, 0, 100, 100},
       "0,0,16,16 | 0,216,16,16 | 0,16,16,0 | 0,16,16,17 | 0,33,16,183"},
      {"a thumb longer than the track is empty", {0, 0, 16, 40}, true, false, false, {0, 0, 100, 10},
       "0,0,16,16 | 0,24,16,16 | 0,16,16,8 | 0,24,16,0 | 0,24,16,0"},
  };
  // The edge cases keep the track covered. Without a thumb, the decrement track takes the full 200
  // and the other two are empty at its end. A page equal to the range leaves nothing to scroll, so
  // the offset is 0 and no division by zero happens. A 16x40 bar is just long enough not to be
  // short, but its track of 8 cannot hold a thumb of 17.
  for (const Case &c : t_cases) {
    KyNativeThemeScrollParts t_parts;
    KyNativeThemeScrollLayout(c.rect, c.vertical, c.disabled, c.values, Metrics(17, c.proportional), t_parts);
    // A short bar has nothing but its two arrows, so the track and thumb rectangles are left out
    // of the comparison for it.
    std::string t_text = t_parts.short_layout ? "short " + Text(t_parts.decrement_arrow) + " | " +
                                                    Text(t_parts.increment_arrow)
                                              : Text(t_parts.decrement_arrow) + " | " + Text(t_parts.increment_arrow) +
                                                    " | " + Text(t_parts.decrement_track) + " | " +
                                                    Text(t_parts.thumb) + " | " + Text(t_parts.increment_track);
    EXPECT_EQ(t_text, c.expected) << c.name;
  }
}

// The free length is the bar's length less the thumb's: 111 - 11 = 100 lying down and 121 - 21 =
// 100 standing up, so values from 0 to 100 map one to one to pixels. The thumb keeps its size in
// both directions.
TEST(NativeThemeRules, SliderLayoutsPlaceTheThumbAlongTheFreeLength) {
  KyNativeThemeSliderParts t_parts;
  // Half of the range puts the thumb at 10 + 50 = 60, and the increment track starts at 60 + 11 =
  // 71. The tracks keep the full height of 30 while the thumb is only 21 high.
  KyNativeThemeSliderLayout({10, 10, 111, 30}, false, {0, 50, 100, 0}, Metrics(0, true), t_parts);
  ASSERT_TRUE(t_parts.has_thumb);
  EXPECT_EQ(Text(t_parts.thumb), "60,10,11,21");
  EXPECT_EQ(Text(t_parts.decrement_track), "10,10,50,30");
  EXPECT_EQ(Text(t_parts.increment_track), "71,10,50,30");
  // At the end of the range the thumb touches the bottom, 100 + 21 = 121, and the increment track
  // stays as an empty rectangle there.
  KyNativeThemeSliderLayout({0, 0, 30, 121}, true, {0, 100, 100, 0}, Metrics(0, true), t_parts);
  EXPECT_EQ(Text(t_parts.thumb), "0,100,11,21");
  EXPECT_EQ(Text(t_parts.increment_track), "0,121,30,0");
  // Start equal to end gives no position to compute, so there is no thumb and the decrement track
  // covers the whole slider.
  KyNativeThemeSliderLayout({0, 0, 111, 30}, false, {5, 5, 5, 0}, Metrics(0, true), t_parts);
  EXPECT_FALSE(t_parts.has_thumb);
  EXPECT_EQ(Text(t_parts.decrement_track), "0,0,111,30");
}

// The hit test and the part rectangles must come from the same layout, or a click would land on a
// different part from the one drawn. Each point is tested for its part, then that part's rectangle
// is asked for and must contain the point.
TEST(NativeThemeRules, HitTestsAndPartRectanglesAgreeOnEveryPart) {
  // The first four numbers are start, value, end and page, the same as the 40 long thumb at 116 in
  // the layout cases. The rows below probe both sides of each border: 115 is still track, 116 is
  // thumb, 155 is its last row.
  double t_values[6] = {0, 50, 100, 20, 20, 1};
  KyWidgetInfo t_bar = Widget(kKyWidgetTypeScrollbar, 0, kKyWidgetAttributeVertical);
  t_bar.data_kind = kKyWidgetDataScrollValues;
  t_bar.data = t_values;
  const KyRectangle t_rect{0, 0, 16, 232};
  const KyNativeThemeMetrics t_metrics = Metrics(17, true);
  struct Case {
    int32_t y;
    uint32_t part;
  } t_cases[] = {{0, 2}, {15, 2}, {16, 4}, {115, 4}, {116, 6}, {155, 6}, {156, 5}, {215, 5}, {216, 3}, {231, 3},
                 {232, 0}};
  for (const Case &c : t_cases) {
    EXPECT_EQ(KyNativeThemeHitTest(t_bar, 8, c.y, t_rect, t_metrics), c.part) << c.y;
    // Part 0 is a miss and has no rectangle to ask for.
    if (c.part == 0) continue;
    KyWidgetInfo t_asked = t_bar;
    t_asked.part = c.part;
    KyRectangle t_part{};
    ASSERT_TRUE(KyNativeThemeLayoutPartRect(t_asked, kKyThemeRectPart, t_rect, t_metrics, t_part)) << c.y;
    EXPECT_TRUE(c.y >= t_part.y && c.y < t_part.y + t_part.height) << c.y << " in " << Text(t_part);
  }
  // The right edge is exclusive: a bar 16 wide ends at x = 15.
  EXPECT_EQ(KyNativeThemeHitTest(t_bar, 16, 100, t_rect, t_metrics), 0u);

  // A short bar: the first half is the decrement arrow for the hit test and
  // for the part rectangles alike; it has no track or thumb.
  const KyRectangle t_short{0, 0, 16, 30};
  EXPECT_EQ(KyNativeThemeHitTest(t_bar, 3, 5, t_short, t_metrics), 2u);
  EXPECT_EQ(KyNativeThemeHitTest(t_bar, 3, 20, t_short, t_metrics), 3u);
  KyWidgetInfo t_asked = t_bar;
  // Starting from a rectangle no layout here produces shows that the first call below really
  // writes its answer.
  KyRectangle t_part{1, 1, 1, 1};
  t_asked.part = kKyWidgetPartDecrementArrow;
  ASSERT_TRUE(KyNativeThemeLayoutPartRect(t_asked, kKyThemeRectPart, t_short, t_metrics, t_part));
  EXPECT_EQ(Text(t_part), "0,0,16,15");
  t_asked.part = kKyWidgetPartThumb;
  EXPECT_FALSE(KyNativeThemeLayoutPartRect(t_asked, kKyThemeRectPart, t_short, t_metrics, t_part));
  // A refused request leaves the caller's rectangle alone, so the arrow from the call before is
  // still there.
  EXPECT_EQ(Text(t_part), "0,0,16,15");

  // Sliders test tracks and thumb; other widgets are whole or missed.
  KyWidgetInfo t_slider = Widget(kKyWidgetTypeSlider, 0);
  t_slider.data_kind = kKyWidgetDataScrollValues;
  t_slider.data = t_values;
  // The slider ignores the page of 20: its thumb sits at 50 to 60, where a scrollbar's sum would
  // give 100 * 50 / 80 = 62.
  EXPECT_EQ(KyNativeThemeHitTest(t_slider, 5, 5, {0, 0, 111, 30}, t_metrics), 4u);
  EXPECT_EQ(KyNativeThemeHitTest(t_slider, 55, 5, {0, 0, 111, 30}, t_metrics), 6u);
  // This x is within the thumb, but y = 25 is below its height of 21. The tracks stop at the
  // thumb's sides, so the point belongs to no part.
  EXPECT_EQ(KyNativeThemeHitTest(t_slider, 55, 25, {0, 0, 111, 30}, t_metrics), 0u);
  // The same y beside the thumb does hit, because the track is as high as the slider.
  EXPECT_EQ(KyNativeThemeHitTest(t_slider, 100, 25, {0, 0, 111, 30}, t_metrics), 5u);
  EXPECT_EQ(KyNativeThemeHitTest(Widget(kKyWidgetTypePushButton, 0), 5, 5, {0, 0, 10, 10}, t_metrics), 1u);
  EXPECT_EQ(KyNativeThemeHitTest(Widget(kKyWidgetTypePushButton, 0), 10, 5, {0, 0, 10, 10}, t_metrics), 0u);

  // Combo boxes: the button at the right end, the text area beside it.
  KyWidgetInfo t_combo = Widget(kKyWidgetTypeComboBoxText, 0, 0, kKyWidgetPartComboButton);
  // The button is a square inside a border of one pixel: 22 - 2 = 20 on a side, with its left at
  // 110 - 1 - 20 = 89.
  ASSERT_TRUE(KyNativeThemeLayoutPartRect(t_combo, kKyThemeRectPart, {10, 10, 100, 22}, t_metrics, t_part));
  EXPECT_EQ(Text(t_part), "89,11,20,20");
  t_combo.part = kKyWidgetPartComboText;
  ASSERT_TRUE(KyNativeThemeLayoutPartRect(t_combo, kKyThemeRectPart, {10, 10, 100, 22}, t_metrics, t_part));
  EXPECT_EQ(Text(t_part), "10,10,100,22");
  // Asking for the content instead of the part takes off the border and the button: from 11 to 89
  // is 78 wide.
  ASSERT_TRUE(KyNativeThemeLayoutPartRect(t_combo, kKyThemeRectContent, {10, 10, 100, 22}, t_metrics, t_part));
  EXPECT_EQ(Text(t_part), "11,11,78,20");
}

TEST(NativeTheme, TheSystemThemeFindsNoLibraryHereAndAnswersOnlyItsFixedFacts) {
  std::unique_ptr<KyNativeTheme> t_theme(KyNativeThemeCreate());
  ASSERT_NE(t_theme, nullptr);
  EXPECT_FALSE(t_theme->load());
  // A second attempt must fail in the same way, so a failed load cannot pass for a loaded theme
  // later.
  EXPECT_FALSE(t_theme->load());
  EXPECT_FALSE(t_theme->iswidgetsupported(kKyWidgetTypeScrollbar));
  KyRecordingContext t_context;
  EXPECT_FALSE(t_theme->drawwidget(&t_context, Widget(kKyWidgetTypePushButton, 0), {0, 0, 50, 20}));
  // Odd starting values make it visible that a theme that is not loaded leaves the output
  // rectangle as it was.
  KyRectangle t_rect{1, 2, 3, 4};
  EXPECT_FALSE(t_theme->getwidgetrect(Widget(kKyWidgetTypeScrollbar, 0), kKyThemeRectPart, {0, 0, 16, 100}, t_rect));
  EXPECT_EQ(Text(t_rect), "1,2,3,4");
  EXPECT_TRUE(t_context.lines().empty());
  EXPECT_EQ(t_theme->getthemeid(), 6u);
  EXPECT_EQ(t_theme->getlookandfeel(), 5);
  EXPECT_STREQ(t_theme->getname(), "Appearance Manager");
  EXPECT_EQ(t_theme->getwidgetdatasize(), 40u);
  EXPECT_TRUE(t_theme->getoption(0));
  EXPECT_FALSE(t_theme->getoption(1));
  // Pairs of metric number and answer. These need no library, and -1 is what the numbers 0 and 5
  // give.
  const int32_t t_metrics[][2] = {{0, -1}, {1, 12}, {2, 11}, {3, 2}, {4, 2}, {5, -1}, {6, 0}, {12, 20}};
  for (const auto &m : t_metrics) EXPECT_EQ(t_theme->getmetric(static_cast<uint32_t>(m[0])), m[1]) << m[0];

  // Menu colours have defaults; other widgets and kinds leave the text.
  const char *const t_defaults[] = {"0,0,0", "255,0,0", "255,255,255", "155,155,155"};
  for (uint32_t k = 0; k < 4; k++) {
    // The string is an in-out argument: a kind without a colour keeps what the caller passed, so
    // it is set again before each call.
    const char *t_text = "unchanged";
    t_theme->getcolorstring(Widget(kKyWidgetTypeMenu, 0), k, t_text);
    EXPECT_STREQ(t_text, t_defaults[k]);
    t_text = "unchanged";
    t_theme->getcolorstring(Widget(kKyWidgetTypePushButton, 0), k, t_text);
    EXPECT_STREQ(t_text, "unchanged");
  }
  // Menu colours stop at kind 3, so kind 4 is the first one past them.
  const char *t_text = "unchanged";
  t_theme->getcolorstring(Widget(kKyWidgetTypeMenu, 0), 4, t_text);
  EXPECT_STREQ(t_text, "unchanged");
}

class LoadedThemeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log and the button switch are static and would carry over from the test before; one test
    // turns the button class off.
    KyFixedThemeLibrary::s_log.clear();
    KyFixedThemeLibrary::s_has_button = true;
    m_theme.reset(KyNativeThemeCreateWith(KyFixedThemeLibrary::Open));
    ASSERT_NE(m_theme, nullptr);
  }
  // Members are built before SetUp runs, so the version and the thumb setting are in place when
  // the theme is created. They are destroyed in reverse order, so the theme goes before the
  // globals are put back.
  KyScopedRestore<uint32_t> m_version{Kyosversion, 0x601};
  KyScopedRestore<bool> m_proportional{Kyproportionalthumbs, true};
  std::unique_ptr<KyNativeTheme> m_theme;
  KyThemeItemContext m_context;
};

TEST_F(LoadedThemeTest, LoadOpensMenuAndButtonOnceAndUnloadClosesWhatOpened) {
  ASSERT_TRUE(m_theme->load());
  // Loading a loaded theme succeeds without a trace in the log.
  ASSERT_TRUE(m_theme->load());
  // Other classes open when first asked for. The arrow on the next line shares the scrollbar's
  // class and opens nothing more, and the bevel button has no class to open at all.
  EXPECT_TRUE(m_theme->iswidgetsupported(kKyWidgetTypeScrollbar));
  EXPECT_TRUE(m_theme->iswidgetsupported(kKyWidgetTypeScrollArrowUp));
  EXPECT_FALSE(m_theme->iswidgetsupported(kKyWidgetTypeBevelButton));
  const std::vector<std::string> t_first = {"library", "open Menu 13", "open Button 1", "open Scrollbar 8"};
  EXPECT_EQ(KyFixedThemeLibrary::s_log, t_first);
  // Unloading has to forget the opened classes as well as close them; otherwise the question after
  // the next load would answer from a closed handle instead of logging a new open.
  m_theme->unload();
  ASSERT_TRUE(m_theme->load());
  EXPECT_TRUE(m_theme->iswidgetsupported(kKyWidgetTypeScrollbar));
  const std::vector<std::string> t_again = {"library",      "open Menu 13",   "open Button 1", "open Scrollbar 8",
                                            "close 1",      "close 8",        "close 13",      "library",
                                            "open Menu 13", "open Button 1",  "open Scrollbar 8"};
  EXPECT_EQ(KyFixedThemeLibrary::s_log, t_again);

  // Without the button class the theme does not load, and closes the rest.
  KyFixedThemeLibrary::s_log.clear();
  // The failed attempt still logs "open Button 1", but only the menu's 13 is closed, since a class
  // that did not open has nothing to close.
  KyFixedThemeLibrary::s_has_button = false;
  std::unique_ptr<KyNativeTheme> t_theme(KyNativeThemeCreateWith(KyFixedThemeLibrary::Open));
  EXPECT_FALSE(t_theme->load());
  const std::vector<std::string> t_failed = {"library", "open Menu 13", "open Button 1", "close 13"};
  EXPECT_EQ(KyFixedThemeLibrary::s_log, t_failed);
}

// An item reads as a leading number, then class, part, state and rectangle. "minus" names an area
// left out of the drawing and "clip" the area it is limited to.
TEST_F(LoadedThemeTest, SimpleWidgetsGetTheirAdjustments) {
  ASSERT_TRUE(m_theme->load());
  // The group box gets its label's rectangle through data, and that area is left out so the frame
  // does not run through the label.
  KyRectangle t_label{20, 10, 30, 12};
  KyWidgetInfo t_group = Widget(kKyWidgetTypeGroupBoxFirst, 0);
  t_group.data_kind = kKyWidgetDataRectangle;
  t_group.data = &t_label;
  const struct {
    KyWidgetInfo widget;
    const char *expected;
  } t_cases[] = {
      {Widget(kKyWidgetTypeCheckBox, kKyWidgetStateDisabled | kKyWidgetStateHilited), "9 1 3 8 10,10,100,40"},
      {Widget(kKyWidgetTypePushButton, kKyWidgetStateDefault), "9 1 1 5 10,10,100,40"},
      {Widget(kKyWidgetTypeTextField, 0), "9 2 1 1 10,10,100,40 minus 14,14,92,32"},
      {Widget(kKyWidgetTypeEditContent, 0), "9 2 1 1 10,10,100,40 clip 13,13,94,34"},
      {Widget(kKyWidgetTypeTab, kKyWidgetStateHilited, kKyWidgetAttributeTabFirst), "9 5 5 3 8,10,102,41 clip 8,10,102,40"},
      {Widget(kKyWidgetTypeTab, 0), "9 5 4 1 10,10,100,40 clip 10,10,100,39"},
      {Widget(kKyWidgetTypeTab, 0, kKyWidgetAttributeTabLeft), "9 5 4 1 8,10,102,40 clip 10,10,100,39"},
      {Widget(kKyWidgetTypeTab, 0, kKyWidgetAttributeTabRight), "9 5 4 1 10,10,102,40 clip 10,10,100,39"},
      {t_group, "9 1 4 1 10,10,100,40 minus 20,10,30,12"},
  };
  // A text field leaves out its inside, 4 in from each edge, while edit content is clipped 3 in. A
  // plain tab is clipped one row short, at 39 of 40; a hilited one grows a row and is clipped at
  // 40. Growing a tab by 2 at its left or right without widening the clip cuts off that side's
  // edge.
  for (const auto &c : t_cases) {
    // The context is shared by all cases and keeps adding items, so the count of one below holds
    // only after clearing.
    m_context.items.clear();
    ASSERT_TRUE(m_theme->drawwidget(&m_context, c.widget, {10, 10, 100, 40})) << c.expected;
    ASSERT_EQ(m_context.items.size(), 1u) << c.expected;
    EXPECT_EQ(m_context.items[0], c.expected);
  }
  // A context that cannot draw themes makes the caller draw its own.
  m_context.accept = false;
  EXPECT_FALSE(m_theme->drawwidget(&m_context, Widget(kKyWidgetTypePushButton, 0), {0, 0, 10, 10}));
  EXPECT_FALSE(m_theme->drawwidget(&m_context, Widget(kKyWidgetTypeHeader, 0), {0, 0, 10, 10}));
}

TEST_F(LoadedThemeTest, CompositesSplitIntoTheirParts) {
  ASSERT_TRUE(m_theme->load());
  double t_values[6] = {0, 50, 100, 20, 20, 1};
  // The state belongs to the part named here, the thumb. Only the thumb and its gripper come out
  // in state 3; arrows and tracks are drawn in their normal states, which for the lower arrow is
  // 5.
  KyWidgetInfo t_bar = Widget(kKyWidgetTypeScrollbar, kKyWidgetStatePressed | kKyWidgetStateMouseOver,
                              kKyWidgetAttributeVertical, kKyWidgetPartThumb);
  t_bar.data_kind = kKyWidgetDataScrollValues;
  t_bar.data = t_values;
  // Items go from top to bottom, with the gripper right after the thumb so that it lies over it.
  // It is 8x8 and centred: 116 + (40 - 8) / 2 = 132.
  ASSERT_TRUE(m_theme->drawwidget(&m_context, t_bar, {0, 0, 16, 232}));
  const std::vector<std::string> t_long = {
      "9 8 1 1 0,0,16,16",   "9 8 7 1 0,16,16,100", "9 8 3 3 0,116,16,40", "9 8 9 3 4,132,8,8",
      "9 8 7 1 0,156,16,60", "9 8 1 5 0,216,16,16",
  };
  EXPECT_EQ(m_context.items, t_long);

  // A short bar is two spin arrows of the second spin class.
  m_context.items.clear();
  // Now the pressed state belongs to the second arrow, so the first one stays at state 1.
  t_bar.part = kKyWidgetPartIncrementArrow;
  ASSERT_TRUE(m_theme->drawwidget(&m_context, t_bar, {0, 0, 16, 30}));
  const std::vector<std::string> t_short = {"9 7 1 1 0,0,16,15", "9 7 2 3 0,15,16,15"};
  EXPECT_EQ(m_context.items, t_short);

  // A progress bar fills from its start: half of 10..110 at 60.
  m_context.items.clear();
  // Start, value and end. The fill lies 3 inside the bar, leaving 100 of the 106, and (60 - 10) /
  // (110 - 10) of that is 50.
  double t_progress[6] = {10, 60, 110, 0, 0, 0};
  KyWidgetInfo t_bar2 = Widget(kKyWidgetTypeProgressBar, kKyWidgetStateMouseOver);
  t_bar2.data_kind = kKyWidgetDataScrollValues;
  t_bar2.data = t_progress;
  ASSERT_TRUE(m_theme->drawwidget(&m_context, t_bar2, {0, 0, 106, 20}));
  const std::vector<std::string> t_fill = {"9 4 1 1 0,0,106,20", "9 4 3 1 3,3,50,14"};
  EXPECT_EQ(m_context.items, t_fill);
  // An empty range draws the bar alone.
  m_context.items.clear();
  // The widget points at this array, so changing the end here is enough: start and end are both
  // 10, and the fraction would otherwise divide by zero.
  t_progress[2] = 10;
  t_bar2.attributes = kKyWidgetAttributeVertical;
  ASSERT_TRUE(m_theme->drawwidget(&m_context, t_bar2, {0, 0, 20, 106}));
  const std::vector<std::string> t_empty = {"9 4 2 1 0,0,20,106"};
  EXPECT_EQ(m_context.items, t_empty);

  // A slider: the track centred across it, the thumb where the layout says.
  m_context.items.clear();
  KyWidgetInfo t_slider = Widget(kKyWidgetTypeSlider, 0);
  t_slider.data_kind = kKyWidgetDataScrollValues;
  t_slider.data = t_values;
  // The track is 4 thick and centred, (30 - 4) / 2 = 13, while the thumb stays at the top edge as
  // in the slider layout.
  ASSERT_TRUE(m_theme->drawwidget(&m_context, t_slider, {0, 0, 111, 30}));
  const std::vector<std::string> t_scale = {"9 9 1 1 0,13,111,4", "9 9 4 1 50,0,11,21"};
  EXPECT_EQ(m_context.items, t_scale);

  // A combo box: its button, then its text area with the text left out.
  m_context.items.clear();
  // The area left out is the content rectangle 11,11,78,20 drawn in by one more on each side.
  ASSERT_TRUE(m_theme->drawwidget(&m_context, Widget(kKyWidgetTypeComboBox, 0), {10, 10, 100, 22}));
  const std::vector<std::string> t_combo = {"9 10 1 1 89,11,20,20", "9 2 1 1 10,10,100,22 minus 12,12,76,18"};
  EXPECT_EQ(m_context.items, t_combo);

  // The thumb's rectangle and the part under a point come from the layout.
  KyWidgetInfo t_asked = t_bar;
  t_asked.part = kKyWidgetPartThumb;
  KyRectangle t_thumb{};
  ASSERT_TRUE(m_theme->getwidgetrect(t_asked, kKyThemeRectPart, {0, 0, 16, 232}, t_thumb));
  EXPECT_EQ(Text(t_thumb), "0,116,16,40");
  // The answer is the thumb although the bar's own part field says increment arrow: a hit test
  // goes by the point and does not read that field.
  EXPECT_EQ(m_theme->hittestwidget(t_bar, 8, 120, {0, 0, 16, 232}), 6u);
}

TEST_F(LoadedThemeTest, MenuPartsNeedTheMenuClassOfNewerSystems) {
  ASSERT_TRUE(m_theme->load());
  KyThemeMenuButton t_item{{0, 0, 100, 20}, true, false, true, 2, 3, 0};
  // The three items lie over one another in this order, each clipped to the first rectangle
  // passed. A changed order would hide the earlier parts' neighbours under the full-width one.
  ASSERT_TRUE(m_theme->drawmenuitem(&m_context, {0, 0, 200, 200}, t_item));
  const std::vector<std::string> t_check = {"10 13 15 1 0,0,100,20 clip 0,0,200,200",
                                            "10 13 12 1 0,0,22,20 clip 0,0,200,200",
                                            "10 13 11 2 0,0,100,20 clip 0,0,200,200"};
  EXPECT_EQ(m_context.items, t_check);
  m_context.items.clear();
  // The outermost part covers the window, and the next two lie 3 inside it: 50 - 6 = 44. The last
  // is a strip 28 wide at the left, drawn over the one before.
  ASSERT_TRUE(m_theme->drawwindowbackground(&m_context, {0, 0, 50, 50}, {0, 0, 50, 50}, true));
  const std::vector<std::string> t_window = {"10 13 10 1 0,0,50,50", "10 13 9 1 3,3,44,44 clip 0,0,50,50",
                                             "10 13 13 1 3,3,28,44 clip 0,0,50,50"};
  EXPECT_EQ(m_context.items, t_window);

  // Nested inside the fixture's own override, this goes back to 0x601 at the end of the test,
  // after the second theme is destroyed, since locals are destroyed in reverse order.
  KyScopedRestore<uint32_t> t_old(Kyosversion, 0x501);
  std::unique_ptr<KyNativeTheme> t_theme(KyNativeThemeCreateWith(KyFixedThemeLibrary::Open));
  // Loading succeeds on the older system too; what is missing there is refused one call at a time,
  // so callers must check each result.
  ASSERT_TRUE(t_theme->load());
  // The context accepts items throughout this test, so these refusals come from the theme itself.
  EXPECT_FALSE(t_theme->drawmenubaritem(&m_context, {0, 0, 50, 50}, t_item));
  EXPECT_FALSE(t_theme->drawtooltipbackground(&m_context, {0, 0, 50, 50}));
  EXPECT_FALSE(t_theme->iswidgetsupported(kKyWidgetTypeOptionMenu));
  // The tooltip inset is 2 for both themes, even where the tooltip background itself cannot be
  // drawn.
  EXPECT_EQ(t_theme->gettooltipinset(), 2);
  EXPECT_EQ(m_theme->gettooltipinset(), 2);
}

}  // namespace
