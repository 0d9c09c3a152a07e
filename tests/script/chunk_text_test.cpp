/*
 * Checks the text side of chunks: counting units, turning a level's form and numbers into extents,
 * and marking the byte range that a chunk covers. The tests skip the parser and build levels by
 * hand from number expressions, then run them on a context that carries both the text and its
 * delimiters. Reading, putting and deleting share one path: load the context, mark the range, then
 * read or replace it. Failures are checked through the global error lists, which the fixture
 * creates before each test and destroys after it.
 */
#include "script/chunk_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/numeric.h"
#include "script/chunk_forms.h"
#include "script/expression.h"
#include "support/test_text.h"

namespace {

// Level expressions for the tests: a number, a text, or one that fails.
class NumberExpression : public KyExpression {
 public:
  explicit NumberExpression(double p_value) : m_value(p_value) {}
  bool eval(KyEvalContext &x_context) override {
    x_context.setnumber(m_value);
    return true;
  }

 private:
  double m_value;
};

class TextExpression : public KyExpression {
 public:
  explicit TextExpression(const std::string &p_text) : m_text(p_text) {}
  bool eval(KyEvalContext &x_context) override {
    // The result of the copy is passed on, so an evaluation succeeds only when the text was
    // stored.
    return x_context.copychars(m_text.data(), static_cast<uint32_t>(m_text.size()));
  }

 private:
  std::string m_text;
};

// Fails without adding an error of its own, so the codes a test then finds are those the chunk
// code added.
class FailingExpression : public KyExpression {
 public:
  bool eval(KyEvalContext &) override { return false; }
};

// One text level as a test writes it: "line 2" is {60, 28, 2}, "item 2 to
// -1" {61, 29, 2, -1}, "last word" {62, kKyChunkFormLast}.
struct Level {
  uint16_t type;
  uint16_t form;
  // Both numbers default to zero so that ordinal forms such as "last" can leave them out.
  double start = 0;
  double end = 0;
};

constexpr uint16_t kLine = kKyChunkTypeLine;
constexpr uint16_t kItem = kKyChunkTypeItem;
constexpr uint16_t kWord = kKyChunkTypeWord;
constexpr uint16_t kToken = kKyChunkTypeToken;
constexpr uint16_t kChar = kKyChunkTypeCharacter;
constexpr uint16_t kNumber = kKyChunkFormByExpression;
constexpr uint16_t kRange = kKyChunkTextFormRange;

// The three builders keep the tables short: one index, a range with both ends included, or a form
// that needs no number.
Level At(uint16_t p_type, double p_index) { return Level{p_type, kNumber, p_index, 0}; }
Level Span(uint16_t p_type, double p_from, double p_to) { return Level{p_type, kRange, p_from, p_to}; }
Level Ordinal(uint16_t p_type, uint16_t p_form) { return Level{p_type, p_form, 0, 0}; }

// The levels of one chunk with the expressions they own.
class Levels {
 public:
  explicit Levels(const std::vector<Level> &p_levels) {
    for (const Level &t_level : p_levels) {
      // The slot is chosen by type, so the order of the list has no effect and a type given twice
      // keeps only the later level.
      KyChunkTextLevel &t_slot = slotfor(t_level.type);
      t_slot.form = t_level.form;
      // Both expressions are set for each form, even those that have no use for them, so a slot
      // never holds a null start or end.
      t_slot.start = keep(new NumberExpression(t_level.start));
      t_slot.end = keep(new NumberExpression(t_level.end));
    }
  }
  // Replaces a level's expressions (for the error cases).
  void setexpressions(uint16_t p_type, KyExpression *p_start, KyExpression *p_end) {
    // A null argument keeps the number already there, which lets a case break one bound and leave
    // the other valid. Ownership of a non-null argument passes to this object.
    KyChunkTextLevel &t_slot = slotfor(p_type);
    t_slot.start = p_start != nullptr ? keep(p_start) : t_slot.start;
    t_slot.end = p_end != nullptr ? keep(p_end) : t_slot.end;
  }
  // The result points into this object's slots, so the Levels must stay alive and unmoved while it
  // is used. A type that was not given is null, which is how the marking code learns that the
  // level is absent.
  KyChunkTextLevels get() const {
    KyChunkTextLevels t_levels;
    t_levels.line = pointer(0);
    t_levels.item = pointer(1);
    t_levels.word = pointer(2);
    t_levels.token = pointer(3);
    t_levels.character = pointer(4);
    return t_levels;
  }

