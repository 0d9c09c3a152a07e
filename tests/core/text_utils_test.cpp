/*
 * Checks the text helpers: flags from words, case copies, searching, chunk numbers, name matching,
 * splitting, sorting, Base64 and URL coding, and comparison across narrow and wide text. The
 * coders and KyChunkOffset take their input from a KyEvalContext and leave their result in the
 * same one, so Code and ChunkOffset load a fresh context, run the call and read it back. Tests
 * that create names use a fixture, since the name table has to be open for as long as the names
 * live.
 */
#include "core/text_utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "support/test_text.h"

namespace {

KyStringSlice Slice(const std::string &p_text) {
  return KyStringSliceMake(p_text.data(), static_cast<uint32_t>(p_text.size()));
}

// Runs one of the coders on a copy of the text and answers the result.
std::string Code(bool (*p_coder)(KyEvalContext &), const std::string &p_text) {
  KyEvalContext t_context;
  EXPECT_TRUE(t_context.copychars(p_text.data(), static_cast<uint32_t>(p_text.size())));
  EXPECT_TRUE(p_coder(t_context));
  EXPECT_EQ(t_context.getformat(), kKyValueFormatString);
  return Text(t_context);
}

TEST(TextUtilsBoolean, AcceptsOnlyTrueAndFalseInAnyCase) {
  struct Case {
    const char *text;
    bool ok;
    bool value;
  } const kCases[] = {{"true", true, true},  {"TRUE", true, true},   {"False", true, false}, {"yes", false, false},
                      {"tru", false, false}, {"truex", false, false}, {"", false, false},     {"true ", false, false}};
  for (const Case &t_case : kCases) {
    // Starts as the opposite of the expected value, so a call that answers true without setting it
    // is caught. For refused words only the return value is checked.
    bool t_value = !t_case.value;
    EXPECT_EQ(KyStringToBoolean(KyStringSliceFromCString(t_case.text), t_value), t_case.ok) << t_case.text;
    if (t_case.ok) {
      EXPECT_EQ(t_value, t_case.value) << t_case.text;
    }
  }
}

TEST(TextUtilsBoolean, SetFlagReportsWhetherTheWordChanged) {
  uint32_t t_flags = 0x10;
  bool t_changed = true;
  EXPECT_TRUE(KyStringSetFlag(KyStringSliceFromCString("true"), t_flags, 0x10, t_changed));
  EXPECT_FALSE(t_changed);
  EXPECT_EQ(t_flags, 0x10u);
  EXPECT_TRUE(KyStringSetFlag(KyStringSliceFromCString("TRUE"), t_flags, 0x3, t_changed));
  EXPECT_TRUE(t_changed);
  EXPECT_EQ(t_flags, 0x13u);
  // False clears the masked bits and leaves the others: 0x13 without 0x11 is 0x2.
  EXPECT_TRUE(KyStringSetFlag(KyStringSliceFromCString("false"), t_flags, 0x11, t_changed));
  EXPECT_TRUE(t_changed);
  EXPECT_EQ(t_flags, 0x2u);
  t_changed = false;
  EXPECT_FALSE(KyStringSetFlag(KyStringSliceFromCString("on"), t_flags, 0xFF, t_changed));
  EXPECT_EQ(t_flags, 0x2u);

  EXPECT_STREQ(KyDirectionName(true), "down");
  EXPECT_STREQ(KyDirectionName(false), "up");
}

TEST(TextUtilsCase, CopiesLowerAndUpperThroughTheNativeTable) {
  const std::string t_text = "Ab\xC9\xE9z1";  // É é in Windows-1252
  // The copy functions get no capacity, so the destination must already be as long as the slice.
  std::string t_lower(t_text.size(), '?');
  std::string t_upper(t_text.size(), '?');
  KyStringLowerCopy(&t_lower[0], Slice(t_text));
  KyStringUpperCopy(&t_upper[0], Slice(t_text));
  EXPECT_EQ(t_lower, "ab\xE9\xE9z1");
  EXPECT_EQ(t_upper, "AB\xC9\xC9Z1");
  EXPECT_EQ(KyCharUpper('q'), 'Q');
  EXPECT_EQ(KyCharUpper('%'), '%');
}

TEST(TextUtilsFind, FindsTheFirstOffset) {
  struct Case {
    const char *needle;
    const char *haystack;
    bool case_sensitive;
    bool found;
    uint32_t offset;
  } const kCases[] = {
      {"b", "abc", false, true, 1},     {"B", "abc", false, true, 1},   {"B", "abc", true, false, 0},
      {"bc", "abcbc", true, true, 1},   {"abc", "ab", false, false, 0}, {"", "abc", false, false, 0},
      {"a", "", false, false, 0},       {"c", "abc", true, true, 2},    {"\xC9t\xC9", "l'\xE9t\xE9", false, true, 2},
      {"xa", "aXA", false, true, 1},
  };
  for (const Case &t_case : kCases) {
    // A miss sets the offset to 0, which is why it starts at 99. Since offsets count from 0,
    // callers must go by the return value and not by the offset.
    uint32_t t_offset = 99;
    EXPECT_EQ(KyStringFind(KyStringSliceFromCString(t_case.needle), KyStringSliceFromCString(t_case.haystack),
                           t_offset, t_case.case_sensitive),
              t_case.found)
        << t_case.needle << " in " << t_case.haystack;
    EXPECT_EQ(t_offset, t_case.offset) << t_case.needle << " in " << t_case.haystack;
  }
}

TEST(TextUtilsFind, NeverReadsPastTheHaystack) {
  // The haystack slice stops before "c"; the bytes after it must not count.
  const char t_bytes[] = "abcabc";
  uint32_t t_offset;
  // "bc" starts inside the two-byte slice and ends one byte beyond it: a search that checks only
  // the start would report offset 1.
  EXPECT_FALSE(KyStringFind(KyStringSliceFromCString("bc"), KyStringSliceMake(t_bytes, 2), t_offset, true));
  EXPECT_TRUE(KyStringFind(KyStringSliceFromCString("ca"), KyStringSliceMake(t_bytes, 4), t_offset, true));
  EXPECT_EQ(t_offset, 2u);
}

// The chunk number KyChunkOffset gives for the needle in the haystack.
uint32_t ChunkOffset(const std::string &p_needle, const std::string &p_haystack, bool p_whole, uint32_t p_type,
                     bool p_case_sensitive = false, char p_item = ',', char p_line = '\n') {
  // The context carries the needle in, along with the case setting and the delimiters, and brings
  // the chunk number out. That number replaces the needle, so each search needs it loaded again.
  KyEvalContext t_context;
  t_context.setcasesensitive(p_case_sensitive);
  t_context.setitemdelimiterchar(p_item);
  t_context.setlinedelimiterchar(p_line);
  EXPECT_TRUE(t_context.copychars(p_needle.data(), static_cast<uint32_t>(p_needle.size())));
  uint32_t t_offset = 12345;
  KyChunkOffset(t_context, Slice(p_haystack), p_whole, p_type, t_offset);
  EXPECT_EQ(t_context.getformat(), kKyValueFormatNumber);
  EXPECT_EQ(t_context.getnumber(), static_cast<double>(t_offset));
  return t_offset;
}

constexpr uint32_t kLine = 60;
constexpr uint32_t kItem = 61;
constexpr uint32_t kWord = 62;

TEST(TextUtilsChunkOffset, CountsWords) {
  // Chunk numbers count from 1, which leaves 0 to mean that nothing was found.
  EXPECT_EQ(ChunkOffset("c", "a b c", false, kWord), 3u);
  EXPECT_EQ(ChunkOffset("C", "a b c", false, kWord), 3u);
  EXPECT_EQ(ChunkOffset("C", "a b c", false, kWord, true), 0u);
  // Blanks, tabs and line feeds part words, and leading ones open no empty word: "one" is word 1
  // despite the two blanks before it.
  EXPECT_EQ(ChunkOffset("o", "  one\ttwo\n three ", false, kWord), 1u);
  EXPECT_EQ(ChunkOffset("o", "  one\ttwo\n three ", true, kWord), 0u);
  EXPECT_EQ(ChunkOffset("two", "  one\ttwo\n three ", true, kWord), 2u);
  EXPECT_EQ(ChunkOffset("", "a b", false, kWord), 0u);
  EXPECT_EQ(ChunkOffset("a", "", false, kWord), 0u);
}

TEST(TextUtilsChunkOffset, AQuotedWordHoldsItsBlanksAndQuotes) {
  // The blank inside the quotes parts nothing, so the words are x, "a b" and c, and c is the third
  // and not the fourth.
  EXPECT_EQ(ChunkOffset("c", "x \"a b\" c", false, kWord), 3u);
  EXPECT_EQ(ChunkOffset("\"a b\"", "x \"a b\" c", true, kWord), 2u);
  EXPECT_EQ(ChunkOffset("a b", "x \"a b\" c", true, kWord), 0u);
  // An unclosed quote runs to the line feed, not through it.
  EXPECT_EQ(ChunkOffset("c", "\"a b\nc", false, kWord), 2u);
  EXPECT_EQ(ChunkOffset("\"a b", "\"a b\nc", true, kWord), 1u);
  // A quote alone at the end is a word of its own.
  EXPECT_EQ(ChunkOffset("\"", "a \"", true, kWord), 2u);
}

TEST(TextUtilsChunkOffset, CountsItemsAndLines) {
  // The first "b" has "a" before it, so it does not fill its item and the search goes on to item
  // 2. Without p_whole, the next line stops at item 1.
  EXPECT_EQ(ChunkOffset("b", "ab,b", true, kItem), 2u);
  EXPECT_EQ(ChunkOffset("b", "ab,b", false, kItem), 1u);
  EXPECT_EQ(ChunkOffset("b", "a,bb,b,c", true, kItem), 3u);
  EXPECT_EQ(ChunkOffset("b", "a,bc,cb", true, kItem), 0u);
  EXPECT_EQ(ChunkOffset("c", "a,b,c", false, kItem), 3u);
  EXPECT_EQ(ChunkOffset("b", "a;b", false, kItem, false, ';'), 2u);
  EXPECT_EQ(ChunkOffset("B", "a\nb", true, kLine), 2u);
  EXPECT_EQ(ChunkOffset("B", "a\nb", true, kLine, true), 0u);
  // With the line delimiter set to "|" the comma parts nothing: the lines are "a" and "x,b".
  EXPECT_EQ(ChunkOffset("b", "a|x,b", false, kLine, false, ',', '|'), 2u);
  // Any chunk type but line and word counts items.
  EXPECT_EQ(ChunkOffset("b", "a,b", false, 64), 2u);
}

TEST(TextUtilsChunkOffset, WholeMatchesThatNeverFillAChunkEnd) {
  // A needle that begins with the delimiter is found again at the delimiter
  // the search goes on from; the search must still move on and end.
  EXPECT_EQ(ChunkOffset(",b", "a,b", true, kItem), 0u);
  // The matches at 1, 3 and 6 have "a", "b" and "b" before them, so none is bounded by a delimiter
  // on the left.
  EXPECT_EQ(ChunkOffset(",b", "a,b,bb,b", true, kItem), 0u);
  // A match only has to be bounded by delimiters or the ends of the text.
  EXPECT_EQ(ChunkOffset(",", ",,,", true, kItem), 1u);
  // The match at 0 is followed by "b" and fails; the one at 2 follows a comma and reaches the end
  // of the text, so it counts, as item 2.
  EXPECT_EQ(ChunkOffset("b,", "b,b,", true, kItem), 2u);
  EXPECT_EQ(ChunkOffset("", ",a", true, kItem), 0u);
}

TEST(TextUtilsChunkOffset, ANumberNeedleIsFoundByItsText) {
  KyEvalContext t_context;
  t_context.setnumber(2);
  uint32_t t_offset;
  KyChunkOffset(t_context, KyStringSliceFromCString("1,2,3"), true, kItem, t_offset);
  EXPECT_EQ(t_offset, 2u);
}

// Opens the name table before each test and closes it after. Name records each name it creates,
// and TearDown releases them while the table still exists, so a test must not release one itself.
class TextUtilsNames : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(KyNameTableInitialize()); }
  void TearDown() override {
    for (KyName *t_name : m_names) KyNameRelease(t_name);
    KyNameTableFinalize();
  }
  KyName *Name(const char *p_text) {
    KyName *t_name;
    EXPECT_TRUE(KyNameCreateWithCString(p_text, t_name));
    m_names.push_back(t_name);
    return t_name;
  }
  std::vector<KyName *> m_names;
};

