/*
 * Checks the script's word tables, byte classes and named constants against numbers written out
 * here by hand. Some tests walk Kykeywordtables directly, bounded by Kykeywordcounts, while others
 * go through the lookup by way of Find, which wraps a token with Slice. The list test instead
 * reads the text left in an evaluation context and splits it with Lines. The tests share no
 * changing state, so they can run in any order, but their numbers depend on each other: one more
 * property row raises the factor table's row count, its property count and the length of the
 * property list.
 */
#include "script/keywords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/eval_context.h"
#include "platform/host/charclass.h"

namespace {

// The size is passed explicitly, so a NUL inside the text counts as part of the token instead of
// ending it.
KyStringSlice Slice(const std::string &p_text) {
  return KyStringSliceMake(p_text.data(), static_cast<uint32_t>(p_text.size()));
}

// Splits the context's string at newlines. Separators divide lines and do not end them: "a\nb"
// gives two lines, a trailing newline would add an empty third, and an empty string gives one
// empty line. The size checks on the lists therefore also rule out a newline after the last word.
std::vector<std::string> Lines(KyEvalContext &p_context) {
  KyStringSlice t_text = p_context.getstring();
  std::vector<std::string> t_lines;
  std::string t_all(t_text.chars, t_text.length);
  size_t t_start = 0;
  for (;;) {
    size_t t_end = t_all.find('\n', t_start);
    t_lines.push_back(t_all.substr(t_start, t_end == std::string::npos ? std::string::npos : t_end - t_start));
    if (t_end == std::string::npos) break;
    t_start = t_end + 1;
  }
  return t_lines;
}

// Passes the token on unchanged, without lowering its case, so a test can check how the lookup
// treats capitals.
const KyKeywordEntry *Find(KyKeywordClass p_class, const std::string &p_token) {
  return KyKeywordLookup(p_class, Slice(p_token));
}

TEST(KeywordTablesTest, EveryTableIsStrictlyInByteOrderWithItsRowCount) {
  // One row count per table, in the numeric order of the classes. More numbers than classes will
  // not compile. A class added without a number here gets 0, which fails as soon as its table has
  // a row.
  const uint16_t kCounts[kKyKeywordClassCount] = {6,  7,  25, 145, 14, 13, 7,  30, 1156, 7,  6,  9,
                                                  13, 2,  10, 6,   11, 2,  13, 15, 7,    7,  15, 22,
                                                  14, 2,  10, 38,  5,  32, 36, 14, 45,   9};
  for (uint32_t t_class = 0; t_class < kKyKeywordClassCount; t_class++) {
    SCOPED_TRACE(t_class);
    EXPECT_EQ(Kykeywordcounts[t_class], kCounts[t_class]);
    const KyKeywordEntry *t_rows = Kykeywordtables[t_class];
    for (uint32_t i = 0; i < Kykeywordcounts[t_class]; i++) {
      // An assertion that ends the test, since strlen on a null token would crash.
      ASSERT_NE(t_rows[i].token, nullptr);
      ASSERT_GT(strlen(t_rows[i].token), 0u);
      // The cast keeps bytes such as 0xAD from turning negative where char is signed.
      for (const char *p = t_rows[i].token; *p != '\0'; p++) {
        EXPECT_FALSE(KyCharIsUpper(static_cast<uint8_t>(*p))) << t_rows[i].token;
      }
      // Strictly ascending also means no token twice.
      if (i > 0) {
        // strcmp compares bytes as unsigned values, so tokens like "\xAD" belong after all the
        // ASCII words.
        EXPECT_LT(strcmp(t_rows[i - 1].token, t_rows[i].token), 0) << t_rows[i].token;
      }
      // Every row is found by the search, and as itself.
      EXPECT_EQ(KyKeywordLookup(static_cast<KyKeywordClass>(t_class), KyStringSliceFromCString(t_rows[i].token)),
                &t_rows[i]);
    }
  }
}

TEST(KeywordTablesTest, FactorAndStatementTablesHoldTheirRowsByType) {
  // Tallies a table's rows by type. A type seen for the first time starts at zero, and comparing
  // whole maps makes an unexpected type fail as well as a wrong count.
  auto t_count_types = [](KyKeywordClass p_class) {
    std::map<uint32_t, uint32_t> t_counts;
    for (uint32_t i = 0; i < Kykeywordcounts[p_class]; i++) t_counts[Kykeywordtables[p_class][i].type]++;
    return t_counts;
  };
  // These add up to 1156, the factor table's full row count.
  std::map<uint32_t, uint32_t> t_factor = {{12, 1},  {20, 1}, {21, 1},  {17, 4},  {19, 2},
                                           {18, 26}, {23, 8}, {24, 2},  {25, 1},  {26, 3},
                                           {27, 1},  {13, 66}, {28, 36}, {15, 288}, {22, 716}};
  EXPECT_EQ(t_count_types(kKyKeywordClassFactor), t_factor);
  // The 138 rows of type 4 and the seven single rows make up the table's 145.
  std::map<uint32_t, uint32_t> t_command = {{4, 138}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}, {14, 1}};
  EXPECT_EQ(t_count_types(kKyKeywordClassCommand), t_command);
}

