// Scrollbars on an offscreen card: their record written and read back byte
// for byte (a descending range too), their properties and errors, the
// messages clicks and keys send through the card, and the pixels of the
// three styles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "controls/scrollbar.h"
#include "core/engine_init.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/scoped_restore.h"
#include "core/redraw.h"
#include "core/stream.h"
#include "core/typed_io.h"
#include "objects/card.h"
#include "objects/stack.h"
#include "script/global_properties.h"
#include "script/global_settings.h"
#include "services/system.h"
#include "support/installer_run.h"
#include "support/offscreen_card.h"
#include "support/script_harness.h"
#include "support/theme_library.h"

namespace {

class ScrollbarTest : public ::testing::Test {
 protected:
  // Runs after a failed ASSERT too, so a test that stops in the middle of a press leaves no button
  // down, no pressed part and no changed look to the next one.
  void TearDown() override {
    Kylookandfeel = m_look;
    Kyscrollbarpart = kKyScrollbarPartNone;
    Kybuttonstate = 0;
  }

  // Hands the status back unchecked, because some tests expect a value to be refused.
  static KyExecStatus set(KyObject *p_object, KyPropertyCode p_which, const std::string &p_value) {
    KyEvalContext t_value;
    t_value.copychars(p_value.data(), static_cast<uint32_t>(p_value.size()));
    return p_object->setprop(0, p_which, t_value, false);
  }
  // A failed read gives "<error>", so it cannot pass for an empty value.
  static std::string get(KyObject *p_object, KyPropertyCode p_which) {
    KyEvalContext t_value;
    if (p_object->getprop(0, p_which, t_value, false) != kKyExecStatusNormal || !t_value.ensurestring())
      return "<error>";
    return std::string(t_value.getstring().chars, t_value.getstring().length);
  }

  // The tests do not delete bars placed here; they delete only the copies that Read makes.
  KyScrollbar *place(const KyRectangle &p_rect) {
    KyScrollbar *t_bar = KyScrollbarNew(nullptr);
    m_offscreen.place(t_bar, p_rect);
    return t_bar;
  }

  static std::vector<uint8_t> Record(KyScrollbar *p_bar) {
    KyStream *t_stream = KyStreamCreateGrowable();
    EXPECT_NE(t_stream, nullptr);
    EXPECT_EQ(p_bar->save(t_stream, false, false), kKyStreamDone);
    void *t_bytes = nullptr;
    uint32_t t_length = 0;
    // The stream hands its buffer over here, so it is freed below once the vector has its own
    // copy.
    EXPECT_EQ(KyStreamTakeBuffer(t_stream, t_bytes, t_length), kKyStreamDone);
    std::vector<uint8_t> t_record(static_cast<uint8_t *>(t_bytes), static_cast<uint8_t *>(t_bytes) + t_length);
    KyMemoryFree(t_bytes);
    return t_record;
  }
  // A new scrollbar read from a record (its tag skipped, as readers do).
  static KyScrollbar *Read(const std::vector<uint8_t> &p_record, const char *p_version = "2.7") {
    // The record must hold at least the tag byte, or size() - 1 would wrap round to a huge length.
    KyStream *t_stream = KyStreamCreateOnMemory(
        KyStringSliceMake(reinterpret_cast<const char *>(p_record.data()) + 1, static_cast<uint32_t>(p_record.size() - 1)));
    KyScrollbar *t_bar = KyScrollbarNew(nullptr);
    // The version tells the bar which rules to load by: an old one such as "2.0" may shrink the
    // rectangle. The bar is on no card, and the caller deletes it.
    EXPECT_EQ(t_bar->load(t_stream, p_version), kKyStreamDone);
    KyStreamClose(t_stream);
    return t_bar;
  }

  // A plain bar over 0 to p_end.
  KyScrollbar *placebar(const KyRectangle &p_rect, const char *p_end, const char *p_thumb, const char *p_position) {
    // The order matters: the position is held to the end less the thumb size, so the range and the
    // thumb must be in place before it. The default thumb of 8192 would leave no room in a range
    // to 100.
    KyScrollbar *t_bar = place(p_rect);
    EXPECT_EQ(set(t_bar, kKyPropertyEndValue, p_end), kKyExecStatusNormal);
    EXPECT_EQ(set(t_bar, kKyPropertyThumbSize, p_thumb), kKyExecStatusNormal);
    EXPECT_EQ(set(t_bar, kKyPropertyThumbPosition, p_position), kKyExecStatusNormal);
    return t_bar;
  }
  // A progress bar filling in blue over a white trough.
  void placeprogress(const KyRectangle &p_rect, const char *p_start, const char *p_end, const char *p_position) {
    // ASSERT needs a function that returns nothing, so this helper does not hand the bar back as
    // placebar does. A failed step leaves the helper, not the test.
    KyScrollbar *t_bar = place(p_rect);
    ASSERT_EQ(set(t_bar, kKyPropertyStyle, "progress"), kKyExecStatusNormal);
    ASSERT_EQ(set(t_bar, kKyPropertyHiliteColor, "0,0,255"), kKyExecStatusNormal);
    ASSERT_EQ(set(t_bar, kKyPropertyShadowColor, "255,255,255"), kKyExecStatusNormal);
    ASSERT_EQ(set(t_bar, kKyPropertyStartValue, p_start), kKyExecStatusNormal);
    ASSERT_EQ(set(t_bar, kKyPropertyEndValue, p_end), kKyExecStatusNormal);
    ASSERT_EQ(set(t_bar, kKyPropertyThumbPosition, p_position), kKyExecStatusNormal);
  }