 private:
  KyChunkTextLevel &slotfor(uint16_t p_type) {
    uint32_t t_index = p_type - kKyChunkTypeLine;
    m_present[t_index] = true;
    return m_slots[t_index];
  }
  const KyChunkTextLevel *pointer(uint32_t p_index) const {
    return m_present[p_index] ? &m_slots[p_index] : nullptr;
  }
  KyExpression *keep(KyExpression *p_expression) {
    // Replaced expressions stay in this list as well and are freed only with the object.
    m_owned.emplace_back(p_expression);
    return p_expression;
  }

  KyChunkTextLevel m_slots[5] = {};
  bool m_present[5] = {};
  std::vector<std::unique_ptr<KyExpression>> m_owned;
};

struct Delimiters {
  char line = '\n';
  char item = ',';
};

class ChunkTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lists have to exist before any chunk code runs, since that code reports into them.
    ASSERT_TRUE(KyErrorListsCreate());
    Kyexecerrors->clear();
    Kyparseerrors->clear();
  }
  void TearDown() override { KyErrorListsDestroy(); }

  // Returns nothing because ASSERT macros can only be used in void functions. A failed copy ends
  // Load alone, not the test that called it.
  static void Load(KyEvalContext &x_context, const std::string &p_text, const Delimiters &p_delimiters) {
    ASSERT_TRUE(x_context.copychars(p_text.data(), static_cast<uint32_t>(p_text.size())));
    x_context.setlinedelimiterchar(p_delimiters.line);
    x_context.setitemdelimiterchar(p_delimiters.item);
  }

  // The marked range as "start-end", or "fail".
  static std::string Range(const std::string &p_text, const std::vector<Level> &p_levels, bool p_whole = false,
                           const Delimiters &p_delimiters = Delimiters()) {
    KyEvalContext t_context;
    Load(t_context, p_text, p_delimiters);
    Levels t_levels(p_levels);
    uint32_t t_start, t_end;
    // The three flags are pad, whole and characters, in that order, and the two ones are the line
    // and position given to errors. With pad off the text is left as it is.
    if (!KyChunkMarkText(t_context, t_levels.get(), false, p_whole, true, 1, 1, t_start, t_end)) return "fail";
    // The start is included and the end is not, so equal numbers mean an empty range at that
    // offset.
    return std::to_string(t_start) + "-" + std::to_string(t_end);
  }

  // gettext: the chunk's text, or "fail".
  static std::string Get(const std::string &p_text, const std::vector<Level> &p_levels,
                         const Delimiters &p_delimiters = Delimiters()) {
    KyEvalContext t_context;
    Load(t_context, p_text, p_delimiters);
    Levels t_levels(p_levels);
    if (!KyChunkGetText(t_context, t_levels.get(), 1, 1)) return "fail";
    KyStringSlice t_value = t_context.getstring();
    // The length is passed because a slice need not end in a null byte.
    return std::string(t_value.chars, t_value.length);
  }

  // put p_value into the chunk: marked with pad, the range replaced.
  static std::string Put(const std::string &p_text, const std::vector<Level> &p_levels, const std::string &p_value,
                         const Delimiters &p_delimiters = Delimiters()) {
    KyEvalContext t_context;
    Load(t_context, p_text, p_delimiters);
    Levels t_levels(p_levels);
    uint32_t t_start, t_end;
    if (!KyChunkMarkText(t_context, t_levels.get(), true, false, true, 1, 1, t_start, t_end)) return "fail";
    KyStringSlice t_value = KyStringSliceMake(p_value.data(), static_cast<uint32_t>(p_value.size()));
    if (!t_context.replace(t_value, t_start, t_end)) return "fail";
    KyStringSlice t_result = t_context.getstring();
    return std::string(t_result.chars, t_result.length);
  }

  // delete the chunk: marked with pad and whole, the range removed.
  static std::string DeleteWhole(const std::string &p_text, const std::vector<Level> &p_levels,
                                 const Delimiters &p_delimiters) {
    KyEvalContext t_context;
    Load(t_context, p_text, p_delimiters);
    Levels t_levels(p_levels);
    uint32_t t_start, t_end;
    if (!KyChunkMarkText(t_context, t_levels.get(), true, true, true, 1, 1, t_start, t_end)) return "fail";
    if (!t_context.replace(KyStringSliceMake("", 0), t_start, t_end)) return "fail";
    KyStringSlice t_result = t_context.getstring();
    return std::string(t_result.chars, t_result.length);
  }
};

