/*
 * Checks the C string helpers (number parsing, comparing, searching, building, formatting,
 * splitting and joining) and the small linked list that goes with them. Many tests run a table of
 * cases through one loop and print the case's text when a check fails. Output arguments are preset
 * to a marker such as 99 or 0xDEAD, so a call that should leave them alone can be told from one
 * that writes. Texts built by the helpers are released with KyMemoryFree, and string arrays with
 * KyCStringArrayFree and their count.
 */
#include <gtest/gtest.h>

#include "support/comma_locale.h"

#include <cerrno>
#include <clocale>
#include <string>
#include <vector>

#include "core/cstring.h"
#include "core/memory.h"

namespace {

// Reduces a comparison result to -1, 0 or 1, so the caseless compare may return a difference of
// any size. The exact compare is checked without it and must return just these three values.
int Sign(int p_value) { return p_value < 0 ? -1 : (p_value > 0 ? 1 : 0); }

// Copies the parts into strings of their own, so the result outlives KyCStringArrayFree. A null
// element is not allowed here, because std::string cannot be built from null.
std::vector<std::string> Parts(char **p_array, uint32_t p_count) {
  std::vector<std::string> t_parts;
  for (uint32_t i = 0; i < p_count; i++) t_parts.push_back(p_array[i]);
  return t_parts;
}

}  // namespace

TEST(CString, ToUIntAcceptsOnlyWholeDecimalsThatFit) {
  struct Case {
    const char *text;
    bool ok;
    uint32_t value;
  };
  // Checking for a result smaller than the previous one is not enough to catch overflow. For
  // 9999999999 the last step is 999999999 * 10 + 9, which wraps in 32 bits to 1410065407, still
  // larger than 999999999. Leading zeros must not count towards a length limit, as the
  // thirteen-digit 7 shows.
  const Case kCases[] = {
      {"0", true, 0},
      {"4294967295", true, 4294967295u},
      {"0000000000007", true, 7},
      {"4294967296", false, 0},  // the last step wraps to 0
      {"9999999999", false, 0},  // wraps upward: still too big
      {"42949672950", false, 0},
      {"", false, 0},
      {nullptr, false, 0},
      {"12a", false, 0},
      {"-1", false, 0},
      {" 1", false, 0},
  };
  for (const Case &c : kCases) {
    uint32_t t_value = 0xDEAD;
    EXPECT_EQ(KyCStringToUInt(c.text, t_value), c.ok) << (c.text ? c.text : "(null)");
    // On failure the output keeps its old value, so callers can preset a default.
    EXPECT_EQ(t_value, c.ok ? c.value : 0xDEAD) << (c.text ? c.text : "(null)");
  }
  EXPECT_TRUE(KyCStringIsDigits("0123"));
  // The empty text holds no character that is not a digit, so this check passes although
  // KyCStringToUInt refuses the same text.
  EXPECT_TRUE(KyCStringIsDigits(""));
  EXPECT_FALSE(KyCStringIsDigits("12 "));
  EXPECT_FALSE(KyCStringIsDigits(nullptr));
}