  // A picture for a person to look at, when asked for.
  void keep(const char *p_name) {
    // Without the variable nothing is written, so ordinary runs leave no pictures behind.
    const char *t_dir = getenv("KY_TEST_PNG_DIR");
    if (t_dir == nullptr) return;
    const std::string t_path = std::string(t_dir) + "/" + p_name;
    EXPECT_TRUE(KyOffscreenSurfaceWritePng(*m_offscreen.surface(), t_path.c_str()));
  }
  // Drops the top byte, so that colours compare as 0xRRGGBB. It reads what was last drawn, so
  // render must come first after a change.
  uint32_t px(int32_t x, int32_t y) { return m_offscreen.surface()->pixel(x, y) & 0xFFFFFF; }
  void render() { KyRedrawUpdateScreen(); }

  KyScriptHarness m_harness;
  KyOffscreenCard m_offscreen{320, 240};
  // Taken when the fixture is built, before a test can change the look, and put back by TearDown.
  uint16_t m_look = Kylookandfeel;
};

TEST_F(ScrollbarTest, RecordsReadBackToTheSameBytesAndValuesForRisingAndDescendingRanges) {
  struct Case {
    const char *start, *end, *size, *line, *position;
  } const t_cases[] = {
      {nullptr, nullptr, "8192", "512", "1000"},
      {"0", "1000", "100", "10", "250"},
      {"100", "0", "10", "1", "60"},
      {"-100", "100", "20", "5", "-30"},
  };
  for (const Case &c : t_cases) {
    KyScrollbar *t_bar = place(KyRectangle{10, 10, 200, 20});
    // The first row has no start and end, so that bar keeps the default range and its record
    // carries no texts for it.
    if (c.start != nullptr) {
      ASSERT_EQ(set(t_bar, kKyPropertyStartValue, c.start), kKyExecStatusNormal);
      ASSERT_EQ(set(t_bar, kKyPropertyEndValue, c.end), kKyExecStatusNormal);
    }
    ASSERT_EQ(set(t_bar, kKyPropertyThumbSize, c.size), kKyExecStatusNormal);
    ASSERT_EQ(set(t_bar, kKyPropertyLineIncrement, c.line), kKyExecStatusNormal);
    ASSERT_EQ(set(t_bar, kKyPropertyThumbPosition, c.position), kKyExecStatusNormal);
    const std::vector<uint8_t> t_record = Record(t_bar);
    KyScrollbar *t_copy = Read(t_record);
    // Saving, loading and saving again must give the same bytes. That alone would miss a value
    // left out of both records, so the properties are compared as well.
    EXPECT_EQ(Record(t_copy), t_record) << c.position;
    for (KyPropertyCode p : {kKyPropertyThumbSize, kKyPropertyLineIncrement, kKyPropertyPageIncrement,
                             kKyPropertyThumbPosition, kKyPropertyStartValue, kKyPropertyEndValue})
      EXPECT_EQ(get(t_copy, p), get(t_bar, p)) << c.position << " property " << p;
    delete t_copy;
  }
}

TEST_F(ScrollbarTest, ADescendingRangeKeepsPositiveSizesAndSignedIncrementsInTheRecord) {
  KyScrollbar *t_bar = place(KyRectangle{10, 10, 200, 20});
  ASSERT_EQ(set(t_bar, kKyPropertyStartValue, "100"), kKyExecStatusNormal);
  ASSERT_EQ(set(t_bar, kKyPropertyEndValue, "0"), kKyExecStatusNormal);
  // Setting the thumb size also sets the increments: the page takes the whole size and the line a
  // sixteenth of it, 32 / 16 = 2, the same ratio as the defaults 8192 and 512. Both are negative
  // because the range falls.
  ASSERT_EQ(set(t_bar, kKyPropertyThumbSize, "32"), kKyExecStatusNormal);
  EXPECT_EQ(get(t_bar, kKyPropertyPageIncrement), "-32");
  EXPECT_EQ(get(t_bar, kKyPropertyLineIncrement), "-2");
  const std::vector<uint8_t> t_record = Record(t_bar);
  KyScrollbar *t_copy = Read(t_record);
  EXPECT_EQ(get(t_copy, kKyPropertyThumbSize), "32");
  EXPECT_EQ(get(t_copy, kKyPropertyPageIncrement), "-32");
  // The position was not set in this test; it stands at 100, the start of the range.
  EXPECT_EQ(get(t_copy, kKyPropertyThumbPosition), "100");
  delete t_copy;
}

TEST_F(ScrollbarTest, TheDefaultRangeDropsItsTextsSoTheRecordLeavesThemOut) {
  KyScrollbar *t_bar = place(KyRectangle{10, 10, 200, 20});
  ASSERT_EQ(set(t_bar, kKyPropertyStartValue, "0"), kKyExecStatusNormal);
  ASSERT_EQ(set(t_bar, kKyPropertyEndValue, "65535"), kKyExecStatusNormal);
  EXPECT_EQ(get(t_bar, kKyPropertyEndValue), "65535");
  // The record's size with the default range, taken as the base for the count below.
  const size_t t_plain = Record(t_bar).size();
  // Leaving the default range adds 2 + 5 + 6 = 13 bytes to the record.
  ASSERT_EQ(set(t_bar, kKyPropertyEndValue, "10"), kKyExecStatusNormal);
  // No start text (its default stays), "10", and the three format values.
  EXPECT_EQ(Record(t_bar).size(), t_plain + 2 + 5 + 6);
  EXPECT_EQ(get(t_bar, kKyPropertyStartValue), "0");
}

TEST_F(ScrollbarTest, PropertiesReadBackAndRefuseWhatTheyCannotHold) {
  KyScrollbar *t_bar = place(KyRectangle{10, 10, 200, 20});
  // The rows run in order on one bar, and each starts from what the rows before it left. So a
  // refused "maybe" still reads "true" from the row above it.
  struct Case {
    KyPropertyCode which;
    const char *value;
    KyExecStatus status;
    // What the property reads afterwards, which need not be the value given: 70000 is held to
    // 65535 - 8192 = 57343, -5 to 0, and -100 loses its sign because the range rises.
    const char *read;
  } const t_cases[] = {
      {kKyPropertyStyle, "scale", kKyExecStatusNormal, "scale"},
      {kKyPropertyShowValue, "true", kKyExecStatusNormal, "true"},
      {kKyPropertyShowValue, "maybe", kKyExecStatusError, "true"},
      {kKyPropertyStyle, "progress", kKyExecStatusNormal, "progress"},
      {kKyPropertyShowValue, "false", kKyExecStatusNormal, "false"},
      {kKyPropertyStyle, "anything", kKyExecStatusNormal, "scrollbar"},
      {kKyPropertyThumbSize, "ten", kKyExecStatusError, "8192"},
      {kKyPropertyThumbPosition, "70000", kKyExecStatusNormal, "57343"},
      {kKyPropertyThumbPosition, "-5", kKyExecStatusNormal, "0"},
      {kKyPropertyLineIncrement, "x", kKyExecStatusError, "512"},
      {kKyPropertyPageIncrement, "-100", kKyExecStatusNormal, "100"},
      {kKyPropertyStartValue, "low", kKyExecStatusError, "0"},
      {kKyPropertyOrientation, nullptr, kKyExecStatusNormal, "horizontal"},
  };
  for (const Case &c : t_cases) {
    // A row without a value only reads: a bar wider than it is high is horizontal without being
    // told so.
    if (c.value != nullptr) {
      EXPECT_EQ(set(t_bar, c.which, c.value), c.status) << c.value;
    }
    // Read after refusals too, to show that a bad value leaves the old one in place.
    EXPECT_EQ(get(t_bar, c.which), c.read) << (c.value != nullptr ? c.value : "");
  }
  EXPECT_NE(set(t_bar, kKyPropertyThumbSize, "ten"), kKyExecStatusNormal);
  EXPECT_EQ(get(t_bar, kKyPropertyLineIncrement), "512");
  ASSERT_EQ(set(t_bar, kKyPropertyNumberFormat, "0.00"), kKyExecStatusNormal);
  ASSERT_EQ(set(t_bar, kKyPropertyThumbPosition, "12.5"), kKyExecStatusNormal);
  // The number format shapes the text that is read back: 12.5 under "0.00" gives two decimals.
  EXPECT_EQ(get(t_bar, kKyPropertyThumbPosition), "12.50");
}

TEST_F(ScrollbarTest, ClicksAndKeysSendTheirMessagesAndAHandledOneStopsTheDrag) {
  KyScrollbar *t_bar = place(KyRectangle{10, 10, 200, 20});
  ASSERT_EQ(set(t_bar, kKyPropertyEndValue, "100"), kKyExecStatusNormal);
  ASSERT_EQ(set(t_bar, kKyPropertyThumbSize, "10"), kKyExecStatusNormal);
  ASSERT_EQ(set(t_bar, kKyPropertyLineIncrement, "1"), kKyExecStatusNormal);
  // Among the scrollbar handlers only scrollbarLineDec passes its message on; the others keep
  // theirs. The log then shows which message lets scrollbarDrag follow.
  ASSERT_TRUE(t_bar->setscript(
      "global g\n"
      "on scrollbarLineInc p\n  put \"inc\" && p & \";\" after g\nend scrollbarLineInc\n"
      "on scrollbarLineDec p\n  put \"dec\" && p & \";\" after g\n  pass scrollbarLineDec\nend scrollbarLineDec\n"
      "on scrollbarPageInc p\n  put \"page\" && p & \";\" after g\nend scrollbarPageInc\n"
      "on scrollbarDrag p\n  put \"drag\" && p & \";\" after g\nend scrollbarDrag\n"
      "on scrollbarEnd p\n  put \"end\" && p & \";\" after g\nend scrollbarEnd\n"
      "on scrollbarBeginning p\n  put \"begin\" && p & \";\" after g\nend scrollbarBeginning\n"
      "on mouseUp b\n  put \"up\" && b & \";\" after g\nend mouseUp\n"));
  KyCard *t_card = m_offscreen.card;
  // The right arrow, pressed and released.
  Kybuttonstate = 1;
  // mousedown takes only a button, so the pointer is moved first. The bar covers x = 10 to 210:
  // 205 is on the right arrow, 12 on the left one, and 150 in the track beyond the thumb.
  ASSERT_TRUE(t_card->mousemove(205, 20));
  t_card->mousedown(1);
  // The button state is a global that the test has to keep in step with the presses and releases
  // it plays.
  Kybuttonstate = 0;
  t_card->mouseup(1, false);
  // The left arrow, whose handler passes.
  Kybuttonstate = 1;
  t_card->mousemove(12, 20);
  t_card->mousedown(1);
  Kybuttonstate = 0;
  t_card->mouseup(1, false);
  // The page area after the thumb.
  Kybuttonstate = 1;
  t_card->mousemove(150, 20);
  t_card->mousedown(1);
  Kybuttonstate = 0;
  t_card->mouseup(1, false);
  // The right arrow goes from 0 to 1, and its handler ends the matter. The left arrow goes back to
  // 0 and passes, so scrollbarDrag follows. A page moves by the page less one line, 10 - 1 = 9.
  EXPECT_EQ(m_harness.global("g"), "inc 1;up 1;dec 0;drag 0;up 1;page 9;up 1;");
  ASSERT_TRUE(m_harness.setglobal("g", ""));
  // The key 0xFF57 goes to the end, where the thumb still fits: 100 - 10 = 90. The key 0xFF50 goes
  // to the start.
  EXPECT_TRUE(t_bar->keydown("", 0xFF57));
  EXPECT_TRUE(t_bar->keydown("", 0xFF50));
  // A key the bar has no use for is refused and adds nothing to the log.
  EXPECT_FALSE(t_bar->keydown("a", 'a'));
  EXPECT_EQ(m_harness.global("g"), "end 90;up 1;begin 0;up 1;");
}

TEST_F(ScrollbarTest, UnderTheHelpToolAReleaseAsksForHelpAndTheToolComesBack) {
  // The press at x = 150 lies beyond a thumb at 40 of 100, in the page area, so the script would
  // log "page" if the bar acted as under the browse tool.
  KyScrollbar *t_bar = placebar(KyRectangle{10, 10, 200, 20}, "100", "10", "40");
  ASSERT_TRUE(t_bar->setscript("global g\non help\n  put \"help\" after g\nend help\n"
                               "on scrollbarPageInc\n  put \"page\" after g\nend scrollbarPageInc\n"));
  KyScopedRestore<uint32_t> t_tool(Kytool, kKyToolHelp);
  // The tool that the release under the help tool switches back to.
  KyScopedRestore<uint32_t> t_old(Kyoldtool, kKyToolBrowse);
  KyCard *t_card = m_offscreen.card;
  Kybuttonstate = 1;
  t_card->mousemove(150, 20);
  t_card->mousedown(1);
  Kybuttonstate = 0;
  t_card->mouseup(1, false);
  // Just "help": the press on the page area sent no scrollbarPageInc.
  EXPECT_EQ(m_harness.global("g"), "help");
  EXPECT_EQ(Kytool, uint32_t{kKyToolBrowse});
}

TEST_F(ScrollbarTest, DraggingTheThumbFollowsThePointerAcrossTheTrack) {
  KyScrollbar *t_bar = place(KyRectangle{10, 10, 200, 20});
  ASSERT_EQ(set(t_bar, kKyPropertyEndValue, "100"), kKyExecStatusNormal);
  ASSERT_EQ(set(t_bar, kKyPropertyThumbSize, "10"), kKyExecStatusNormal);
  // The thumb's rectangle for position 0, so that the press can land 2 pixels inside it whatever
  // the look makes of the arrows.
  const KyRectangle t = t_bar->computeparts(0);
  Kybuttonstate = 1;
  KyCard *t_card = m_offscreen.card;
  t_card->mousemove(static_cast<int16_t>(t.x + 2), 20);
  t_card->mousedown(1);
  // Far past the end of the track, and of the card: the thumb stops at 100 - 10 = 90.
  t_card->mousemove(static_cast<int16_t>(t.x + 2 + 1000), 20);
  EXPECT_EQ(get(t_bar, kKyPropertyThumbPosition), "90");
  t_card->mousemove(static_cast<int16_t>(t.x + 2), 20);
  // Back at the point of the press the thumb is back at 0, so the overshoot has not shifted its
  // hold on the pointer.
  EXPECT_EQ(get(t_bar, kKyPropertyThumbPosition), "0");
  Kybuttonstate = 0;
  t_card->mouseup(1, false);
}

TEST_F(ScrollbarTest, AProgressBarFillsFromItsStartInEveryLookAndAnEmptyRangeDrawsNoFill) {
  const uint16_t t_looks[] = {kKyLookMotif, kKyLookWindows95, kKyLookMacintosh};
  const char *const t_positions[] = {"50", "75", "150", "50"};
  for (int l = 0; l < 3; l++) {
    Kylookandfeel = t_looks[l];
    // Each look gets a column of its own at x = 10, 110 or 210, with four bars 40 pixels apart in
    // it.
    const int16_t x0 = static_cast<int16_t>(10 + 100 * l);
    for (int k = 0; k < 4; k++) {
      // The fourth bar starts and ends at 50, which is the empty range.
      placeprogress(KyRectangle{x0, static_cast<int16_t>(10 + 40 * k), 90, 20}, "50", k == 3 ? "50" : "150",
                    t_positions[k]);
    }
    render();
    auto t_filled = [&](int k, int32_t x) {
      // Samples the middle row of a bar. White is the trough colour set by placeprogress, and the
      // other two are tones the Macintosh look gives a trough.
      const uint32_t p = px(x0 + x, 10 + 40 * k + 10);
      return p != 0xFFFFFF && p != 0xE8E8E8 && p != 0xCCCCFF;
    };
    // Counts the filled pixels from "from" up to but not including "to", both measured from the
    // bar's left edge.
    auto t_count = [&](int k, int32_t from, int32_t to) {
      int n = 0;
      for (int32_t x = from; x < to; x++) n += t_filled(k, x) ? 1 : 0;
      return n;
    };
    // Nothing at the start of the range, about half at 75 of 50..150, all
    // of it at 150, and nothing for an empty range.
    EXPECT_EQ(t_count(0, 5, 85), 0) << t_looks[l];
    // 75 is 25 of the 100 units above the start, so the fill covers about 22 of the 90 pixels:
    // more than 15 of them lie below x = 40, and none from 50 on.
    EXPECT_GT(t_count(1, 5, 40), 15) << t_looks[l];
    EXPECT_EQ(t_count(1, 50, 85), 0) << t_looks[l];
    // A fill drawn in blocks has gaps, so 7 of the 15 pixels near the end are enough.
    EXPECT_GT(t_count(2, 70, 85), 6) << t_looks[l];
    EXPECT_EQ(t_count(3, 5, 85), 0) << t_looks[l];
  }
  keep("scrollbar_progress.png");
}

TEST_F(ScrollbarTest, PlainBarsAndScalesDrawTheirThumbWhereTheGeometrySaysWithEndlessTickCountsRefused) {
  Kylookandfeel = kKyLookMotif;
  KyScrollbar *t_bar = placebar(KyRectangle{10, 10, 200, 20}, "100", "20", "40");
  ASSERT_EQ(set(t_bar, kKyPropertyBackColor, "255,0,0"), kKyExecStatusNormal);
  ASSERT_EQ(set(t_bar, kKyPropertyShadowColor, "0,128,0"), kKyExecStatusNormal);
  KyScrollbar *t_scale = place(KyRectangle{10, 60, 200, 40});
  ASSERT_EQ(set(t_scale, kKyPropertyStyle, "scale"), kKyExecStatusNormal);
  // With a line increment of 1 this range would ask for 10 to the 12th ticks. The check is that
  // render comes back at all; no pixel of the scale is compared.
  ASSERT_EQ(set(t_scale, kKyPropertyEndValue, "1e12"), kKyExecStatusNormal);
  ASSERT_EQ(set(t_scale, kKyPropertyPageIncrement, "2"), kKyExecStatusNormal);
  ASSERT_EQ(set(t_scale, kKyPropertyLineIncrement, "1"), kKyExecStatusNormal);
  render();
  keep("scrollbar_motif.png");
  const KyRectangle t = t_bar->computeparts(40);
  // The samples at the middle of the thumb and 3 pixels beyond its ends mean something only if the
  // thumb has a real width.
  ASSERT_GT(t.width, 8);
  // The thumb is drawn in the backColor, and the track on both sides of it in the shadowColor.
  EXPECT_EQ(px(t.x + t.width / 2, t.y + t.height / 2), 0xFF0000u);
  EXPECT_EQ(px(t.x - 3, t.y + t.height / 2), 0x008000u);
  EXPECT_EQ(px(t.x + t.width + 3, t.y + t.height / 2), 0x008000u);
  Kylookandfeel = kKyLookWindows95;
  // The look is a plain global, so the test marks the scale itself to have it drawn again.
  t_scale->invalidateall();
  render();
  keep("scrollbar_win95.png");
}

TEST_F(ScrollbarTest, FilesOfVersion2Point0AndOlderLoseTheOldFocusBorder) {
  // One saved bar and the version it is loaded as. The rectangle changes only for 2.0 and older
  // with traversalOn set; "2.0.3" still counts as 2.0, while "2.1" does not.
  struct Case {
    const char *version;
    bool traversal, scale_with_value;
    KyRectangle rect, expected;
  } const t_cases[] = {
      {"2.0", true, false, {10, 10, 200, 30}, {12, 12, 196, 26}},
      {"2.0.3", true, false, {10, 10, 200, 30}, {12, 12, 196, 26}},
      {"1.5", true, false, {10, 10, 200, 30}, {12, 12, 196, 26}},
      {"2.1", true, false, {10, 10, 200, 30}, {10, 10, 200, 30}},
      {"2.7", true, false, {10, 10, 200, 30}, {10, 10, 200, 30}},
      {"2.0", false, false, {10, 10, 200, 30}, {10, 10, 200, 30}},
      // A horizontal scale showing its value gave room for the value too.
      {"2.0", true, true, {10, 10, 200, 30}, {16, 16, 188, 18}},
      {"2.0", true, true, {10, 10, 30, 200}, {12, 12, 26, 196}},
  };
  // The border takes 2 pixels a side: 10,10,200,30 becomes 12,12,196,26. The horizontal scale with
  // its value loses 6 a side and ends at 16,16,188,18, while the vertical one loses only the 2.
  for (const Case &c : t_cases) {
    KyScrollbar *t_bar = place(c.rect);
    ASSERT_EQ(set(t_bar, kKyPropertyTraversalOn, c.traversal ? "true" : "false"), kKyExecStatusNormal);
    if (c.scale_with_value) {
      ASSERT_EQ(set(t_bar, kKyPropertyStyle, "scale"), kKyExecStatusNormal);
      ASSERT_EQ(set(t_bar, kKyPropertyShowValue, "true"), kKyExecStatusNormal);
    }
    // The record is written as it is today; only the version passed to load makes it count as an
    // old file.
    KyScrollbar *t_copy = Read(Record(t_bar), c.version);
    const KyRectangle r = t_copy->getrect();
    EXPECT_EQ(KyThemeRectText(r), KyThemeRectText(c.expected)) << c.version << " " << KyThemeRectText(c.rect);
    delete t_copy;
  }
}

TEST_F(ScrollbarTest, AProgressBarAtNoneHalfAndAllOfItsRangeFillsThatMuchOfItsTroughInEachLook) {
  const uint16_t t_looks[] = {kKyLookMotif, kKyLookWindows95, kKyLookMacintosh};
  const char *const t_positions[] = {"0", "50", "100"};
  for (int l = 0; l < 3; l++) {
    Kylookandfeel = t_looks[l];
    // Columns start at 6, 110 and 214; the last bar ends at 314, still on the 320 pixel card.
    const int16_t x0 = static_cast<int16_t>(6 + 104 * l);
    for (int k = 0; k < 3; k++) {
      placeprogress(KyRectangle{x0, static_cast<int16_t>(10 + 30 * k), 100, 20}, "0", "100", t_positions[k]);
    }
    render();
    // The fill is the hilite colour, or the Macintosh ramp's darker tones.
    auto t_filled = [&](int k, int32_t x) {
      const uint32_t p = px(x0 + x, 10 + 30 * k + 10);
      return p == 0x0000FF || p == 0x9999FF || p == 0x6666CC || p == 0x333399;
    };
    // Finds the first and last filled column and skips the gaps in between, so blocks and solid
    // fills measure alike. Both stay -1 when nothing is filled.
    auto t_extent = [&](int k, int32_t &r_first, int32_t &r_last) {
      r_first = -1, r_last = -1;
      for (int32_t x = 0; x < 100; x++) {
        if (!t_filled(k, x)) continue;
        if (r_first < 0) r_first = x;
        r_last = x;
      }
    };
    int32_t t_first = 0, t_last = 0;
    t_extent(0, t_first, t_last);
    EXPECT_EQ(t_first, -1) << "empty at 0 % in look " << t_looks[l];
    int32_t t_full_first = 0, t_full_last = 0;
    // The full bar is measured before the half one, because its length is the measure for the
    // half.
    t_extent(2, t_full_first, t_full_last);
    // With -1 here the half worked out below would mean nothing, so the test stops.
    ASSERT_GE(t_full_first, 0) << t_looks[l];
    // All of the trough, bar its frame.
    EXPECT_LE(t_full_first, 4) << t_looks[l];
    // The fill has to reach at least column 92 of the 100.
    EXPECT_GE(t_full_last, 95 - 3) << t_looks[l];
    t_extent(1, t_first, t_last);
    EXPECT_EQ(t_first, t_full_first) << t_looks[l];
    // Half of the full fill's length; blocks leave at most a 2-pixel gap
    // before the fill's end.
    const int32_t t_half = t_full_first + (t_full_last + 1 - t_full_first) / 2;
    // If the full fill runs from 2 to 97, the half mark is 2 + 96 / 2 = 50, and the last filled
    // column must lie from 46 to 50.
    EXPECT_LE(t_last, t_half) << t_looks[l];
    EXPECT_GE(t_last, t_half - 4) << t_looks[l];
  }
  keep("scrollbar_progress_levels.png");
}

TEST_F(ScrollbarTest, TroughsTakeASetShadowColourExactlyAndTheLooksOwnToneWhenNoneIsSet) {
  // With no shadowColor on the bar or its parents the trough is the look's:
  // the face in Windows 95, a darker grey in Motif, a light one (or the
  // ramp's lightest tone behind a progress fill) in the Macintosh look.
  struct Case {
    uint16_t look;
    const char *style;
    const char *shadow;  // "" for none
    uint32_t expected;
  } const t_cases[] = {
      {kKyLookWindows95, "progress", "", 0xC0C0C0u},
      {kKyLookWindows95, "progress", "255,255,0", 0xFFFF00u},
      {kKyLookMotif, "progress", "", 0xA0A0A0u},
      {kKyLookMotif, "scale", "", 0xA0A0A0u},
      {kKyLookMotif, "scale", "0,128,128", 0x008080u},
      {kKyLookMotif, "scrollbar", "", 0xA0A0A0u},
      {kKyLookMacintosh, "scrollbar", "", 0xE8E8E8u},
      {kKyLookMacintosh, "scrollbar", "0,0,0", 0x000000u},
      {kKyLookMacintosh, "progress", "", 0xCCCCFFu},
      {kKyLookMacintosh, "progress", "255,255,0", 0xFFFF00u},
  };
  // The bars stand 23 pixels apart; the tenth starts at 4 + 9 * 23 = 211 and ends at 231, within
  // the 240 of the card.
  int16_t t_y = 4;
  for (const Case &c : t_cases) {
    Kylookandfeel = c.look;
    KyScrollbar *t_bar = place(KyRectangle{10, t_y, 200, 20});
    ASSERT_EQ(set(t_bar, kKyPropertyStyle, c.style), kKyExecStatusNormal);
    // A thumb of 10 in the default range to 65535 is tiny and stands at the start, so it cannot
    // reach the pixel that is sampled.
    ASSERT_EQ(set(t_bar, kKyPropertyThumbSize, "10"), kKyExecStatusNormal);
    ASSERT_EQ(set(t_bar, kKyPropertyThumbPosition, "0"), kKyExecStatusNormal);
    // An empty text skips the call, so the property stays unset; the bar is not given an empty
    // colour.
    if (*c.shadow != '\0') {
      ASSERT_EQ(set(t_bar, kKyPropertyShadowColor, c.shadow), kKyExecStatusNormal);
    }
    // Drawn once per row, because the look is a global and the next row may change it.
    render();
    // Well inside the frame, past the thumb of a bar at its start.
    EXPECT_EQ(px(10 + 140, t_y + 10), c.expected) << c.look << " " << c.style << " " << c.shadow;
    t_y = static_cast<int16_t>(t_y + 23);
  }
  keep("scrollbar_troughs.png");
}

TEST_F(ScrollbarTest, AMovedThumbTellsWhoeverObservesTheBar) {
  KyScrollbar *t_bar = place(KyRectangle{10, 10, 200, 20});
  ASSERT_EQ(set(t_bar, kKyPropertyEndValue, "100"), kKyExecStatusNormal);
  ASSERT_EQ(set(t_bar, kKyPropertyThumbSize, "10"), kKyExecStatusNormal);
  KyScopedRestore<bool> t_pending(Kynotifypending, false);
  // The thumb really moves here, yet with nobody observing neither the global nor the bar's own
  // mark is set.
  ASSERT_EQ(set(t_bar, kKyPropertyThumbPosition, "10"), kKyExecStatusNormal);
  EXPECT_FALSE(Kynotifypending);
  EXPECT_FALSE(t_bar->haschanged());
  t_bar->setobserved(true);
  // The thumb already stands at 10, so even an observed bar reports nothing.
  ASSERT_EQ(set(t_bar, kKyPropertyThumbPosition, "10"), kKyExecStatusNormal);
  EXPECT_FALSE(Kynotifypending);
  ASSERT_EQ(set(t_bar, kKyPropertyThumbPosition, "20"), kKyExecStatusNormal);
  EXPECT_TRUE(Kynotifypending);
  EXPECT_TRUE(t_bar->haschanged());
  t_bar->clearchanged();
  // Clearing the change keeps the observing on, so the next move can be reported again.
  EXPECT_TRUE(t_bar->isobserved());
}

TEST_F(ScrollbarTest, AMacintoshThumbDarkensWhileDraggedAndComesBackOnRelease) {
  Kylookandfeel = kKyLookMacintosh;
  KyScrollbar *t_bar = placebar(KyRectangle{10, 10, 200, 20}, "100", "20", "40");
  render();
  const KyRectangle t = t_bar->computeparts(40);
  ASSERT_GT(t.width, 4);
  // 2 pixels in from the thumb's left edge, away from the middle where the press lands.
  const int32_t x = t.x + 2, y = t.y + t.height / 2;
  const uint32_t t_idle = px(x, y);
  KyCard *t_card = m_offscreen.card;
  Kybuttonstate = 1;
  t_card->mousemove(static_cast<int16_t>(t.x + t.width / 2), static_cast<int16_t>(y));
  t_card->mousedown(1);
  render();
  EXPECT_EQ(px(x, y), 0x6666CCu);
  // Guards against an idle thumb that already has the dragged colour, which would make the check
  // above prove nothing.
  EXPECT_NE(px(x, y), t_idle);
  Kybuttonstate = 0;
  t_card->mouseup(1, false);
  render();
  // The pointer did not move during the press, so the thumb is in the same place and the same
  // pixel can be compared.
  EXPECT_EQ(px(x, y), t_idle);
}

TEST_F(ScrollbarTest, ALoadedThemeDrawsMeasuresHitTestsAndHotTracksTheBar) {
  KyScopedRestore<uint32_t> t_version(Kyosversion, 0x601);
  KyScopedRestore<bool> t_proportional(Kyproportionalthumbs, true);
  // The theme works on a fixed library made for tests, so its measures and items do not depend on
  // the machine.
  std::unique_ptr<KyNativeTheme> t_theme(KyNativeThemeCreateWith(KyFixedThemeLibrary::Open));
  ASSERT_TRUE(t_theme->load());
  // Declared after t_theme and so undone before it: Kytheme no longer points at the theme when
  // that is deleted.
  KyScopedRestore<KyNativeTheme *> t_installed(Kytheme, t_theme.get());
  Kylookandfeel = t_theme->getlookandfeel();
  // A first open makes a 16-wide bar 20 wide.
  KyScrollbar *t_bar = place(KyRectangle{10, 4, 16, 232});
  ASSERT_EQ(set(t_bar, kKyPropertyEndValue, "100"), kKyExecStatusNormal);
  ASSERT_EQ(set(t_bar, kKyPropertyThumbSize, "20"), kKyExecStatusNormal);
  ASSERT_EQ(set(t_bar, kKyPropertyLineIncrement, "2"), kKyExecStatusNormal);
  ASSERT_EQ(set(t_bar, kKyPropertyThumbPosition, "50"), kKyExecStatusNormal);
  ASSERT_EQ(t_bar->getwidgettype(), kKyWidgetTypeScrollbar);
  // The arrows take 20 pixels at each end, which leaves 232 - 40 = 192 of track from y = 24.
  // Position 50 of 100 puts the thumb at 24 + 96 = 120, and a size of 20 gives 38.4 pixels, here
  // 39.
  EXPECT_EQ(KyThemeRectText(t_bar->computeparts(50)), "10,120,20,39");

  KyThemeItemContext t_context;
  t_bar->draw(&t_context, KyRectangle{0, 0, 320, 240}, true, false);
  // What the drawing context recorded, in order. The pieces fill the height from 4 to 236 without
  // a gap: 20 + 96 + 39 + 57 + 20 = 232. The 8 by 8 one is centred on the thumb.
  const std::vector<std::string> t_items = {
      "9 8 1 1 10,4,20,20",   "9 8 7 1 10,24,20,96", "9 8 3 1 10,120,20,39", "9 8 9 1 16,135,8,8",
      "9 8 7 1 10,159,20,57", "9 8 1 5 10,216,20,20",
  };
  EXPECT_EQ(t_context.items, t_items);

  // Hovering the thumb makes it the hot part; leaving clears it.
  t_bar->mousemove(18, 130);
  KyWidgetInfo t_info{};
  t_bar->getwidgetinfo(t_info);
  // y = 130 lies on the thumb, which reaches from 120 to 159.
  EXPECT_EQ(t_info.part, kKyWidgetPartThumb);
  EXPECT_EQ(t_info.state & (kKyWidgetStateMouseOver | kKyWidgetStateArrowHot), 0x50u);
  t_bar->mouseleave();
  t_bar->getwidgetinfo(t_info);
  EXPECT_EQ(t_info.part, 0u);
  EXPECT_EQ(t_info.state & kKyWidgetStateMouseOver, 0u);

  // A press below the thumb pages forward, as the theme's hit test says.
  ASSERT_TRUE(
      t_bar->setscript("global g\non scrollbarPageInc p\n  put \"page\" && p & \";\" after g\nend scrollbarPageInc\n"));
  KyCard *t_card = m_offscreen.card;
  Kybuttonstate = 1;
  // y = 200 is below the thumb's end at 159 and above the lower arrow at 216.
  t_card->mousemove(18, 200);
  t_card->mousedown(1);
  EXPECT_EQ(Kyscrollbarpart, kKyScrollbarPartPageInc);
  Kybuttonstate = 0;
  t_card->mouseup(1, false);
  // A page is the page increment less one line: 50 + 20 - 2 = 68.
  EXPECT_EQ(m_harness.global("g"), "page 68;");
  Kylookandfeel = m_look;
}

// A script's thumb never leaves the range, whatever the thumb size says: a
// negative size once let the thumb run past the end by that much.
TEST(ScrollbarScriptTest, TheThumbStaysWithinRisingAndDescendingRangesForAnyThumbSize) {
  // Runs the script in a process of its own and compares what it prints. Each case is
  // start;end;thumb;position, so the itemDelimiter switches to ";" inside the loop and back to ","
  // before the next case.
  const ProcessOutcome t_run = RunInstallerScript(
      "script \"T\"\n"
      "on startUp\n"
      "  create invisible stack \"W\"\n"
      "  set the defaultStack to \"W\"\n"
      "  create scrollbar \"S\"\n"
      "  set the itemDelimiter to \",\"\n"
      "  repeat for each item tCase in \"0;100;-10;500,0;100;-10;-5,0;100;30;500,100;0;-10;-50,100;0;-10;500,100;0;30;-50\"\n"
      "    set the itemDelimiter to \";\"\n"
      "    set the startValue of scrollbar \"S\" to item 1 of tCase\n"
      "    set the endValue of scrollbar \"S\" to item 2 of tCase\n"
      "    set the thumbSize of scrollbar \"S\" to item 3 of tCase\n"
      "    set the thumbPosition of scrollbar \"S\" to item 4 of tCase\n"
      "    put the thumbPosition of scrollbar \"S\" & space after tOut\n"
      "    set the itemDelimiter to \",\"\n"
      "  end repeat\n"
      "  put tOut\n"
      "  quit 0\n"
      "end startUp\n");
  // The script ends with "quit 0", so another status means that it did not get that far; its error
  // text is shown with the failure.
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  // Rising: the end, the start, the end less the thumb; descending: the end,
  // the start, the end plus the thumb.
  EXPECT_EQ(t_run.out, "100 0 70 0 100 30 \n") << t_run.err;
}

}  // namespace