TEST(KeywordTablesTest, RowsCarryTheirTypesAndCodes) {
  // The table is part of each case because one word can mean different things in different tables:
  // "tool" is type 22 with code 145 as a factor, but type 10 with code 0 in the tool table.
  struct Case {
    KyKeywordClass table;
    const char *token;
    uint32_t type;
    uint16_t which;
  };
  const Case kCases[] = {
      {kKyKeywordClassFactor, "the", 12, 0},
      {kKyKeywordClassFactor, "(", 20, 1},
      {kKyKeywordClassFactor, ")", 21, 0},
      {kKyKeywordClassFactor, "not", 17, 2},
      {kKyKeywordClassFactor, "no", 17, 2},
      {kKyKeywordClassFactor, "there", 17, 5},
      {kKyKeywordClassFactor, "-", 19, 11},
      {kKyKeywordClassFactor, "&&", 18, 13},
      {kKyKeywordClassFactor, "<>", 18, 19},
      {kKyKeywordClassFactor, "\xAD", 18, 19},
      {kKyKeywordClassFactor, "\xB2", 18, 15},
      {kKyKeywordClassFactor, "\xB3", 18, 16},
      {kKyKeywordClassFactor, "wrap", 18, 27},
      {kKyKeywordClassFactor, "ends", 18, 29},
      {kKyKeywordClassFactor, "onto", 23, 7},
      {kKyKeywordClassFactor, "aligned", 23, 14},
      {kKyKeywordClassFactor, "on", 24, 9},
      {kKyKeywordClassFactor, "in", 25, 6},
      {kKyKeywordClassFactor, "rel", 26, 10},
      {kKyKeywordClassFactor, "from", 27, 5},
      {kKyKeywordClassFactor, "bkgnd", 13, 44},
      {kKyKeywordClassFactor, "proj", 13, 41},
      {kKyKeywordClassFactor, "menuitem", 13, 60},
      {kKyKeywordClassFactor, "byte", 13, 64},
      {kKyKeywordClassFactor, "marked", 28, 46},
      {kKyKeywordClassFactor, "layers", 28, 48},
      {kKyKeywordClassFactor, "len", 15, 97},
      {kKyKeywordClassFactor, "length", 15, 97},
      {kKyKeywordClassFactor, "mean", 15, 6},
      {kKyKeywordClassFactor, "templatestack", 15, 219},
      {kKyKeywordClassFactor, "measureunicodetext", 15, 252},
      {kKyKeywordClassFactor, "abbrev", 22, 2},
      {kKyKeywordClassFactor, "system", 22, 7},
      {kKyKeywordClassFactor, "mark", 22, 399},
      {kKyKeywordClassFactor, "name", 22, 214},
      {kKyKeywordClassFactor, "id", 22, 218},
      {kKyKeywordClassFactor, "number", 22, 223},
      {kKyKeywordClassFactor, "tool", 22, 145},
      {kKyKeywordClassFactor, "directory", 22, 42},
      {kKyKeywordClassFactor, "home", 22, 622},
      {kKyKeywordClassFactor, "inv", 22, 269},
      {kKyKeywordClassFactor, "textcolor", 22, 236},
      {kKyKeywordClassFactor, "dragdata", 22, 117},
      {kKyKeywordClassFactor, "userproperties", 22, 641},
      {kKyKeywordClassFactor, "coloroverlay", 22, 650},
      {kKyKeywordClassFactor, "textstyle", 22, 651},
      {kKyKeywordClassCommand, "_internal", 4, 55},
      {kKyKeywordClassCommand, "new", 4, 20},
      {kKyKeywordClassCommand, "create", 4, 20},
      {kKyKeywordClassCommand, "delete", 4, 26},
      {kKyKeywordClassCommand, "stop", 4, 115},
      {kKyKeywordClassCommand, "setprop", 4, 104},
      {kKyKeywordClassCommand, "write", 4, 133},
      {kKyKeywordClassCommand, "end", 10, 0},
      {kKyKeywordClassCommand, "finally", 14, 0},
      {kKyKeywordClassHandler, "private", 3, 7},
      {kKyKeywordClassHandler, "variable", 29, 60},
      {kKyKeywordClassTool, "tool", 10, 0},
      {kKyKeywordClassTool, "select", 16, 24},
      {kKyKeywordClassDateForm, "system", 13, 2000},
      {kKyKeywordClassModifier, "without", 23, 12},
      {kKyKeywordClassModifier, "keyword", 13, 0},
      {kKyKeywordClassOutput, "httponly", 31, 6},
      {kKyKeywordClassOutput, "cookie", 23, 20},
      {kKyKeywordClassVisual, "grey", 30, 39},
      {kKyKeywordClassUnit, "uint8s", 0, 15},
      {kKyKeywordClassExit, "pellisar", 0, 1},
  };
  for (const Case &c : kCases) {
    const KyKeywordEntry *t_entry = Find(c.table, c.token);
    // Stops at the first missing token, because the next checks read through the pointer.
    ASSERT_NE(t_entry, nullptr) << c.token;
    EXPECT_EQ(t_entry->type, c.type) << c.token;
    EXPECT_EQ(t_entry->which, c.which) << c.token;
  }
}