TEST(CString, ComparisonsExactAndCaseless) {
  struct Case {
    const char *left;
    const char *right;
    int exact;     // sign of KyCStringCompare
    int caseless;  // sign of KyCStringCompareNoCase
  };
  // The pair "a" and "B" changes order with folding: 0x61 is above 0x42, but 'a' comes before 'b'.
  // The pairs "[" and "{", and 0xD7 and 0xF7, lie 0x20 apart just like a capital and its small
  // letter, so folding by setting that bit would wrongly make them equal. Null compares as the
  // empty text.
  const Case kCases[] = {
      {"abc", "abc", 0, 0},
      {"abc", "ABC", 1, 0},
      {"abc", "abd", -1, -1},
      {"ab", "abc", -1, -1},
      {"a", "B", 1, -1},
      {"caf\xC9", "CAF\xE9", 1, 0},   // the accented capitals of the code page fold
      {"\x8A", "\x9A", -1, 0},        // S caron
      {"\xD7", "\xF7", -1, -1},       // signs without case never fold
      {"[", "{", -1, -1},             // punctuation does not fold into letters
      {"\xE9", "e", 1, 1},            // no accent folding; unsigned order
      {nullptr, "", 0, 0},
      {nullptr, "a", -1, -1},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(std::string(c.left ? c.left : "(null)") + " / " + (c.right ? c.right : "(null)"));
    EXPECT_EQ(KyCStringCompare(c.left, c.right), c.exact);
    EXPECT_EQ(Sign(KyCStringCompareNoCase(c.left, c.right)), c.caseless);
    // The equality helpers must agree with the comparisons on each pair, null included.
    EXPECT_EQ(KyCStringEqual(c.left, c.right), c.exact == 0);
    EXPECT_EQ(KyCStringEqualCaseless(c.left, c.right), c.caseless == 0);
  }
}

TEST(CString, PrefixesAndSuffixes) {
  struct Case {
    const char *string;
    const char *part;
    bool begins, begins_caseless, ends, ends_caseless;
  };
  // The part is matched as given at one end only. Each text begins and ends with the empty part,
  // and a null string counts as empty. In the last case the accented letters match only after
  // folding.
  const Case kCases[] = {
      {"mouseUp", "mouse", true, true, false, false},
      {"mouseUp", "MOUSE", false, true, false, false},
      {"mouseUp", "up", false, false, false, true},
      {"mouseUp", "Up", false, false, true, true},
      {"ab", "abc", false, false, false, false},  // a part longer than the string
      {"abc", "", true, true, true, true},
      {nullptr, "", true, true, true, true},
      {"\xC9t\xC9", "\xE9", false, true, false, true},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(std::string(c.string ? c.string : "(null)") + " / " + c.part);
    EXPECT_EQ(KyCStringBeginsWith(c.string, c.part), c.begins);
    EXPECT_EQ(KyCStringBeginsWithCaseless(c.string, c.part), c.begins_caseless);
    EXPECT_EQ(KyCStringEndsWith(c.string, c.part), c.ends);
    EXPECT_EQ(KyCStringEndsWithCaseless(c.string, c.part), c.ends_caseless);
  }
  // The third argument caps how many characters are compared: "abc" and "abd" agree in the first 2
  // and differ at the third. When both texts end before the cap they are equal; when only one
  // ends, they are not.
  EXPECT_TRUE(KyCStringEqualPrefix("abc", "abd", 2));
  EXPECT_FALSE(KyCStringEqualPrefix("abc", "abd", 3));
  EXPECT_TRUE(KyCStringEqualPrefix("ab", "ab", 10));  // stops at the NUL
  EXPECT_FALSE(KyCStringEqualPrefix("ab", "abc", 10));
  EXPECT_TRUE(KyCStringEqualPrefixCaseless("ABc", "abd", 2));
  EXPECT_TRUE(KyCStringEqualPrefixCaseless("AB", "ab", 10));
  EXPECT_FALSE(KyCStringEqualPrefixCaseless("AB", "abc", 10));
}

