#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/unicode.h"

namespace {

enum {
  kOther = 0,
  kKatakana = 1,
  kALetter = 2,
  kMidLetter = 3,
  kMidNum = 4,
  kMidNumLet = 5,
  kNumeric = 6,
  kExtendNumLet = 7,
};

struct ClassRange {
  uint32_t first;
  uint32_t last;
  int klass;
};

// Every code point of each row must have the row's class.
void ExpectClasses(const std::vector<ClassRange> &p_rows, int (*p_lookup)(uint32_t), const char *p_what) {
  for (const ClassRange &t_row : p_rows)
    for (uint32_t cp = t_row.first; cp <= t_row.last; cp++)
      EXPECT_EQ(p_lookup(cp), t_row.klass) << p_what << " U+" << std::hex << cp;
}

TEST(UnicodeClasses, WordBreakRows) {
  ExpectClasses({{0x0027, 0x0027, kMidNumLet},
                 {0x002C, 0x002C, kMidNum},
                 {0x002E, 0x002E, kMidNum},
                 {0x0030, 0x0039, kNumeric},
                 {0x003A, 0x003A, kMidLetter},
                 {0x003B, 0x003B, kMidNum},
                 {0x0041, 0x005A, kALetter},
                 {0x0061, 0x007A, kALetter},
                 {0x005F, 0x005F, kExtendNumLet},
                 {0x00B7, 0x00B7, kMidLetter},
                 {0x00C0, 0x00D6, kALetter},
                 // Beyond the Latin rows: Hebrew letters are letters, kana are
                 // Katakana, spaces and quotation marks have no class.
                 {0x05D0, 0x05EA, kALetter},
                 {0x30A1, 0x30FA, kKatakana},
                 {0x0020, 0x0020, kOther},
                 {0x0022, 0x0022, kOther},
                 {0x00D7, 0x00D7, kOther}},
                KyUnicodeGetWordBreakClass, "word-break");
}

TEST(UnicodeClasses, LineBreakRows) {
  ExpectClasses({{0x0000, 0x0008, 1},
                 {0x0022, 0x0022, 2},
                 {0x0027, 0x0028, 2},
                 {0x0029, 0x0029, 1},
                 {0x003F, 0x003F, 1},
                 {0x005B, 0x005B, 2},
                 {0x005D, 0x005D, 1},
                 {0x007B, 0x007B, 2},
                 {0x007D, 0x007D, 1},
                 {0x00A0, 0x00A0, 3},
                 {0x00AB, 0x00AB, 2},
                 {0x00BB, 0x00BB, 2},
                 {0x0300, 0x034E, 1},
                 // Letters, digits and spaces restrict nothing; word joiner is
                 // glue; ideographic full stop and small kana never start a
                 // line; an opening corner bracket never ends one.
                 {0x0020, 0x0020, 0},
                 {0x0041, 0x005A, 0},
                 {0x0030, 0x0039, 0},
                 {0x2060, 0x2060, 3},
                 {0x3002, 0x3002, 1},
                 {0x3041, 0x3041, 1},
                 {0x300C, 0x300C, 2}},
                KyUnicodeGetLineBreakClass, "line-break");
}

TEST(UnicodeClasses, NoSpaceScriptRows) {
  const std::vector<ClassRange> t_inside = {{0x0E01, 0x0E3A, 1}, {0x0E40, 0x0E4E, 1}, {0x1100, 0x1159, 1},
                                            {0x3042, 0x3042, 1}, {0x4E00, 0x9FBB, 1}, {0xAC00, 0xD7A3, 1},
                                            {0xFF20, 0xFF3A, 1}};
  for (const ClassRange &t_row : t_inside)
    for (uint32_t cp = t_row.first; cp <= t_row.last; cp++)
      EXPECT_TRUE(KyUnicodeIsNoSpaceScript(cp)) << "U+" << std::hex << cp;
  // Latin, digits, the baht sign between the Thai rows, the small kana
  // before 3042 and the unassigned gap after the Hangul syllables.
  for (uint32_t cp : {0x0041u, 0x0031u, 0x0020u, 0x0E3Fu, 0x3041u, 0xD7A4u, 0x00E9u})
    EXPECT_FALSE(KyUnicodeIsNoSpaceScript(cp)) << "U+" << std::hex << cp;
}

TEST(UnicodeClasses, CombiningSpans) {
  for (uint32_t cp : {0x0300u, 0x0301u, 0x034Eu, 0x036Fu, 0x05BFu, 0x0E38u, 0x20D0u, 0x3099u, 0x10A0Du, 0x1D242u,
                      0x1D244u})
    EXPECT_TRUE(KyUnicodeIsCombining(cp)) << "U+" << std::hex << cp;
  // The letters and punctuation right after a span are not combining.
  for (uint32_t cp : {0x0000u, 0x0041u, 0x02FFu, 0x0370u, 0x0482u, 0x05BEu, 0x0671u, 0x0E37u, 0x3030u, 0x1D245u,
                      0x10FFFFu})
    EXPECT_FALSE(KyUnicodeIsCombining(cp)) << "U+" << std::hex << cp;
}

// Answers, for each gap between two characters of p_text (ends included),
// whether a word boundary lies there. Positions outside the text read as 0.
std::vector<bool> Boundaries(const std::u32string &p_text) {
  auto at = [&](long i) -> uint32_t { return i < 0 || i >= static_cast<long>(p_text.size()) ? 0 : p_text[i]; };
  std::vector<bool> t_result;
  for (long i = 0; i <= static_cast<long>(p_text.size()); i++)
    t_result.push_back(KyUnicodeIsWordBoundary(at(i - 2), at(i - 1), at(i), at(i + 1)));
  return t_result;
}

TEST(UnicodeWordBoundary, Cases) {
  struct Case {
    std::u32string text;
    std::vector<bool> boundaries;  // one per gap, both ends included
  };
  const Case t_cases[] = {
      {U"can't", {true, false, false, false, false, true}},
      {U"3.14", {true, false, false, false, true}},
      {U"a_b", {true, false, false, true}},
      {U"a.b", {true, true, true, true}},
      {U"a:b", {true, false, false, true}},
      {U"1:2", {true, true, true, true}},
      {U"3,5", {true, false, false, true}},
      {U"a,b", {true, true, true, true}},
      {U"1'000", {true, false, false, false, false, true}},
      {U"ab12", {true, false, false, false, true}},
      {U"x__1", {true, false, false, false, true}},
      {U"\u30AB\u30BF", {true, false, true}},
      {U"\u30AB_", {true, false, true}},
      {U"it's ok", {true, false, false, false, true, true, false, true}},
      // A trailing apostrophe has no letter after it.
      {U"dogs'", {true, false, false, false, true, true}},
      {U"a..b", {true, true, true, true, true}},
  };
  for (const Case &t_case : t_cases) {
    EXPECT_EQ(Boundaries(t_case.text), t_case.boundaries) << "case #" << (&t_case - t_cases);
  }
}

// Answers how many code points of the BMP a table maps, and checks that
// each byte is reached at most once.
template <typename Lookup>
int CountMapped(Lookup p_lookup, std::vector<int> &r_bytes) {
  r_bytes.assign(256, 0);
  int t_count = 0;
  for (uint32_t cp = 0; cp <= 0xFFFF; cp++) {
    uint8_t t_byte = 0;
    if (p_lookup(cp, t_byte)) {
      t_count++;
      r_bytes[t_byte]++;
    }
  }
  return t_count;
}

TEST(UnicodeCodePages, Windows1252) {
  uint8_t t_byte = 0;
  EXPECT_TRUE(KyUnicodeToWindows1252(0x20AC, t_byte));
  EXPECT_EQ(t_byte, 0x80);
  EXPECT_TRUE(KyUnicodeToWindows1252(0x0178, t_byte));
  EXPECT_EQ(t_byte, 0x9F);
  t_byte = 0x55;
  EXPECT_FALSE(KyUnicodeToWindows1252(0x00E9, t_byte));  // Latin-1 is the caller's
  EXPECT_FALSE(KyUnicodeToWindows1252(0x0041, t_byte));
  EXPECT_FALSE(KyUnicodeToWindows1252(0x0081, t_byte));
  EXPECT_EQ(t_byte, 0x55);

  EXPECT_EQ(KyWindows1252ToUnicode(0x80), 0x20ACu);
  EXPECT_EQ(KyWindows1252ToUnicode(0x99), 0x2122u);
  for (uint8_t t_unassigned : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
    EXPECT_EQ(KyWindows1252ToUnicode(t_unassigned), t_unassigned);
  EXPECT_EQ(KyWindows1252ToUnicode(0x41), 0x41u);
  EXPECT_EQ(KyWindows1252ToUnicode(0xE9), 0xE9u);

  // Both directions agree on the 27 assigned bytes.
  std::vector<int> t_bytes;
  EXPECT_EQ(CountMapped(KyUnicodeToWindows1252, t_bytes), 27);
  for (int b = 0x80; b <= 0x9F; b++) {
    uint32_t cp = KyWindows1252ToUnicode(static_cast<uint8_t>(b));
    if (cp == static_cast<uint32_t>(b)) continue;
    EXPECT_EQ(t_bytes[b], 1) << std::hex << b;
    ASSERT_TRUE(KyUnicodeToWindows1252(cp, t_byte));
    EXPECT_EQ(t_byte, b);
  }
}

TEST(UnicodeCodePages, MacRoman) {
  EXPECT_EQ(KyMacRomanToUnicode(0x80), 0x00C4u);
  EXPECT_EQ(KyMacRomanToUnicode(0xAD), 0x2260u);
  EXPECT_EQ(KyMacRomanToUnicode(0xDB), 0x20ACu);
  EXPECT_EQ(KyMacRomanToUnicode(0xF0), 0xF8FFu);
  EXPECT_EQ(KyMacRomanToUnicode(0xFF), 0x02C7u);
  EXPECT_EQ(KyMacRomanToUnicode(0x41), 0x41u);

  std::vector<int> t_bytes;
  EXPECT_EQ(CountMapped(KyUnicodeToMacRoman, t_bytes), 128);
  for (int b = 0x80; b <= 0xFF; b++) {
    uint8_t t_byte = 0;
    EXPECT_EQ(t_bytes[b], 1) << std::hex << b;
    ASSERT_TRUE(KyUnicodeToMacRoman(KyMacRomanToUnicode(static_cast<uint8_t>(b)), t_byte));
    EXPECT_EQ(t_byte, b);
  }
  uint8_t t_byte = 0;
  EXPECT_FALSE(KyUnicodeToMacRoman(0x0041, t_byte));
  EXPECT_FALSE(KyUnicodeToMacRoman(0x00A4, t_byte));
}

TEST(UnicodeCodePages, ISO8859_15) {
  uint8_t t_byte = 0;
  EXPECT_TRUE(KyUnicodeToISO8859_15(0x20AC, t_byte));
  EXPECT_EQ(t_byte, 0xA4);
  EXPECT_TRUE(KyUnicodeToISO8859_15(0x0160, t_byte));
  EXPECT_EQ(t_byte, 0xA6);
  EXPECT_TRUE(KyUnicodeToISO8859_15(0x0178, t_byte));
  EXPECT_EQ(t_byte, 0xBE);
  EXPECT_TRUE(KyUnicodeToISO8859_15(0x00A5, t_byte));
  EXPECT_EQ(t_byte, 0xA5);
  EXPECT_FALSE(KyUnicodeToISO8859_15(0x00A4, t_byte));  // the currency sign is gone
  EXPECT_FALSE(KyUnicodeToISO8859_15(0x00BD, t_byte));  // one half: its byte is now oe
  EXPECT_FALSE(KyUnicodeToISO8859_15(0x00E9, t_byte));  // Latin-1 outside the span

  std::vector<int> t_bytes;
  EXPECT_EQ(CountMapped(KyUnicodeToISO8859_15, t_bytes), 27);
  for (int b = 0xA4; b <= 0xBE; b++) EXPECT_EQ(t_bytes[b], 1) << std::hex << b;
}

TEST(UnicodeComposition, Pairs) {
  struct Case {
    bool (*compose)(uint32_t, uint32_t, uint8_t &);
    uint32_t base;
    uint32_t mark;
    int byte;  // -1: no composition
  };
  const Case t_cases[] = {
      {KyUnicodeComposeToWindows1252, 'e', 0x0301, 0xE9},
      {KyUnicodeComposeToWindows1252, 'A', 0x0300, 0xC0},
      {KyUnicodeComposeToWindows1252, 'S', 0x030C, 0x8A},
      {KyUnicodeComposeToWindows1252, 'y', 0x0308, 0xFF},
      {KyUnicodeComposeToWindows1252, 'Y', 0x0308, 0x9F},
      {KyUnicodeComposeToWindows1252, 'c', 0x0327, 0xE7},
      {KyUnicodeComposeToWindows1252, 'q', 0x0301, -1},
      {KyUnicodeComposeToWindows1252, 'e', 0x0304, -1},  // e macron is not in the set
      {KyUnicodeComposeToWindows1252, 0x10041, 0x0301, -1},
      {KyUnicodeComposeToMacRoman, '=', 0x0338, 0xAD},
      {KyUnicodeComposeToMacRoman, 'e', 0x0301, 0x8E},
      {KyUnicodeComposeToMacRoman, 'Y', 0x0308, 0xD9},
      {KyUnicodeComposeToMacRoman, 'S', 0x030C, -1},
      {KyUnicodeComposeToISO8859_15, 'S', 0x030C, 0xA6},
      {KyUnicodeComposeToISO8859_15, 'Y', 0x0308, 0xBE},
      {KyUnicodeComposeToISO8859_15, 'z', 0x030C, 0xB8},
      {KyUnicodeComposeToISO8859_15, 'e', 0x0301, -1},
  };
  for (const Case &t_case : t_cases) {
    uint8_t t_byte = 0;
    bool t_found = t_case.compose(t_case.base, t_case.mark, t_byte);
    EXPECT_EQ(t_found, t_case.byte >= 0) << "case #" << (&t_case - t_cases);
    if (t_found && t_case.byte >= 0) {
      EXPECT_EQ(t_byte, t_case.byte) << "case #" << (&t_case - t_cases);
    }
  }
}

// The generated tables hold every canonical pair into each set: all their
// bases lie below U+0180 and all their marks in the combining diacritics.
TEST(UnicodeComposition, TableSizes) {
  auto count = [](bool (*p_compose)(uint32_t, uint32_t, uint8_t &)) {
    int t_count = 0;
    for (uint32_t t_base = 0; t_base < 0x180; t_base++)
      for (uint32_t t_mark = 0x0300; t_mark <= 0x036F; t_mark++) {
        uint8_t t_byte;
        if (p_compose(t_base, t_mark, t_byte)) t_count++;
      }
    return t_count;
  };
  EXPECT_EQ(count(KyUnicodeComposeToWindows1252), 58);
  EXPECT_EQ(count(KyUnicodeComposeToMacRoman), 53);
  EXPECT_EQ(count(KyUnicodeComposeToISO8859_15), 5);
}

}  // namespace