// ---------------------------------------------------------------------------
// Counting

struct CountCase {
  uint16_t type;
  const char *text;
  uint32_t expected;
};

// An empty text is the odd case: it has one line but no words and no tokens. In "a \"b c\nd e" the
// open quote takes "b c" as one word and stops at the line feed, so the count is a, "b c, d and e:
// 4.
TEST_F(ChunkTextTest, CountsUnitsOfARange) {
  const CountCase t_cases[] = {
      // A trailing delimiter adds no unit; an empty range is one line.
      {kLine, "", 1},
      {kLine, "a", 1},
      {kLine, "a\n", 1},
      {kLine, "a\nb", 2},
      {kLine, "\n", 1},
      {kLine, "\n\n", 2},
      {kLine, "a\n\nb\n", 3},
      {kItem, "a,", 1},
      {kItem, ",", 1},
      {kItem, ",,", 2},
      {kItem, "a,,b", 3},
      {kWord, "", 0},
      {kWord, " \t\r\n ", 0},
      {kWord, "  one  two\tthree ", 3},
      // A quoted phrase is one word, quotes included.
      {kWord, "say \"hello big world\" now", 3},
      // An unclosed quote runs to the line delimiter.
      {kWord, "a \"b c\nd e", 4},
      {kWord, "x\"y z", 2},
      {kToken, "put x+1 into y", 6},
      {kToken, "a \"q r\" b", 3},
      {kToken, "a\nb\n\nc", 3},
      {kToken, "", 0},
      {kChar, "abc\n", 4},
      {kKyChunkTypeElement, "abc", 0},
  };
  const KyChunkDelimiters t_delimiters = {'\n', ','};
  for (const CountCase &t_case : t_cases) {
    std::string t_text = t_case.text;
    EXPECT_EQ(KyChunkCountUnits(t_case.type, t_text.data(), static_cast<uint32_t>(t_text.size()), t_delimiters),
              t_case.expected)
        << "type " << t_case.type << " of \"" << t_text << "\"";
  }
  // An unclosed string ends the tokens without an error entry.
  EXPECT_EQ(KyChunkCountTokens("a \"b", 4), 1u);
  // Counting tokens must leave no trace in the global state: no parse error logged, and the switch
  // that ignores errors off again.
  EXPECT_TRUE(Kyparseerrors->isempty());
  EXPECT_FALSE(Kyerrorsignored);
}

TEST_F(ChunkTextTest, CountsLongTextsAcrossBlockBoundaries) {
  // The delimiter scan works on 64-byte blocks: counts must not depend on
  // where a delimiter falls.
  for (uint32_t t_length : {63u, 64u, 65u, 127u, 128u, 129u, 1000u}) {
    std::string t_text(t_length, 'x');
    uint32_t t_expected = 1;
    // A comma at every seventh byte falls on ever different offsets within a block. The loop stops
    // before the last byte, which is set apart below. For length 63 the commas sit at 3, 10 and so
    // on to 59, nine in all, so ten units are expected.
    for (uint32_t i = 3; i + 1 < t_length; i += 7) {
      t_text[i] = ',';
      t_expected++;
    }
    // At length 64 this comma is the last byte of the first block, at 65 the first byte of the
    // second.
    t_text[t_length - 1] = ',';  // trailing: no unit
    EXPECT_EQ(KyChunkCountDelimited(t_text.data(), t_length, ','), t_expected) << t_length;
  }
}