TEST_F(TextUtilsNames, MatchesANameWithOrWithoutItsTypeWord) {
  KyName *t_ok = Name("ok");
  constexpr uint32_t kButton = 49;
  // The text is either the bare name or a type word followed by the name in quotes; a quoted name
  // alone fails. The text's first word need only begin with the type word, so "buttonx" passes and
  // "bu" does not. The closing quote must come right after the name, and what follows it is
  // ignored.
  struct Case {
    const char *text;
    uint32_t type;
    bool matches;
  } const kCases[] = {
      {"button \"OK\"", kButton, true},  {"OK", kButton, true},           {"\"OK\"", kButton, false},
      {"field \"OK\"", kButton, false},  {"field \"OK\"", 58, true},        {"BUTTON   \"ok\" tail", kButton, true},
      {"buttonx \"OK\"", kButton, true}, {"button \"OK", kButton, false},   {"button \"OKAY\"", kButton, false},
      {"bu \"OK\"", kButton, false},     {"button \"OK\"", 0, false},       {"", kButton, false},
      {"button \"", kButton, false},     {"button \"O\"", kButton, false},
  };
  for (const Case &t_case : kCases)
    EXPECT_EQ(KyStringMatchesName(KyStringSliceFromCString(t_case.text), t_case.type, t_ok), t_case.matches)
        << t_case.text;
  EXPECT_FALSE(KyStringMatchesName(KyStringSliceFromCString("ok"), kButton, nullptr));
  EXPECT_FALSE(KyStringMatchesName(KyStringSliceFromCString(""), kButton, Name("")));
}