TEST(CString, Searches) {
  // Both searches report a zero-based offset from the start of the text, the backward search too.
  uint32_t t_offset = 99;
  EXPECT_TRUE(KyCStringLastIndexOf("aaa", "aa", t_offset));
  EXPECT_EQ(t_offset, 1u);  // overlapping matches count
  EXPECT_TRUE(KyCStringFirstIndexOf("aaa", "aa", t_offset));
  EXPECT_EQ(t_offset, 0u);
  EXPECT_TRUE(KyCStringLastIndexOf("abcabc", "bc", t_offset));
  EXPECT_EQ(t_offset, 4u);
  EXPECT_TRUE(KyCStringLastIndexOf("abc", "", t_offset));
  EXPECT_EQ(t_offset, 3u);  // the empty text occurs last at the end
  EXPECT_TRUE(KyCStringFirstIndexOf("abc", "", t_offset));
  EXPECT_EQ(t_offset, 0u);

  // Reset so that the failed searches below can be seen to leave the offset alone. Null is not
  // searchable, even for the empty text, unlike in the prefix checks, where it counts as empty.
  t_offset = 99;
  EXPECT_FALSE(KyCStringFirstIndexOf("abc", "x", t_offset));
  EXPECT_FALSE(KyCStringLastIndexOf("abc", "abcd", t_offset));
  EXPECT_FALSE(KyCStringFirstIndexOf(nullptr, "", t_offset));
  EXPECT_FALSE(KyCStringFirstIndexOfChar(nullptr, 'a', t_offset));
  EXPECT_FALSE(KyCStringLastIndexOfChar("abc", 'x', t_offset));
  EXPECT_EQ(t_offset, 99u);

  EXPECT_TRUE(KyCStringFirstIndexOfChar("a,b,c", ',', t_offset));
  EXPECT_EQ(t_offset, 1u);
  EXPECT_TRUE(KyCStringLastIndexOfChar("a,b,c", ',', t_offset));
  EXPECT_EQ(t_offset, 3u);
  // Where char is signed this byte is negative, so text and character must be compared in the same
  // signedness to match.
  EXPECT_TRUE(KyCStringLastIndexOfChar("\xE9x\xE9", '\xE9', t_offset));
  EXPECT_EQ(t_offset, 2u);
  EXPECT_TRUE(KyCStringContains("hello", "ll"));
  EXPECT_FALSE(KyCStringContains("hello", "L"));
  EXPECT_FALSE(KyCStringContains(nullptr, "a"));
}

TEST(CString, ClonesAndAppends) {
  // Not a valid allocation: the clone must overwrite the output without reading or freeing what it
  // held. A caller that owns an old text therefore frees it first.
  char *t_copy = reinterpret_cast<char *>(0x1);
  ASSERT_TRUE(KyCStringClone(nullptr, t_copy));
  EXPECT_EQ(t_copy, nullptr);
  ASSERT_TRUE(KyCStringClone("abc", t_copy));
  EXPECT_STREQ(t_copy, "abc");
  KyMemoryFree(t_copy);
  // The length counts characters from the start, and the copy gets its own NUL after them.
  ASSERT_TRUE(KyCStringCloneSubstring("abcdef", 3, t_copy));
  EXPECT_STREQ(t_copy, "abc");
  KyMemoryFree(t_copy);

  // Appending grows the text in place and accepts null as the start. Appending null to null still
  // yields an allocated empty text, not null.
  char *t_text = nullptr;
  ASSERT_TRUE(KyCStringAppend(t_text, nullptr));
  EXPECT_STREQ(t_text, "");
  ASSERT_TRUE(KyCStringAppend(t_text, "ab"));
  ASSERT_TRUE(KyCStringAppend(t_text, "cd"));
  EXPECT_STREQ(t_text, "abcd");
  KyMemoryFree(t_text);

  char *t_lines = nullptr;
  // The last argument marks the first line, which gets no line feed before it. Null then adds a
  // line feed and nothing else, and "three" adds its own, hence two line feeds in a row.
  ASSERT_TRUE(KyCStringAppendLine(t_lines, "one", true));
  ASSERT_TRUE(KyCStringAppendLine(t_lines, nullptr, false));
  ASSERT_TRUE(KyCStringAppendLine(t_lines, "three", false));
  EXPECT_STREQ(t_lines, "one\n\nthree");
  KyMemoryFree(t_lines);

  char *t_items;
  // The start is an empty text here, so whether a comma is written depends on the flag and not on
  // the text being null.
  ASSERT_TRUE(KyCStringClone("", t_items));
  ASSERT_TRUE(KyCStringAppendItem(t_items, "a", true));
  ASSERT_TRUE(KyCStringAppendItem(t_items, "b", false));
  EXPECT_STREQ(t_items, "a,b");
  KyMemoryFree(t_items);
}