TEST_F(ChunkTextTest, LongTextsMatchASplit) {
  // Lines of 0 to 150 bytes, runs of empty lines among them: every line
  // found by the block scan must be the line a plain split gives.
  std::vector<std::string> t_lines;
  std::string t_text;
  // A fixed seed gives the same text in each run, and the unsigned arithmetic may wrap freely.
  uint32_t t_seed = 12345;
  for (int j = 0; j < 1500; j++) {
    t_seed = t_seed * 1103515245 + 12345;
    uint32_t t_length = (t_seed >> 16) % 151;
    // Lines are also emptied at random, so that line feeds follow one another directly.
    if ((t_seed >> 8) % 7 == 0) t_length = 0;
    std::string t_line;
    // Every fifth byte is a comma, which must not be taken for a boundary when the scan looks for
    // line feeds.
    for (uint32_t k = 0; k < t_length; k++) t_line += static_cast<char>(k % 5 == 4 ? ',' : 'a' + (j + k) % 26);
    t_lines.push_back(t_line);
    t_text += t_line;
    // No line feed follows the last line. If that line came out empty, the text would end in a
    // line feed and count as 1499 lines, so a new seed or length rule needs a look at this.
    if (j != 1499) t_text += '\n';
  }
  const KyChunkDelimiters t_delimiters = {'\n', ','};
  EXPECT_EQ(KyChunkCountUnits(kLine, t_text.data(), static_cast<uint32_t>(t_text.size()), t_delimiters), 1500u);
  for (uint32_t j = 0; j < 1500; j++) {
    // Start and end go in as the range to search and come back as the line found, so they are set
    // afresh for each line.
    uint32_t t_start = 0, t_end = static_cast<uint32_t>(t_text.size()), t_missing;
    KyChunkMarkDelimited(t_text.data(), t_start, t_end, '\n', KyChunkExtents{static_cast<int32_t>(j), 1}, false,
                         t_missing);
    ASSERT_EQ(t_text.substr(t_start, t_end - t_start), t_lines[j]) << "line " << j + 1;
    ASSERT_EQ(t_missing, 0u);
  }
  EXPECT_EQ(Get(t_text, {Span(kLine, 700, 702)}), t_lines[699] + "\n" + t_lines[700] + "\n" + t_lines[701]);
  // Past the end: one missing delimiter per line beyond the last.
  uint32_t t_start = 0, t_end = static_cast<uint32_t>(t_text.size()), t_missing;
  KyChunkMarkDelimited(t_text.data(), t_start, t_end, '\n', KyChunkExtents{1504, 1}, false, t_missing);
  EXPECT_EQ(t_missing, 5u);
  EXPECT_EQ(t_start, t_text.size());
}

TEST_F(ChunkTextTest, CountsTheValueOfAChunk) {
  KyEvalContext t_value;
  // Starts at 99 so that a zero afterwards shows that the call wrote it.
  uint32_t t_count = 99;
  // The number of lines of empty is 0, not 1.
  ASSERT_TRUE(KyChunkCountValue(t_value, kLine, t_count));
  EXPECT_EQ(t_count, 0u);
  t_value.setnumber(12.5);
  ASSERT_TRUE(KyChunkCountValue(t_value, kChar, t_count));
  // A number is counted by its text: "12.5" has four characters.
  EXPECT_EQ(t_count, 4u);
  ASSERT_TRUE(t_value.copycstring("a;b;c"));
  t_value.setitemdelimiterchar(';');
  ASSERT_TRUE(KyChunkCountValue(t_value, kItem, t_count));
  EXPECT_EQ(t_count, 3u);
  // A type that is no text unit counts as zero and still succeeds.
  ASSERT_TRUE(KyChunkCountValue(t_value, kKyChunkTypeElement, t_count));
  EXPECT_EQ(t_count, 0u);
}

// ---------------------------------------------------------------------------
// Extents

struct ExtentsCase {
  uint16_t form;
  double start;
  double end;
  int32_t total;
  int32_t first;
  int32_t count;
};