TEST(TextUtilsSplit, SplitsAtTheFirstByte) {
  KyStringSlice t_head, t_tail;
  EXPECT_TRUE(KyStringSliceSplitAt(KyStringSliceFromCString("key=a=b"), '=', t_head, t_tail));
  EXPECT_EQ(std::string(t_head.chars, t_head.length), "key");
  EXPECT_EQ(std::string(t_tail.chars, t_tail.length), "a=b");
  // A missing separator is no failure: the whole text becomes the head and the tail is empty. "x="
  // below gives an empty tail as well, so the tail's length does not tell whether a separator was
  // there.
  EXPECT_TRUE(KyStringSliceSplitAt(KyStringSliceFromCString("plain"), '=', t_head, t_tail));
  EXPECT_EQ(std::string(t_head.chars, t_head.length), "plain");
  EXPECT_EQ(t_tail.length, 0u);
  EXPECT_TRUE(KyStringSliceSplitAt(KyStringSliceFromCString("x="), '=', t_head, t_tail));
  EXPECT_EQ(t_head.length, 1u);
  EXPECT_EQ(t_tail.length, 0u);
}

// t_lines starts as null because KyTextSplitLines frees the array it is handed. The lines are
// copied to strings before the array is released.
std::vector<std::string> Lines(const std::string &p_text, bool p_wide) {
  KyTextLine *t_lines = nullptr;
  uint32_t t_count = 99;
  EXPECT_TRUE(KyTextSplitLines(Slice(p_text), t_lines, t_count, p_wide));
  std::vector<std::string> t_result;
  for (uint32_t i = 0; i < t_count; i++) t_result.emplace_back(t_lines[i].start, t_lines[i].length);
  KyMemoryFree(t_lines);
  return t_result;
}