TEST(CString, FormatMeasuresExactly) {
  char *t_text = nullptr;
  // The two stars take their width and precision, 2 and 2, from the arguments, so "xyz" is cut to
  // "xy". Measuring must use up those arguments in the same order as writing does.
  ASSERT_TRUE(KyCStringFormat(t_text, "%d,%d,%d,%*.*s", 3, 4, 5, 2, 2, "xyz"));
  EXPECT_STREQ(t_text, "3,4,5,xy");
  KyMemoryFree(t_text);

  // 299 zeros and the 7 make 300 characters, to show that longer results are neither cut nor
  // overrun.
  ASSERT_TRUE(KyCStringFormat(t_text, "%0300d", 7));
  EXPECT_EQ(std::string(t_text), std::string(299, '0') + "7");
  KyMemoryFree(t_text);

  char *t_appended = nullptr;
  ASSERT_TRUE(KyCStringAppendFormat(t_appended, "%s", "first"));
  ASSERT_TRUE(KyCStringAppendFormat(t_appended, "-%u", 42u));
  EXPECT_STREQ(t_appended, "first-42");
  KyMemoryFree(t_appended);
}

TEST(CString, FormatKeepsTheDecimalPointUnderAnyLocale) {
  const char *t_found = KyTestCommaLocale();
  if (t_found == nullptr) GTEST_SKIP() << "no locale with a decimal comma can be had";
  // Copied into a string because a later setlocale call may overwrite the buffer it returned.
  std::string t_saved = setlocale(LC_ALL, nullptr);
  ASSERT_NE(setlocale(LC_ALL, t_found), nullptr);
  char *t_text = nullptr;
  // The result is only stored here and checked after the locale is restored. A failing ASSERT
  // returns at once and would leave the comma locale set for the tests that follow.
  bool t_done = KyCStringFormat(t_text, "%.2f", 1.5);
  setlocale(LC_ALL, t_saved.c_str());
  ASSERT_TRUE(t_done);
  EXPECT_STREQ(t_text, "1.50");
  KyMemoryFree(t_text);
}

TEST(CString, TokenizeGivesEmptyTokensAndForgetsAtTheEnd) {
  // A writable array, since the tokenizer takes a non-const pointer. The leading comma and the
  // doubled one each give an empty token, where strtok would skip them.
  char t_text[] = ",a,,b";
  std::vector<std::string> t_tokens;
  for (char *t_token = KyCStringTokenize(t_text, ","); t_token != nullptr; t_token = KyCStringTokenize(nullptr, ","))
    t_tokens.push_back(t_token);
  EXPECT_EQ(t_tokens, (std::vector<std::string>{"", "a", "", "b"}));
  // After the end has been reached, a further call with null has no text to go on with and reports
  // EINVAL. Clearing errno first proves that this call set it.
  errno = 0;
  EXPECT_EQ(KyCStringTokenize(nullptr, ","), nullptr);
  EXPECT_EQ(errno, EINVAL);

  // A separator at the very end gives no empty last token, whereas KyCStringSplit turns "a," into
  // two parts.
  char t_trailing[] = "x;";
  EXPECT_STREQ(KyCStringTokenize(t_trailing, ";"), "x");
  EXPECT_EQ(KyCStringTokenize(nullptr, ";"), nullptr);  // empty remainder
  char t_empty[] = "";
  EXPECT_EQ(KyCStringTokenize(t_empty, ";"), nullptr);
}