// Results count from zero. The middle is half the total rounded down, so 2 for both 4 and 5 items.
// 2.5 rounds up to item 3 and gives first 2, while 2.4 gives first 1. Item 10 of 5 keeps first 9,
// since an extent past the end is not cut off at this stage. A range of 2 to -1 over 3 items ends
// at item 3: first 1, count 2.
TEST_F(ChunkTextTest, ExtentsOfFormsAndNumbers) {
  const ExtentsCase t_cases[] = {
      {kKyChunkFormFirst, 0, 0, 5, 0, 1},
      {kKyChunkFormTenth, 0, 0, 5, 9, 1},
      {kKyChunkFormLast, 0, 0, 5, 4, 1},
      {kKyChunkFormMiddle, 0, 0, 5, 2, 1},
      {kKyChunkFormMiddle, 0, 0, 4, 2, 1},
      {kNumber, 3, 0, 5, 2, 1},
      {kNumber, -1, 0, 5, 4, 1},
      {kNumber, 2.5, 0, 5, 2, 1},
      {kNumber, 2.4, 0, 5, 1, 1},
      // 0 and far negatives leave an empty range at the start.
      {kNumber, 0, 0, 5, 0, 0},
      {kNumber, -9, 0, 3, 0, 0},
      {kRange, 2, 4, 5, 1, 3},
      {kRange, 2, -1, 3, 1, 2},
      {kRange, -2, -1, 5, 3, 2},
      {kRange, 4, 2, 5, 3, 0},
      {kRange, 0, 2, 5, 0, 2},
      {kRange, -10, 2, 5, 0, 2},
  };
  for (const ExtentsCase &t_case : t_cases) {
    // A text of exactly total items.
    std::string t_text;
    for (int32_t i = 0; i < t_case.total; i++) t_text += i == 0 ? "x" : ",x";
    KyChunkUnitTotal t_total(kItem, t_text.data(), static_cast<uint32_t>(t_text.size()), {'\n', ','});
    KyChunkExtents t_extents;
    ASSERT_TRUE(KyChunkExtentsForNumbers(t_case.form, t_case.start, t_case.end, t_total, t_extents));
    // Normalizing is a step of its own; the expected values for indexes before the first unit,
    // such as 0 to 2 becoming first 0 and count 2, are those found after it.
    KyChunkExtentsNormalize(t_extents);
    EXPECT_EQ(t_extents.first, t_case.first) << "form " << t_case.form << " " << t_case.start;
    EXPECT_EQ(t_extents.count, t_case.count) << "form " << t_case.form << " " << t_case.start;
  }
}

TEST_F(ChunkTextTest, AnyPicksAUnitInsideTheRange) {
  // The pick is random, so the fifty draws check only that it stays within the three items.
  KyRandomSeed();
  for (int i = 0; i < 50; i++) {
    KyChunkUnitTotal t_total(kItem, "a,b,c", 5, {'\n', ','});
    KyChunkExtents t_extents;
    ASSERT_TRUE(KyChunkExtentsForNumbers(kKyChunkFormAny, 0, 0, t_total, t_extents));
    EXPECT_GE(t_extents.first, 0);
    EXPECT_LT(t_extents.first, 3);
    EXPECT_EQ(t_extents.count, 1);
  }
}

TEST_F(ChunkTextTest, HugeNumbersDoNotOverflow) {
  // The extents are 32-bit integers, which cannot hold these values. A huge index has to act as
  // one past the end, and a huge negative one as one before the start.
  EXPECT_EQ(Get("a,b", {At(kItem, 1e300)}), "");
  EXPECT_EQ(Get("a,b", {At(kItem, -1e300)}), "");
  EXPECT_EQ(Get("a,b", {Span(kItem, -1e300, 1e300)}), "a,b");
  // 4e9 is above the signed 32-bit limit of 2147483647, so it has to be held back rather than wrap
  // to a negative end.
  EXPECT_EQ(Get("abc", {Span(kChar, 2, 4e9)}), "bc");
}

// ---------------------------------------------------------------------------
// Reading

struct GetCase {
  const char *text;
  std::vector<Level> levels;
  const char *expected;
};