TEST(TextUtilsSplit, SplitsLinesWithoutATrailingEmptyLine) {
  using V = std::vector<std::string>;
  // A line feed ends a line and does not begin another, so the last one adds nothing, while two in
  // a row hold an empty line between them.
  EXPECT_EQ(Lines("a\nb\n", false), (V{"a", "b"}));
  EXPECT_EQ(Lines("a\n\nb", false), (V{"a", "", "b"}));
  EXPECT_EQ(Lines("\n", false), (V{""}));
  EXPECT_EQ(Lines("\n\n", false), (V{"", ""}));
  EXPECT_EQ(Lines("abc", false), (V{"abc"}));
  EXPECT_EQ(Lines("", false), V{});
}

TEST(TextUtilsSplit, SplitsWideTextAtWideLineFeeds) {
  // 0x0A00 holds a 0x0A byte without being a line feed, which only a search by whole units gets
  // right. The second line is that unit and "b", 4 bytes, as lengths count bytes even for wide
  // text.
  const uint16_t t_units[] = {'a', 10, 0x0A00, 'b', 10};
  std::string t_text(reinterpret_cast<const char *>(t_units), sizeof(t_units));
  std::vector<std::string> t_lines = Lines(t_text, true);
  ASSERT_EQ(t_lines.size(), 2u);
  EXPECT_EQ(t_lines[0].size(), 2u);
  EXPECT_EQ(t_lines[1].size(), 4u);  // the unit 0x0A00 is no line feed
  // An odd byte at the end is not half a unit of text.
  EXPECT_EQ(Lines(t_text + "x", true).size(), 2u);
  EXPECT_EQ(Lines("x", true).size(), 0u);

  // A previous array is freed and replaced.
  KyTextLine *t_array = nullptr;
  uint32_t t_count;
  ASSERT_TRUE(KyTextSplitLines(KyStringSliceFromCString("a\nb"), t_array, t_count, false));
  ASSERT_TRUE(KyTextSplitLines(KyStringSliceFromCString(""), t_array, t_count, false));
  EXPECT_EQ(t_array, nullptr);
  EXPECT_EQ(t_count, 0u);
}