TEST(CString, CharLowerAndTextUnits) {
  // The distance to the small letter is not constant: 0xC9 moves by 0x20, 0x8C by 0x10 and 0x9F by
  // 0x60. 0xD7 sits among the accented capitals but has no small form, and 0xDF is a small letter
  // already.
  const struct {
    uint8_t byte, lower;
  } kCases[] = {{'A', 'a'}, {'Z', 'z'}, {'a', 'a'}, {'1', '1'}, {'[', '['},
                {0xC9, 0xE9}, {0x8C, 0x9C}, {0x9F, 0xFF}, {0xD7, 0xD7}, {0xDF, 0xDF}};
  for (const auto &c : kCases)
    EXPECT_EQ(static_cast<uint8_t>(KyCharLower(static_cast<char>(c.byte))), c.lower) << int(c.byte);

  const uint16_t kWide[] = {0x002C, 0x00E9, 0xFFE9};
  EXPECT_TRUE(KyTextUnitEquals(&kWide[0], ',', true));
  // In the wide form the byte counts as signed: no unit matches a byte of
  // 0x80 or more.
  EXPECT_FALSE(KyTextUnitEquals(&kWide[1], '\xE9', true));
  // 0xFFE9 is the byte 0xE9 sign-extended to 16 bits. It does not match either, because the unit
  // itself is unsigned: 65513 against -23.
  EXPECT_FALSE(KyTextUnitEquals(&kWide[2], '\xE9', true));
  EXPECT_TRUE(KyTextUnitEquals("\xE9", '\xE9', false));
  EXPECT_FALSE(KyTextUnitEquals("a", 'b', false));
  // Unaligned wide text reads as well.
  const char kBytes[] = {'x', ',', '\0'};
  // The two bytes 0x2C and 0x00 form the unit 0x002C in little-endian order.
  EXPECT_TRUE(KyTextUnitEquals(kBytes + 1, ',', true));
}

TEST(CString, SplitKeepsEmptyParts) {
  struct Case {
    const char *text;
    std::vector<std::string> parts;
  };
  // The number of parts is one more than the number of separators, so even the empty text gives
  // one empty part.
  const Case kCases[] = {
      {"a,b,,c", {"a", "b", "", "c"}},
      {"", {""}},
      {"abc", {"abc"}},
      {",", {"", ""}},
      {"a,", {"a", ""}},
  };
  for (const Case &c : kCases) {
    char **t_array = nullptr;
    uint32_t t_count = 99;
    ASSERT_TRUE(KyCStringSplit(c.text, ',', t_array, t_count)) << c.text;
    EXPECT_EQ(Parts(t_array, t_count), c.parts) << c.text;
    KyCStringArrayFree(t_array, t_count);
  }
  // Null text, unlike empty text, gives no parts at all; the invalid pointer must be replaced by
  // null without being followed.
  char **t_array = reinterpret_cast<char **>(0x1);
  uint32_t t_count = 99;
  ASSERT_TRUE(KyCStringSplit(nullptr, ',', t_array, t_count));
  EXPECT_EQ(t_array, nullptr);
  EXPECT_EQ(t_count, 0u);
}

TEST(CString, SplitWordsKeepsQuotedRuns) {
  struct Case {
    const char *text;
    std::vector<std::string> words;
  };
  // Quote marks stay in the word, and an unclosed quote runs to the end of the text. A closing
  // quote ends its word even with no space after it, so "a"b gives two words. Runs of spaces give
  // no empty words.
  const Case kCases[] = {
      {"  one \"two three\" four", {"one", "\"two three\"", "four"}},
      {"a \"unclosed run", {"a", "\"unclosed run"}},
      {"\"a\"b c", {"\"a\"", "b", "c"}},
      {"x\ty", {"x\ty"}},  // only the space separates
      {"   ", {}},
      {"", {}},
      {nullptr, {}},
  };
  for (const Case &c : kCases) {
    char **t_array = nullptr;
    uint32_t t_count = 99;
    ASSERT_TRUE(KyCStringSplitWords(c.text, t_array, t_count));
    EXPECT_EQ(Parts(t_array, t_count), c.words) << (c.text ? c.text : "(null)");
    // Also runs for the cases with no words, so freeing an array with count 0 has to work.
    KyCStringArrayFree(t_array, t_count);
  }
}