TEST_F(ChunkTextTest, ReadsChunksOfText) {
  const GetCase t_cases[] = {
      {"a\nb\nc", {At(kLine, 2)}, "b"},
      {"a\nb\nc", {At(kLine, -1)}, "c"},
      {"a\nb\nc", {Ordinal(kLine, kKyChunkFormLast)}, "c"},
      {"a\nb\nc", {Ordinal(kLine, kKyChunkFormMiddle)}, "b"},
      {"a\nb\nc", {At(kLine, 4)}, ""},
      {"a\n", {At(kLine, 2)}, ""},
      {"a\n\nb", {At(kLine, 2)}, ""},
      {"a\n\nb", {At(kLine, 3)}, "b"},
      {"a\nb\nc\nd", {Span(kLine, 2, 3)}, "b\nc"},
      {"a\nb\nc\nd", {Span(kLine, 2, -1)}, "b\nc\nd"},
      {"a\nb\nc\nd\n", {Span(kLine, -2, -1)}, "c\nd"},
      {"a\nb\nc\nd\n", {Span(kLine, 3, 9)}, "c\nd\n"},
      {"a,b,c", {At(kItem, -1)}, "c"},
      {"a,b,c", {Span(kItem, 2, -1)}, "b,c"},
      {"a,,c", {At(kItem, 2)}, ""},
      {"a,b,", {At(kItem, 3)}, ""},
      {"a,b\nc,d", {At(kItem, 2), At(kLine, 2)}, "d"},
      {"a,b\nc,d", {At(kItem, 3), At(kLine, 1)}, ""},
      // Items are counted inside their line only.
      {"a,b\nc,d", {Ordinal(kItem, kKyChunkFormLast), At(kLine, 1)}, "b"},
      {"  one  two three ", {At(kWord, 2)}, "two"},
      {"  one  two three ", {At(kWord, -1)}, "three"},
      {"  one  two three ", {Span(kWord, 2, 3)}, "two three"},
      {"  one  two three ", {Span(kWord, 2, 9)}, "two three"},
      {"say \"hello world\" now", {At(kWord, 2)}, "\"hello world\""},
      {"say \"hello world\" now", {At(kWord, 3)}, "now"},
      {"a \"b c\nd e", {At(kWord, 2)}, "\"b c"},
      {"a \"b c\nd e", {At(kWord, 3)}, "d"},
      {"a b\nc d", {At(kWord, 2), At(kLine, 2)}, "d"},
      {"put x+1 into y", {At(kToken, 3)}, "+"},
      {"put x+1 into y", {Span(kToken, 2, 4)}, "x+1"},
      {"a \"q r\" b", {At(kToken, 2)}, "\"q r\""},
      {"a\nb", {At(kToken, 2)}, "b"},
      {"a b", {At(kToken, 5)}, ""},
      {"abcdef", {Span(kChar, 2, 4)}, "bcd"},
      {"abcdef", {At(kChar, -1)}, "f"},
      {"abcdef", {At(kChar, 10)}, ""},
      {"ab cd", {At(kChar, 2), At(kWord, 2)}, "d"},
      {"x,hello\ny", {Span(kChar, 2, 3), At(kItem, 2), At(kLine, 1)}, "el"},
  };
  for (const GetCase &t_case : t_cases) EXPECT_EQ(Get(t_case.text, t_case.levels), t_case.expected) << t_case.text;
  // Nothing clears the list inside the loop, so one check covers the whole table: units that do
  // not exist read as empty without an error.
  EXPECT_EQ(ErrorCodes(Kyexecerrors), (std::vector<int>{}));
}

TEST_F(ChunkTextTest, EmptyRangesSitWhereTheUnitWouldBe) {
  // item 0 and item -9 mark an empty range at the start.
  EXPECT_EQ(Range("a,b,c", {At(kItem, 0)}), "0-0");
  EXPECT_EQ(Range("a,b,c", {At(kItem, -9)}), "0-0");
  // Past the end: empty at the end, nothing inserted without pad.
  EXPECT_EQ(Range("a\nb", {At(kLine, 5)}), "3-3");
  EXPECT_EQ(Range("a\nb\n", {At(kLine, 3)}), "4-4");
  // A range that ends before it starts is empty at the start of its first line, here offset 2.
  EXPECT_EQ(Range("a\nb", {Span(kLine, 2, 1)}), "2-2");
  EXPECT_EQ(Range("one two", {At(kWord, 0)}), "0-0");
}

TEST_F(ChunkTextTest, DelimitersComeFromTheContext) {
  Delimiters t_delimiters;
  t_delimiters.line = '|';
  t_delimiters.item = ';';
  // With other delimiters set, the comma and the line feed are ordinary characters.
  EXPECT_EQ(Get("a;b|c;d,e", {At(kItem, 2), At(kLine, 2)}, t_delimiters), "d,e");
  EXPECT_EQ(Get("a\nb|c", {At(kLine, 1)}, t_delimiters), "a\nb");
  // The padding uses the context's delimiter too, not a fixed comma.
  EXPECT_EQ(Put("a", {At(kItem, 3)}, "X", t_delimiters), "a;;X");
  EXPECT_EQ(Put("a", {At(kLine, 3)}, "X", t_delimiters), "a||X");
}

TEST_F(ChunkTextTest, NumbersAreGivenTheirText) {
  KyEvalContext t_context;
  t_context.setnumber(1234.5);
  Levels t_levels({Span(kChar, 2, 3)});
  // The context holds a number, so it has to become the text "1234.5" before characters 2 to 3 can
  // be taken from it.
  ASSERT_TRUE(KyChunkGetText(t_context, t_levels.get(), 1, 1));
  KyStringSlice t_value = t_context.getstring();
  EXPECT_EQ(std::string(t_value.chars, t_value.length), "23");
}

// ---------------------------------------------------------------------------
// Padding (put)