// Takes the records by value, so a test can sort the same list again from its first order. The
// spare field carries a tag through the sort, and the returned tags show where each record went.
std::vector<int> SortedPayloads(std::vector<KySortRecord> p_records, uint32_t p_direction, uint32_t p_type) {
  EXPECT_TRUE(KySortRecords(p_records.data(), static_cast<uint32_t>(p_records.size()), p_direction, p_type));
  std::vector<int> t_order;
  for (const KySortRecord &t_record : p_records) t_order.push_back(static_cast<int>(t_record.spare));
  return t_order;
}

KySortRecord Record(const char *p_key, double p_number, int p_tag) {
  return KySortRecord{p_key, p_number, nullptr, static_cast<uintptr_t>(p_tag)};
}

TEST(TextUtilsSort, EqualKeysKeepTheirOrderInBothDirections) {
  // a, b and c carry 1, 2 and 3, so text and number sorts share one expected order. Descending
  // gives the b records as 0, 2, 5 and not 5, 2, 0: it is not the ascending result read backwards.
  std::vector<KySortRecord> t_records = {Record("b", 2, 0), Record("a", 1, 1), Record("b", 2, 2),
                                         Record("a", 1, 3), Record("c", 3, 4), Record("b", 2, 5),
                                         Record("a", 1, 6)};
  using V = std::vector<int>;
  EXPECT_EQ(SortedPayloads(t_records, kKySortAscending, kKySortTypeText), (V{1, 3, 6, 0, 2, 5, 4}));
  EXPECT_EQ(SortedPayloads(t_records, kKySortDescending, kKySortTypeText), (V{4, 0, 2, 5, 1, 3, 6}));
  EXPECT_EQ(SortedPayloads(t_records, kKySortAscending, kKySortTypeNumeric), (V{1, 3, 6, 0, 2, 5, 4}));
  EXPECT_EQ(SortedPayloads(t_records, kKySortDescending, kKySortTypeDateTime), (V{4, 0, 2, 5, 1, 3, 6}));
}

TEST(TextUtilsSort, ComparesByTypeOfSort) {
  using V = std::vector<int>;
  // Text: unsigned bytes, so 0xE9 sorts after "z"; a prefix first.
  std::vector<KySortRecord> t_text = {Record("\xE9", 0, 0), Record("z", 0, 1), Record("ab", 0, 2),
                                      Record("a", 0, 3), Record(nullptr, 0, 4)};
  EXPECT_EQ(SortedPayloads(t_text, kKySortAscending, kKySortTypeText), (V{4, 3, 2, 1, 0}));
  // Numbers compare as numbers, not as text.
  std::vector<KySortRecord> t_numbers = {Record("10", 10, 0), Record("9", 9, 1), Record("-1", -1, 2)};
  EXPECT_EQ(SortedPayloads(t_numbers, kKySortAscending, kKySortTypeNumeric), (V{2, 1, 0}));
  // As text, "-" (0x2D) comes before "1" (0x31) and "1" before "9" (0x39), so 10 goes ahead of 9,
  // unlike in the numeric sort.
  EXPECT_EQ(SortedPayloads(t_numbers, kKySortAscending, kKySortTypeText), (V{2, 0, 1}));
  // International follows the locale's collation; in any locale "apple"
  // comes before "banana".
  std::vector<KySortRecord> t_words = {Record("banana", 0, 0), Record("apple", 0, 1)};
  EXPECT_EQ(SortedPayloads(t_words, kKySortAscending, kKySortTypeInternational), (V{1, 0}));
  // Nothing to do for fewer than two.
  EXPECT_TRUE(KySortRecords(nullptr, 0, kKySortAscending, kKySortTypeText));
  std::vector<KySortRecord> t_one = {Record("x", 0, 7)};
  EXPECT_EQ(SortedPayloads(t_one, kKySortDescending, kKySortTypeText), (V{7}));
}