TEST(KeywordTablesTest, LookupFindsOnlyWholeLowerCaseTokens) {
  EXPECT_EQ(Find(kKyKeywordClassFactor, ""), nullptr);
  EXPECT_EQ(Find(kKyKeywordClassFactor, "The"), nullptr);  // callers lower first
  // A shorter and a longer neighbour of "the": the search has to compare lengths as well as the
  // shared bytes.
  EXPECT_EQ(Find(kKyKeywordClassFactor, "th"), nullptr);
  EXPECT_EQ(Find(kKyKeywordClassFactor, "thex"), nullptr);
  EXPECT_EQ(Find(kKyKeywordClassFactor, "["), nullptr);
  EXPECT_EQ(Find(kKyKeywordClassFactor, "zzz"), nullptr);
  // The length of 5 keeps the NUL and the "x". A lookup that stopped at the NUL would wrongly
  // match "the".
  EXPECT_EQ(Find(kKyKeywordClassFactor, std::string("the\0x", 5)), nullptr);
  // The class count is one past the last valid class, so the lookup must refuse it before indexing
  // the tables.
  EXPECT_EQ(Find(static_cast<KyKeywordClass>(kKyKeywordClassCount), "the"), nullptr);
  EXPECT_EQ(KyKeywordLookup(kKyKeywordClassFactor, KyStringSliceMake(nullptr, 0)), nullptr);
}

TEST(KeywordTablesTest, PropertyCodesStayInTheirRanges) {
  // Codes above 640 are exactly the ones that take an array key.
  const std::set<std::string> kKeyed = {"customkeys",   "userproperties", "customproperties", "fillgradient",
                                        "strokegradient", "dropshadow",   "innershadow",      "outerglow",
                                        "innerglow",    "coloroverlay",   "textstyle"};
  const KyKeywordEntry *t_rows = Kykeywordtables[kKyKeywordClassFactor];
  std::set<std::string> t_keyed;
  for (uint32_t i = 0; i < Kykeywordcounts[kKyKeywordClassFactor]; i++) {
    // Of the codes 215 to 221 only 218 may appear, which is the one "id" carries; "name" has 214,
    // just below that range.
    if (t_rows[i].type == kKyTokenTypeProperty) {
      EXPECT_GE(t_rows[i].which, 1) << t_rows[i].token;
      EXPECT_LE(t_rows[i].which, 651) << t_rows[i].token;
      // The name, id and owner forms and the custom codes are made by the
      // parser, never carried by a row.
      EXPECT_TRUE(t_rows[i].which < 215 || t_rows[i].which > 221 || t_rows[i].which == 218) << t_rows[i].token;
      EXPECT_TRUE(t_rows[i].which < 353 || t_rows[i].which > 358) << t_rows[i].token;
      if (t_rows[i].which > 640) t_keyed.insert(t_rows[i].token);
    }
    if (t_rows[i].type == kKyTokenTypeFunction) {
      EXPECT_GE(t_rows[i].which, 1) << t_rows[i].token;
      EXPECT_LE(t_rows[i].which, 252) << t_rows[i].token;
    }
  }
  // Comparing sets works both ways: a keyed word that lost its high code fails, and so does any
  // other word that gained one.
  EXPECT_EQ(t_keyed, kKeyed);
}

