// Paragraph attributes: values with their clamps and errors, and the stored
// record byte for byte, with damaged records.
#include "text/paragraph_attrs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/array.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/scoped_restore.h"
#include "core/stream.h"
#include "core/typed_io.h"
#include "support/script_harness.h"
#include "support/stream_bytes.h"
#include "core/variable_value.h"
#include "text/style_records.h"

namespace {

// Checks paragraph attributes by four routes into one record: property text, saved bytes, a style
// structure and a script array. The record pointer starts null, an accepted value creates the
// record, and clearing its last property makes the pointer null again, so several tests check for
// null itself. The helpers all work on that shared pointer: text goes in through set and out
// through get, while saved and load turn the record into bytes and back. Tests that try several
// records in turn reset the pointer first, or leftovers would show up in the next result.
class ParagraphAttrsTest : public ::testing::Test {
 protected:
  bool set(KyPropertyCode p_property, const char *p_value) {
    return KyParagraphAttrsSet(m_attrs, p_property, KyStringSliceFromCString(p_value));
  }
  // Works with no record too, since the getter is handed the raw pointer: an unset property reads
  // as "" and the invisible property as "false".
  std::string get(KyPropertyCode p_property) {
    KyEvalContext t_result;
    EXPECT_TRUE(KyParagraphAttrsGet(m_attrs.get(), p_property, t_result));
    KyStringSlice t_text = t_result.getstring();
    return std::string(t_text.chars, t_text.length);
  }
  // Dereferences the record, so at least one property must be set before this is called.
  std::vector<uint8_t> saved() {
    int t_status = -1;
    std::vector<uint8_t> t_bytes =
        StreamBytes([&](KyStream *s) { return KyParagraphAttrsSave(*m_attrs, s); }, t_status);
    EXPECT_EQ(t_status, kKyStreamDone);
    return t_bytes;
  }
  // Answers the stream status rather than asserting it, so damaged bytes can be tested too. The
  // position is read before the stream is closed and shows how many bytes the record consumed.
  int load(const std::vector<uint8_t> &p_bytes, int64_t *r_position = nullptr) {
    KyStream *t_stream = StreamOnBytes(p_bytes);
    int t_status = KyParagraphAttrsLoad(m_attrs, t_stream);
    if (r_position != nullptr) *r_position = KyStreamTell(t_stream);
    KyStreamClose(t_stream);
    return t_status;
  }