TEST(TextUtilsSort, SortsALargeShuffledListStably) {
  std::vector<KySortRecord> t_records;
  // 7919 leaves 2 on division by 13, so the numbers run 0, 2, 4 and so on through 13 values, each
  // shared by about 77 records. The tag is the index, so among equal numbers it must keep rising.
  for (int i = 0; i < 1000; i++) t_records.push_back(Record(nullptr, (i * 7919) % 13, i));
  ASSERT_TRUE(KySortRecords(t_records.data(), 1000, kKySortAscending, kKySortTypeNumeric));
  for (size_t i = 1; i < t_records.size(); i++) {
    ASSERT_LE(t_records[i - 1].number, t_records[i].number);
    if (t_records[i - 1].number == t_records[i].number) {
      ASSERT_LT(t_records[i - 1].spare, t_records[i].spare);
    }
  }
}

TEST(TextUtilsBase64, EncodesWithPaddingAndLineFeeds) {
  EXPECT_EQ(Code(KyBase64Encode, "Man"), "TWFu");
  EXPECT_EQ(Code(KyBase64Encode, "M"), "TQ==");
  EXPECT_EQ(Code(KyBase64Encode, "Ma"), "TWE=");
  EXPECT_EQ(Code(KyBase64Encode, ""), "");
  EXPECT_EQ(Code(KyBase64Encode, std::string("\0\xFF\xFE", 3)), "AP/+");
  // 54 bytes fill one line exactly: the line feed follows it too.
  std::string t_full = Code(KyBase64Encode, std::string(54, 'x'));
  // 54 bytes make 72 characters, and the line feed is the 73rd. With 55 the last byte starts a new
  // line with its own four: 72 + 1 + 4 = 77.
  ASSERT_EQ(t_full.size(), 73u);
  EXPECT_EQ(t_full.back(), '\n');
  std::string t_more = Code(KyBase64Encode, std::string(55, 'x'));
  ASSERT_EQ(t_more.size(), 77u);
  EXPECT_EQ(t_more[72], '\n');
  EXPECT_EQ(t_more.substr(73), "eA==");
}

TEST(TextUtilsBase64, DecodesLeniently) {
  // Bytes outside the alphabet are skipped, and a group cut short still gives its whole bytes: two
  // characters make one, three make two, while one holds just 6 bits and gives none. In the NUL
  // row "TQ" closes as "M" and "TWFu" starts a new group.
  struct Case {
    std::string text;
    std::string bytes;
  } const kCases[] = {
      {"TWFu", "Man"},
      {"TQ==", "M"},
      {"TQ", "M"},
      {"TWE", "Ma"},
      {"TW Fu", "Man"},
      {"TW\r\nFu!*", "Man"},
      {"T", ""},
      {"", ""},
      {"!!!!", ""},
      {"TQ==TWFu", "M"},                              // "=" ends decoding
      {std::string("TQ\0TWFu", 7), "MMan"},            // NUL only closes the group
      {"AP/+", std::string("\0\xFF\xFE", 3)},          // NUL bytes survive
      {"=TWFu", ""},
      {"TWFuTW FuTQ==", "ManManM"},                   // whole groups, then one split by a blank
      {"TWFuT=WFu", "Man"},
  };
  for (const Case &t_case : kCases) EXPECT_EQ(Code(KyBase64Decode, t_case.text), t_case.bytes) << t_case.text;
}

TEST(TextUtilsBase64, RoundTripsEveryByteOfLongInput) {
  std::string t_bytes;
  // 37 is odd, so 256 bytes in a row hold every value once. 5000 bytes fill 92 lines of 54 and
  // leave 32 for a short last one.
  for (int i = 0; i < 5000; i++) t_bytes.push_back(static_cast<char>((i * 37) & 0xFF));
  std::string t_encoded = Code(KyBase64Encode, t_bytes);
  for (size_t i = 72; i < t_encoded.size(); i += 73) ASSERT_EQ(t_encoded[i], '\n') << i;
  EXPECT_EQ(Code(KyBase64Decode, t_encoded), t_bytes);
}