TEST(KeywordTablesTest, SynonymsShareOneCode) {
  // Each word is compared with the first of its group, not with a fixed number, so renumbering a
  // whole group together keeps this test passing.
  const std::vector<std::vector<const char *>> kGroups = {
      {"hilite", "hilited", "highlight", "highlighted", "highlite", "highlited", "hilight", "hilighted"},
      {"forecolor", "foregroundcolor", "firstcolor", "textcolor", "thumbcolor"},
      {"backcolor", "backgroundcolor", "secondcolor"},
      {"forepattern", "foregroundpattern", "textpattern", "thumbpattern"},
      {"location", "loc"},
      {"invisible", "inv", "hidden"},
      {"locklocation", "locked", "lockloc"},
      {"label", "title"},
      {"text", "textdata"},
      {"brushpattern", "fillpat", "pattern"},
      {"roundradius", "roundheight", "roundwidth"},
      {"itemdelimiter", "itemdel"},
      {"behavior", "parentscript"},
  };
  for (const auto &t_group : kGroups) {
    const KyKeywordEntry *t_first = Find(kKyKeywordClassFactor, t_group[0]);
    ASSERT_NE(t_first, nullptr) << t_group[0];
    for (const char *t_word : t_group) {
      const KyKeywordEntry *t_entry = Find(kKyKeywordClassFactor, t_word);
      ASSERT_NE(t_entry, nullptr) << t_word;
      EXPECT_EQ(t_entry->which, t_first->which) << t_word;
      EXPECT_EQ(t_entry->type, kKyTokenTypeProperty) << t_word;
    }
  }
}

TEST(CharClassTest, EveryByteHasTheClassOfItsRow) {
  // Holds only the bytes with a special class. Any byte left out, such as a letter or "_", is
  // expected to be class 14.
  std::map<int, int> t_expected;
  auto t_set = [&](const std::string &p_bytes, int p_class) {
    // Reading the bytes as unsigned keeps 0xA0 and above as keys 160 and up, matching the loop
    // over 0 to 255.
    for (unsigned char c : p_bytes) t_expected[c] = p_class;
  };
  // Built by count, since a "\0" literal would convert to an empty string and set nothing.
  t_set(std::string(1, '\0'), 1);
  t_set("\n\r", 2);
  t_set("\t \xA0", 3);
  t_set("#", 4);
  t_set("!%&*+/:<=>^~|\xAD\xB2\xB3", 5);
  t_set("-", 6);
  t_set("0123456789.", 7);
  t_set("(", 8);
  t_set(")", 9);
  t_set("[{", 10);
  t_set("]}", 11);
  t_set(",", 12);
  t_set(";", 13);
  t_set("\\\xAC\xC2", 15);
  t_set("\"", 16);
  t_set("?", 18);
  for (int b = 0; b < 256; b++) {
    int t_class = t_expected.count(b) != 0 ? t_expected[b] : 14;
    EXPECT_EQ(static_cast<int>(Kycharclasses[b]), t_class) << "byte " << b;
  }
}