TEST(CString, JoinAndDeepClone) {
  char t_a[] = "a", t_c[] = "c";
  // The elements point at local arrays, so this array must not go to KyCStringArrayFree; only its
  // clone may.
  char *t_array[] = {t_a, nullptr, t_c};
  char *t_joined = nullptr;
  // A null element joins as empty text and keeps its separators, which gives two in a row.
  ASSERT_TRUE(KyCStringJoin(t_array, 3, ';', t_joined));
  EXPECT_STREQ(t_joined, "a;;c");
  KyMemoryFree(t_joined);
  // Joining nothing still allocates an empty text, which the caller frees.
  ASSERT_TRUE(KyCStringJoin(t_array, 0, ';', t_joined));
  EXPECT_STREQ(t_joined, "");
  KyMemoryFree(t_joined);

  char **t_clone = nullptr;
  ASSERT_TRUE(KyCStringArrayClone(t_array, 3, t_clone));
  EXPECT_NE(t_clone[0], t_a);
  EXPECT_STREQ(t_clone[0], "a");
  // The clone keeps null as null instead of making it an empty text, so KyCStringArrayFree must
  // cope with null elements.
  EXPECT_EQ(t_clone[1], nullptr);
  EXPECT_STREQ(t_clone[2], "c");
  KyCStringArrayFree(t_clone, 3);
  // With a null array the count must be ignored, or five elements would be read through null.
  KyCStringArrayFree(nullptr, 5);
}

namespace {
// The link must stay the first member: the list hands out KyListLink pointers, and the casts back
// to Node rely on both having the same address.
struct Node {
  KyListLink link;
  int value;
};
std::vector<int> Values(KyListLink *p_list) {
  std::vector<int> t_values;
  for (KyListLink *t_at = p_list; t_at != nullptr; t_at = t_at->next)
    t_values.push_back(reinterpret_cast<Node *>(t_at)->value);
  return t_values;
}
}  // namespace

TEST(CString, LinkedLists) {
  // The nodes live on the stack; the list only links them and must not free them.
  Node t_nodes[4] = {{{nullptr}, 0}, {{nullptr}, 1}, {{nullptr}, 2}, {{nullptr}, 3}};
  KyListLink *t_list = nullptr;
  KyListAppend(t_list, &t_nodes[1].link);
  KyListAppend(t_list, &t_nodes[2].link);
  KyListPushFront(t_list, &t_nodes[0].link);
  KyListAppend(t_list, &t_nodes[3].link);
  EXPECT_EQ(Values(t_list), (std::vector<int>{0, 1, 2, 3}));

  // Removing a node that is not in the list changes nothing.
  Node t_stranger = {{nullptr}, 9};
  KyListRemove(t_list, &t_stranger.link);
  EXPECT_EQ(Values(t_list), (std::vector<int>{0, 1, 2, 3}));

  // Removing the node a walk stands on lets the walk step on.
  for (KyListLink *t_at = t_list; t_at != nullptr; t_at = t_at->next)
    if (reinterpret_cast<Node *>(t_at)->value % 2 == 1) KyListRemove(t_list, t_at);
  // Nodes 1 and 3 are gone. The loop reads next from a node after its removal, so KyListRemove has
  // to leave that pointer intact.
  EXPECT_EQ(Values(t_list), (std::vector<int>{0, 2}));

  EXPECT_EQ(KyListPopFront(t_list), &t_nodes[0].link);
  // Taking out the last node has to set the head to null, the form of an empty list.
  KyListRemove(t_list, &t_nodes[2].link);
  EXPECT_EQ(t_list, nullptr);
}