struct PutCase {
  const char *text;
  std::vector<Level> levels;
  const char *value;
  const char *expected;
};

TEST_F(ChunkTextTest, PutFillsMissingDelimiters) {
  const PutCase t_cases[] = {
      // line 2 of (a & lf) exists and is empty: nothing is added.
      {"a\n", {At(kLine, 2)}, "X", "a\nX"},
      {"a\n", {At(kLine, 3)}, "X", "a\n\nX"},
      {"a\nb", {At(kLine, 5)}, "X", "a\nb\n\n\nX"},
      {"", {At(kLine, 3)}, "X", "\n\nX"},
      {"a,b", {At(kItem, 5)}, "X", "a,b,,,X"},
      {"a,b", {At(kItem, 2)}, "X", "a,X"},
      {"a,b", {At(kItem, -1)}, "X", "a,X"},
      {"a,b\nc", {At(kItem, 3), At(kLine, 1)}, "X", "a,b,X\nc"},
      {"a", {At(kItem, 2), At(kLine, 3)}, "X", "a\n\n,X"},
      // Characters are never padded.
      {"ab", {At(kChar, 5)}, "X", "abX"},
      {"ab", {At(kChar, 2), At(kLine, 2)}, "X", "ab\nX"},
      {"one two", {At(kWord, 4)}, "X", "one twoX"},
  };
  for (const PutCase &t_case : t_cases)
    EXPECT_EQ(Put(t_case.text, t_case.levels, t_case.value), t_case.expected) << t_case.text;
}

// ---------------------------------------------------------------------------
// Deletion

struct DeleteCase {
  const char *text;
  std::vector<Level> levels;
  const char *expected;
};

// Only the innermost level widens, and only within the level around it. Deleting the sole item of
// the last line of "x\na" leaves "x\n", as the line feed belongs to the outer level. A word takes
// white space instead of a delimiter, so the only word of "  a  " leaves nothing.
TEST_F(ChunkTextTest, DeleteWidensOverADelimiter) {
  const DeleteCase t_cases[] = {
      // The last line takes the line feed before it.
      {"a\nb", {At(kLine, 2)}, "a"},
      {"a\nb", {At(kLine, 1)}, "b"},
      {"a\nb\nc", {At(kLine, 2)}, "a\nc"},
      {"a\nb\n", {At(kLine, 2)}, "a\n"},
      {"a", {At(kLine, 1)}, ""},
      // Nothing there: nothing deleted, and no delimiters added.
      {"a\nb", {At(kLine, 5)}, "a\nb"},
      {"a\nb\nc", {Span(kLine, 3, 1)}, "a\nb\nc"},
      {"a,b,c", {At(kItem, 2)}, "a,c"},
      {"a,b,c", {At(kItem, 3)}, "a,b"},
      {"a,b,c", {At(kItem, 1)}, "b,c"},
      {"a,b,c", {At(kItem, 0)}, "a,b,c"},
      {"a", {At(kItem, 1)}, ""},
      // An item's delimiters are those inside its line.
      {"a,b\nc", {At(kItem, 2), At(kLine, 1)}, "a\nc"},
      {"x\na,b", {At(kItem, 1), At(kLine, 2)}, "x\nb"},
      {"x\na", {At(kItem, 1), At(kLine, 2)}, "x\n"},
      {"a b c", {At(kWord, 2)}, "a c"},
      {"a b c", {At(kWord, 3)}, "a b"},
      {"a b c", {At(kWord, 1)}, "b c"},
      {"  a  ", {At(kWord, 1)}, ""},
      {"a b\nc", {At(kWord, 2), At(kLine, 1)}, "a\nc"},
      // An inner level keeps the outer one from widening.
      {"ab\ncd", {At(kChar, 2), At(kLine, 1)}, "a\ncd"},
      {"ab cd", {At(kChar, 1), At(kWord, 2)}, "ab d"},
      {"a b c\nd", {At(kToken, 2), At(kLine, 1)}, "a  c\nd"},
      {"a b c", {At(kToken, 1), At(kWord, 2)}, "a  c"},
  };
  for (const DeleteCase &t_case : t_cases)
    EXPECT_EQ(DeleteWhole(t_case.text, t_case.levels, Delimiters()), t_case.expected) << t_case.text;
}