  KyScriptHarness m_harness;
  // The expected bytes below are written high byte first, so 10 is 0, 10; Kyswapbytes stays true
  // while the fixture lives so that saving and loading agree with them.
  KyScopedRestore<bool> m_swap{Kyswapbytes, true};
  KyParagraphAttrsPtr m_attrs;
};

// A number out of range is pulled to the nearest limit and accepted, as 300 becomes 255 for a
// border width, while text that does not parse is refused with an error code. List depth is the
// exception among the numbers: 17 is refused, not clamped.
TEST_F(ParagraphAttrsTest, IntegersAreClampedAndBadValuesRefusedWithTheirErrors) {
  struct Case {
    KyPropertyCode property;
    const char *value;
    const char *stored;  // null: refused
    uint16_t error;
  } const kCases[] = {
      {kKyPropertySpaceAbove, "-5", "0", 0},
      {kKyPropertyBorderWidth, "300", "255", 0},
      {kKyPropertyListIndex, "0", "1", 0},
      {kKyPropertyFirstIndent, "-40000", "-32768", 0},
      {kKyPropertyLeftIndent, "32767", "32767", 0},
      {kKyPropertyPadding, "-1", "0", 0},
      {kKyPropertyTextAlign, "justify", "justify", 0},
      {kKyPropertyBackColor, "255,0,0", "255,0,0", 0},
      {kKyPropertyTabStops, "10,5", "10,15", 0},
      {kKyPropertyTabWidths, "10,5", "10,15", 0},
      {kKyPropertyRightIndent, "wide", nullptr, 759},
      {kKyPropertyTextAlign, "middle", nullptr, 342},
      {kKyPropertyHGrid, "1", nullptr, 452},
      {kKyPropertyListStyle, "stars", nullptr, 756},
      {kKyPropertyListDepth, "17", nullptr, 762},
      {kKyPropertyListIndex, "x", nullptr, 780},
      {kKyPropertyBorderColor, "not a colour", nullptr, 343},
      // A list that descends would loop layout without end.
      {kKyPropertyTabStops, "50,-60", nullptr, 204},
  };
  for (const Case &c : kCases) {
    // Both resets matter: a refused value must leave the pointer null, and an error kept from an
    // earlier case would be read as this one's.
    m_attrs.reset();
    Kyexecerrors->clear();
    EXPECT_EQ(set(c.property, c.value), c.stored != nullptr) << c.value;
    if (c.stored != nullptr) {
      // Tab widths are stored as stops, so they are read back through that property: widths 10,5
      // give stops 10 and 10 + 5 = 15.
      const KyPropertyCode t_read = c.property == kKyPropertyTabWidths ? kKyPropertyTabStops : c.property;
      EXPECT_EQ(get(t_read), c.stored) << c.value;
    } else {
      EXPECT_EQ(m_attrs, nullptr) << c.value;
      KyStringSlice t_errors = Kyexecerrors->gettext();
      // The error text starts with its code, and every code in the table has three digits, so the
      // first three characters are enough.
      EXPECT_EQ(std::string(t_errors.chars, t_errors.length).substr(0, 3), std::to_string(c.error)) << c.value;
    }
  }
}

TEST_F(ParagraphAttrsTest, ListsIndentsAndHiddenFollowTheirRules) {
  // A depth needs a list style, so setting it alone brings in "disc". Clearing the style takes the
  // depth with it, which empties the record.
  ASSERT_TRUE(set(kKyPropertyListDepth, "3"));
  EXPECT_EQ(get(kKyPropertyListStyle), "disc");
  EXPECT_EQ(get(kKyPropertyListDepth), "3");
  ASSERT_TRUE(set(kKyPropertyListStyle, ""));
  EXPECT_EQ(m_attrs, nullptr);
  // First indent and list indent exclude each other, and the later set wins. The saved flags are
  // therefore 0x0004 alone, followed by the value 10.
  ASSERT_TRUE(set(kKyPropertyListIndent, "20"));
  ASSERT_TRUE(set(kKyPropertyFirstIndent, "10"));
  EXPECT_EQ(get(kKyPropertyListIndent), "");
  EXPECT_EQ(get(kKyPropertyFirstIndent), "10");
  EXPECT_EQ(saved(), (std::vector<uint8_t>{0, 4, 0, 0x04, 0, 10}));
  m_attrs.reset();
  ASSERT_TRUE(set(kKyPropertyInvisible, "true"));
  EXPECT_EQ(get(kKyPropertyInvisible), "true");
  ASSERT_TRUE(set(kKyPropertyInvisible, "false"));
  EXPECT_EQ(m_attrs, nullptr);
  EXPECT_EQ(get(kKyPropertyInvisible), "false");
}

TEST_F(ParagraphAttrsTest, TheRecordIsWrittenByteForByteAndReadsBack) {
  ASSERT_TRUE(set(kKyPropertyHGrid, "true"));
  EXPECT_EQ(saved(), (std::vector<uint8_t>{0, 4, 0x08, 0x00, 0x08, 0x00}));
  m_attrs.reset();
  ASSERT_TRUE(set(kKyPropertyListIndex, "5"));
  // The list index is flagged in a second word, so the first flag word is written as 0 and the
  // length is 2 + 2 + 2 = 6.
  EXPECT_EQ(saved(), (std::vector<uint8_t>{0, 6, 0, 0, 0, 4, 0, 5}));

  m_attrs.reset();
  for (auto p : {std::make_pair(kKyPropertyTextAlign, "right"), std::make_pair(kKyPropertyListStyle, "upper roman"),
                 std::make_pair(kKyPropertyListDepth, "2"), std::make_pair(kKyPropertyTabStops, "20,40,40"),
                 std::make_pair(kKyPropertyBorderColor, "0,128,255"), std::make_pair(kKyPropertyMetadata, "m"),
                 std::make_pair(kKyPropertyDontWrap, "true"), std::make_pair(kKyPropertySpaceBelow, "7"),
                 std::make_pair(kKyPropertyInvisible, "true")})
    ASSERT_TRUE(set(p.first, p.second)) << p.second;
  const std::vector<uint8_t> t_bytes = saved();
  // The measured size leaves out the two-byte length that precedes the record.
  EXPECT_EQ(t_bytes.size(), 2 + KyParagraphAttrsMeasure(*m_attrs));
  ASSERT_EQ(load(t_bytes), kKyStreamDone);
  EXPECT_EQ(saved(), t_bytes);
  EXPECT_EQ(get(kKyPropertyListStyle), "upper roman");
  EXPECT_EQ(get(kKyPropertyTabStops), "20,40,40");
  EXPECT_EQ(get(kKyPropertyMetadata), "m");
  EXPECT_EQ(get(kKyPropertyInvisible), "true");
}

TEST_F(ParagraphAttrsTest, ShortLongAndDamagedRecords) {
  // Without its high part: no hidden, metadata or list index.
  ASSERT_NE(load({0, 2, 0, 0x20}), kKyStreamDone);  // space above announced, nothing there
  // The length 4 covers the flag word 0x0020 and one value, 9.
  ASSERT_EQ(load({0, 4, 0, 0x20, 0, 9}), kKyStreamDone);
  EXPECT_EQ(get(kKyPropertySpaceAbove), "9");
  EXPECT_EQ(get(kKyPropertyListIndex), "");
  // Bytes a later writer adds are skipped.
  int64_t t_at = 0;
  // The length 9 covers flags, space above, second flag word and list index, 8 bytes, plus one
  // unknown byte. Loading must stop at 2 + 9 = 11, leaving the last 0xEE for whatever is read
  // next.
  ASSERT_EQ(load({0, 9, 0, 0x20, 0, 9, 0, 4, 0, 3, 0xEE, 0xEE}, &t_at), kKyStreamDone);
  EXPECT_EQ(t_at, 11);
  EXPECT_EQ(get(kKyPropertyListIndex), "3");
  // Stops that descend, and a count past the record, fail.
  EXPECT_EQ(load({0, 8, 0, 0x80, 0, 2, 0, 50, 0, 40}), kKyStreamError);
  // The count 0xFFFF claims 65535 stops where the record has room for one.
  EXPECT_EQ(load({0, 6, 0, 0x80, 0xFF, 0xFF, 0, 50}), kKyStreamError);
  // A length shorter than its fields fails instead of stepping back.
  EXPECT_EQ(load({0, 2, 0, 0x20, 0, 9, 12}), kKyStreamError);
}

TEST_F(ParagraphAttrsTest, TheExportersStyleCarriesEveryPropertyBothWays) {
  for (auto p : {std::make_pair(kKyPropertyTextAlign, "center"), std::make_pair(kKyPropertyListStyle, "lower latin"),
                 std::make_pair(kKyPropertyListDepth, "4"), std::make_pair(kKyPropertyListIndent, "-30"),
                 std::make_pair(kKyPropertyTabStops, "10,30"), std::make_pair(kKyPropertyBackColor, "1,2,3"),
                 std::make_pair(kKyPropertyVGrid, "false"), std::make_pair(kKyPropertyHGrid, "true"),
                 std::make_pair(kKyPropertyPadding, "6"), std::make_pair(kKyPropertyListIndex, "9"),
                 std::make_pair(kKyPropertyMetadata, "note"), std::make_pair(kKyPropertyInvisible, "true")})
    ASSERT_TRUE(set(p.first, p.second)) << p.second;
  KyParagraphStyle t_style;
  KyParagraphAttrsExportStyle(m_attrs.get(), t_style);
  // Eight bits for eight properties. List depth travels with the list style and invisible only as
  // a switch, so neither has a bit here.
  EXPECT_EQ(t_style.set, 0x1 | 0x2 | 0x80 | 0x100 | 0x400 | 0x800 | 0x1000 | 0x8000);
  EXPECT_EQ(t_style.set2, kKyParagraphStyleMetadata | kKyParagraphStyleListIndex);
  // Alignment sits in the low two bits (center is 1), the list style from bit 2 (5), and the depth
  // less one from bit 6, so depth 4 is stored as 3.
  EXPECT_EQ(t_style.packed, 1u | (5u << 2) | (3u << 6));
  EXPECT_EQ(t_style.list_indent, 30);  // the absolute value
  EXPECT_EQ(t_style.background_color, 0x010203u);
  // The vertical grid was set to false: its bit in the set mask is on while its switch is off,
  // which keeps "false" apart from "not set".
  EXPECT_EQ(t_style.switches, kKyParagraphSwitchHGrid | kKyParagraphSwitchHidden);
  EXPECT_EQ(t_style.tabs, m_attrs->tabs.get());  // borrowed

  KyParagraphAttrsPtr t_built;
  ASSERT_TRUE(KyParagraphAttrsImportStyle(t_built, t_style));
  EXPECT_NE(t_built->tabs.get(), t_style.tabs);  // copied
  // The same record but for the list indent's sign.
  ASSERT_TRUE(set(kKyPropertyListIndent, "30"));
  const std::vector<uint8_t> t_expected = saved();
  // This drops the record whose tab stops t_style borrows, so the style must not be used from here
  // on.
  m_attrs = std::move(t_built);
  EXPECT_EQ(saved(), t_expected);
  EXPECT_EQ(get(kKyPropertyMetadata), "note");
}

TEST_F(ParagraphAttrsTest, ImportingAStyleKeepsTheRecordsRules) {
  // The braces zero the structure, so both set masks start empty.
  KyParagraphStyle t_style{};
  EXPECT_TRUE(KyParagraphAttrsImportStyle(m_attrs, t_style));
  EXPECT_EQ(m_attrs, nullptr);  // nothing set: no record
  const uint16_t t_descending[] = {40, 20};
  t_style.set = kKyParagraphStyleTabStops | kKyParagraphStyleFirstIndent | kKyParagraphStyleListIndent |
                kKyParagraphStyleSpaceAbove | kKyParagraphStyleListStyle;
  t_style.tabs = t_descending;
  t_style.tab_count = 2;
  t_style.first_indent = 12;
  t_style.list_indent = 25;
  t_style.space_above = -4;
  t_style.packed = 0;  // list style none: not set
  ASSERT_TRUE(KyParagraphAttrsImportStyle(m_attrs, t_style));
  EXPECT_EQ(get(kKyPropertyTabStops), "");  // descending stops are not taken
  // When a style sets both indents the list indent wins, whereas through set the later call
  // decides.
  EXPECT_EQ(get(kKyPropertyFirstIndent), "");
  EXPECT_EQ(get(kKyPropertyListIndent), "25");
  EXPECT_EQ(get(kKyPropertySpaceAbove), "0");
  EXPECT_EQ(get(kKyPropertyListStyle), "");
  // Flags 0x0420 are list indent and space above, with values 25 and 0. The clamped -4 still
  // counts as set, so its zero is written.
  EXPECT_EQ(saved(), (std::vector<uint8_t>{0, 6, 0x04, 0x20, 0, 25, 0, 0}));
}

// The order is the importer's own, not the order of insertion: firstIndent goes into the array
// first here but is applied after listIndent.
TEST_F(ParagraphAttrsTest, AStyleArraySetsItsKeysInOrderAndSkipsRefusedOnes) {
  KyArray t_array;
  // A failed ASSERT inside the lambda leaves only the lambda; the test itself carries on.
  auto put = [&](const char *p_key, const char *p_value) {
    KyArrayEntry *t_entry = t_array.lookup(KyStringSliceFromCString(p_key), false, true);
    ASSERT_NE(t_entry, nullptr);
    ASSERT_TRUE(t_entry->value.setstring(KyStringSliceFromCString(p_value)));
  };
  put("firstIndent", "5");
  put("listIndent", "20");  // set before firstIndent, which then wins
  put("listdepth", "2");    // keys compare caselessly
  put("hGrid", "maybe");    // refused, skipped
  put("spaceBelow", "3");
  put("hidden", "true");    // no style key
  put("tabWidths", "9");    // no style key
  Kyexecerrors->clear();
  KyParagraphAttrsSetFromArray(m_attrs, t_array);
  EXPECT_EQ(get(kKyPropertyFirstIndent), "5");
  EXPECT_EQ(get(kKyPropertyListIndent), "");
  EXPECT_EQ(get(kKyPropertyListStyle), "disc");
  EXPECT_EQ(get(kKyPropertyListDepth), "2");
  EXPECT_EQ(get(kKyPropertyHGrid), "");
  EXPECT_EQ(get(kKyPropertySpaceBelow), "3");
  EXPECT_EQ(get(kKyPropertyInvisible), "false");
  EXPECT_EQ(get(kKyPropertyTabStops), "");
  // The refused hGrid value must leave no error behind, unlike a refused value given straight to
  // set.
  EXPECT_EQ(Kyexecerrors->gettext().length, 0u);
  t_array.free();
}

}  // namespace