// Starts at 1 because each name is compared with the one before it. The count of 48 is checked in
// the list test below.
TEST(ConstantsTest, FortyEightConstantsInByteOrderWithTheirValues) {
  for (uint32_t i = 1; i < kKyConstantCount; i++) {
    EXPECT_LT(strcmp(Kyconstants[i - 1].name, Kyconstants[i].name), 0);
  }
  struct Case {
    const char *name;
    std::string text;
    double number;
  };
  // A number is not implied by the text: "colon" carries 58, its character code, yet "space" and
  // "quote" have none. Note that "cr" gives "\n", the same text as "return".
  const Case kCases[] = {
      {"arrow", "29", 29},
      {"backslash", "\\", kKyNoNumber},
      {"colon", ":", 58},
      {"comma", ",", 44},
      {"cr", "\n", kKyNoNumber},
      {"crlf", "\r\n", kKyNoNumber},
      {"empty", "", kKyNoNumber},
      {"end", "\x04", kKyNoNumber},
      {"eof", "\x04", kKyNoNumber},
      {"formfeed", "\x0C", kKyNoNumber},
      {"none", "0", 0},
      {"null", std::string(1, '\0'), kKyNoNumber},
      {"pi", "3.14159265358979323846", 3.14159265358979323846},
      {"quote", "\"", kKyNoNumber},
      {"return", "\n", kKyNoNumber},
      {"scrollbarfactor", "65535", 65535},
      {"slash", "/", 47},
      {"space", " ", kKyNoNumber},
      {"tab", "\t", kKyNoNumber},
      {"watch", "14", 14},
      {"zero", "0", 0},
  };
  for (const Case &c : kCases) {
    const KyConstantEntry *t_constant = KyConstantLookup(KyStringSliceFromCString(c.name));
    ASSERT_NE(t_constant, nullptr) << c.name;
    KyStringSlice t_text = KyConstantGetText(*t_constant);
    // Uses the slice's length, so the single NUL of "null" is compared as one character and not as
    // empty text.
    EXPECT_EQ(std::string(t_text.chars, t_text.length), c.text) << c.name;
    // An exact comparison, which also requires kKyNoNumber to equal itself, so it cannot be a NaN.
    EXPECT_EQ(t_constant->number, c.number) << c.name;
  }
  // "nul" is only the start of "null", and the empty text is a value of "empty", not a name.
  EXPECT_EQ(KyConstantLookup(KyStringSliceFromCString("nul")), nullptr);
  EXPECT_EQ(KyConstantLookup(KyStringSliceFromCString("")), nullptr);
}

TEST(KeywordListsTest, ListsGiveTheTableWordsOnePerLine) {
  KyEvalContext t_commands;
  KyKeywordListCommands(t_commands);
  std::vector<std::string> t_lines = Lines(t_commands);
  // Only the type 4 rows are listed, 138 of the table's 145.
  EXPECT_EQ(t_lines.size(), 138u);
  std::set<std::string> t_words(t_lines.begin(), t_lines.end());
  // Synonyms are listed separately: "create" and "new" both appear although they share code 20.
  for (const char *t_word : {"clear", "delete", "create", "new", "_internal", "put"})
    EXPECT_EQ(t_words.count(t_word), 1u) << t_word;
  // "end" is in the command table, but as type 10, so the list leaves it out.
  EXPECT_EQ(t_words.count("end"), 0u);
  // An underscore sorts before the lower-case letters.
  EXPECT_EQ(t_lines.front(), "_internal");

  KyEvalContext t_functions;
  KyKeywordListFactors(t_functions, kKyTokenTypeFunction);
  t_lines = Lines(t_functions);
  EXPECT_EQ(t_lines.size(), 288u);
  EXPECT_EQ(t_lines.front(), "abs");
  EXPECT_EQ(t_lines.back(), "wordoffset");

  KyEvalContext t_properties;
  KyKeywordListFactors(t_properties, kKyTokenTypeProperty);
  t_lines = Lines(t_properties);
  EXPECT_EQ(t_lines.size(), 716u);
  EXPECT_EQ(t_lines.front(), "abbr");
  EXPECT_EQ(t_lines.back(), "zoombox");

  KyEvalContext t_constants;
  KyKeywordListConstants(t_constants);
  t_lines = Lines(t_constants);
  // Ends the test on a wrong size, so the fixed index 28 below cannot run past the end.
  ASSERT_EQ(t_lines.size(), 48u);
  EXPECT_EQ(t_lines.front(), "arrow");
  // The list holds names, not values, so this line reads "null" and not the NUL character it
  // stands for.
  EXPECT_EQ(t_lines[28], "null");
  EXPECT_EQ(t_lines.back(), "zero");
}

}  // namespace