TEST_F(ChunkTextTest, DeleteInsideAMissingLinePadsTheLines) {
  // Pad still applies to an outer level that does not widen.
  EXPECT_EQ(DeleteWhole("a", {At(kItem, 1), At(kLine, 3)}, Delimiters()), "a\n\n");
}

// ---------------------------------------------------------------------------
// Failures

TEST_F(ChunkTextTest, AFormWithoutExtentsIsError810) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(Range("a\nb", {Ordinal(kLine, kKyChunkFormNext)}), "fail");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "KyChunk: ERROR bad extents\n");
  // Errors are listed from the cause outwards: the bad extents, then the level they belong to.
  EXPECT_EQ(ErrorCodes(Kyexecerrors), (std::vector<int>{kKyErrorChunkTextBadExtents, kKyErrorChunkTextLine}));
  Kyexecerrors->clear();
  testing::internal::CaptureStderr();
  // Reading through gettext adds a third error on top, which marking alone does not.
  EXPECT_EQ(Get("a b", {Ordinal(kWord, kKyChunkFormById)}), "fail");
  // The capture still has to be ended here, though its text is not compared.
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ErrorCodes(Kyexecerrors),
            (std::vector<int>{kKyErrorChunkTextBadExtents, kKyErrorChunkTextWord, kKyErrorChunkTextRead}));
}

TEST_F(ChunkTextTest, LevelNumbersMustBeNumbers) {
  struct ErrorCase {
    uint16_t type;
    uint16_t form;
    // Rows hold functions and not objects because each Levels takes ownership of what it is given
    // and frees it.
    KyExpression *(*start)();
    KyExpression *(*end)();
    std::vector<int> codes;
  };
  auto t_text = []() -> KyExpression * { return new TextExpression("abc"); };
  auto t_fail = []() -> KyExpression * { return new FailingExpression(); };
  // Null leaves the valid number 1 in place, so only the other bound can fail.
  auto t_none = []() -> KyExpression * { return nullptr; };
  const ErrorCase t_cases[] = {
      {kItem, kNumber, t_text, t_none, {kKyErrorNotANumber, kKyErrorChunkTextNotNumber, kKyErrorChunkTextItem}},
      {kLine, kNumber, t_fail, t_none, {kKyErrorChunkTextNotNumber, kKyErrorChunkTextLine}},
      {kWord, kRange, t_text, t_none, {kKyErrorNotANumber, kKyErrorChunkTextRangeStart, kKyErrorChunkTextWord}},
      {kToken, kRange, t_none, t_text, {kKyErrorNotANumber, kKyErrorChunkTextRangeEnd, kKyErrorChunkTextToken}},
      {kChar, kRange, t_none, t_fail, {kKyErrorChunkTextRangeEnd, kKyErrorChunkTextCharacter}},
  };
  for (const ErrorCase &t_case : t_cases) {
    // Each row compares the whole list, so the errors of the row before have to go first.
    Kyexecerrors->clear();
    KyEvalContext t_context;
    Load(t_context, "a,b c", Delimiters());
    // The text expression evaluates but is no number, which adds kKyErrorNotANumber in front; the
    // failing one adds nothing there, so its rows start with the chunk's own code.
    Levels t_levels({Level{t_case.type, t_case.form, 1, 1}});
    t_levels.setexpressions(t_case.type, t_case.start(), t_case.end());
    uint32_t t_start, t_end;
    EXPECT_FALSE(KyChunkMarkText(t_context, t_levels.get(), false, false, true, 3, 7, t_start, t_end));
    EXPECT_EQ(ErrorCodes(Kyexecerrors), t_case.codes) << t_case.type;
  }
  // Errors carry the chunk's position.
  KyStringSlice t_all = Kyexecerrors->gettext();
  // The list still holds the last row's errors, and the 3 and 7 passed to the marking call must
  // show up in them.
  EXPECT_NE(std::string(t_all.chars, t_all.length).find("64,3,7"), std::string::npos);
}

TEST_F(ChunkTextTest, CharactersSwitchOffLeavesTheCharacterLevel) {
  KyEvalContext t_context;
  Load(t_context, "ab\ncd", Delimiters());
  Levels t_levels({At(kChar, 2), At(kLine, 2)});
  uint32_t t_start, t_end;
  ASSERT_TRUE(KyChunkMarkText(t_context, t_levels.get(), false, false, false, 1, 1, t_start, t_end));
  EXPECT_EQ(t_start, 3u);
  EXPECT_EQ(t_end, 5u);
}

}  // namespace