TEST(TextUtilsBase64, DecodesTextItDoesNotOwn) {
  // A borrowed text is copied before it is rewritten.
  static const char s_text[] = "TWFu";
  KyEvalContext t_context;
  t_context.setstaticcstring(s_text);
  ASSERT_TRUE(KyBase64Decode(t_context));
  EXPECT_EQ(Text(t_context), "Man");
  EXPECT_STREQ(s_text, "TWFu");
  // A number is coded by its text.
  t_context.setnumber(12);
  ASSERT_TRUE(KyBase64Encode(t_context));
  EXPECT_EQ(Text(t_context), "MTI=");
}

TEST(TextUtilsUrl, EncodesEveryByteButTheUnreservedOnes) {
  EXPECT_EQ(Code(KyUrlEncode, "a b\n"), "a+b%0D%0A");
  EXPECT_EQ(Code(KyUrlEncode, "Az09*-._"), "Az09*-._");
  EXPECT_EQ(Code(KyUrlEncode, "~/?=&%+"), "%7E%2F%3F%3D%26%25%2B");
  EXPECT_EQ(Code(KyUrlEncode, "\xE9\r"), "%E9%0D");
  EXPECT_EQ(Code(KyUrlEncode, std::string("\0", 1)), "%00");
  EXPECT_EQ(Code(KyUrlEncode, ""), "");
  // Each line feed grows to six bytes, %0D%0A, twice the size of a single escape, so the output
  // has to allow for six times the input.
  std::string t_long = Code(KyUrlEncode, std::string(10000, '\n'));
  EXPECT_EQ(t_long.size(), 60000u);
}

TEST(TextUtilsUrl, DecodesInPlace) {
  // A missing or unreadable hex digit counts as 0: "%4" is 0x40, "@", and "%zz" a NUL. An escaped
  // carriage return is dropped, while a plain one becomes a line feed and takes a following line
  // feed with it.
  struct Case {
    std::string text;
    std::string bytes;
  } const kCases[] = {
      {"%41%0d%0a", "A\n"},
      {"a+b", "a b"},
      {"a\r\nb", "a\nb"},
      {"a\rb", "a\nb"},
      {"a\r\r\nb", "a\n\nb"},
      {"%2b%2B", "++"},
      {"%zz", std::string("\0", 1)},
      {"%4", "@"},
      {"x%", std::string("x\0", 2)},
      {"%41rest%", std::string("Arest\0", 6)},
      {"%0D", ""},
      {"plain", "plain"},
      {"", ""},
  };
  for (const Case &t_case : kCases) EXPECT_EQ(Code(KyUrlDecodeText, t_case.text), t_case.bytes) << t_case.text;
}

TEST(TextUtilsUrl, RoundTripsEveryByteButCarriageReturn) {
  std::string t_bytes;
  // A carriage return is left out because it would be lost: it is coded as %0D, which the decoder
  // drops. A line feed comes back whole from %0D%0A.
  for (int i = 0; i < 256; i++)
    if (i != '\r') t_bytes.push_back(static_cast<char>(i));
  EXPECT_EQ(Code(KyUrlDecodeText, Code(KyUrlEncode, t_bytes)), t_bytes);
}

TEST(TextUtilsEquality, ComparesNativeAndWideTextCaselessly) {
  // The wide text goes in as a char pointer, so only the flag beside it tells its width, and the
  // closing 0 unit ends it. Native 0xE9 has to match the unit 0xC9 across both width and case.
  const uint16_t t_wide[] = {'H', 'e', 0xC9, 'l', 0};  // "HeÉl"
  const char *t_wide_text = reinterpret_cast<const char *>(t_wide);
  EXPECT_TRUE(KyTextIsEqualToCaseless("he\xE9L", false, t_wide_text, true));
  EXPECT_TRUE(KyTextIsEqualToCaseless(t_wide_text, true, t_wide_text, true));
  EXPECT_TRUE(KyTextIsEqualToCaseless("ABC", false, "abc", false));
  EXPECT_FALSE(KyTextIsEqualToCaseless("hel", false, t_wide_text, true));
  // Null counts as empty text here, unlike in KyCStringIsEqualToCaseless, where null and ""
  // differ.
  EXPECT_TRUE(KyTextIsEqualToCaseless(nullptr, false, "", false));
  EXPECT_FALSE(KyTextIsEqualToCaseless(nullptr, true, "x", false));
}

}  // namespace
