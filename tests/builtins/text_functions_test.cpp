// The text, chunk and matching functions run as script text: tables of calls
// over fixed texts with the values they give, and the errors they end with.
#include "builtins/text_functions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "builtins/control.h"
#include "builtins/do.h"
#include "builtins/put.h"
#include "builtins/regex_cache.h"
#include "builtins/repeat.h"
#include "script/expression.h"
#include "script/factories.h"
#include "support/seam_override.h"
#include "support/script_harness.h"
#include "support/test_text.h"

namespace {

// Splits at line feeds with std::getline, which drops a final line feed but keeps empty lines
// elsewhere: "" gives no lines, "a\n" gives one and "\na" gives two, the first empty. The index
// and size checks further down rest on this.
std::vector<std::string> Lines(const std::string &p_text) {
  std::vector<std::string> t_lines;
  std::istringstream t_stream(p_text);
  std::string t_line;
  while (std::getline(t_stream, t_line)) t_lines.push_back(t_line);
  return t_lines;
}

// One row of a value table: the body has to end with normal status and leave exactly this text in
// g.
struct ValueCase {
  std::string body;  // statements of handler t; g is a script global
  std::string g;     // what g holds afterwards
};

// One row of an error table. The length of codes also sets how much of the error list is compared,
// so outer errors beyond it go unchecked.
struct ErrorCase {
  std::string body;
  std::vector<int> codes;  // the leading execution-error codes, inner cause first
};

// Each test builds its scripts as text around a body and reads the answer back from the script
// global g. gtest makes a new fixture object for each test, so the harness is shared by the cases
// of one test but not between tests.
class TextFunctionsTest : public ::testing::Test {
 protected:
  // The text functions are registered after the general ones because they replace entries the
  // general registration put in. The last test of the fixture repeats the general registration to
  // check the opposite order. Repeat is needed as well, since one test loops in script to fill the
  // regex cache.
  void SetUp() override {
    KyControlRegisterStatements();
    KyRepeatRegisterStatement();
    KyPutRegisterStatements();
    KyDoRegisterStatements();
    KyFunctionsRegister();
    KyTextFunctionsRegister();
  }
  // Compiled patterns are dropped after each test, so no test here starts with what an earlier one
  // left in the regex cache.
  void TearDown() override {
    KyRegexCacheFlush();
  }

  // The body is handler t from line 3 on; p_more adds handlers after it.
  KyScriptOutcome run(const std::string &p_body, const std::string &p_more = "") {
    if (!harness.load("global g\non t\n" + p_body + "\nend t\n" + p_more)) {
      // A body that does not parse marks the test as failed but does not stop it: the caller goes
      // on with an empty outcome, so further mismatches for the same case may follow this message.
      ADD_FAILURE() << "does not parse: " << p_body << "\n" << harness.parseerrors();
      return KyScriptOutcome{};
    }
    return harness.call("t");
  }

  // Loads and runs each case as a script of its own, with p_more behind every one. The checks are
  // EXPECTs, so one bad case does not hide the rest, and the body is printed to tell them apart.
  void expectvalues(const std::vector<ValueCase> &p_cases, const std::string &p_more = "") {
    for (const ValueCase &t_case : p_cases) {
      KyScriptOutcome t_out = run(t_case.body, p_more);
      EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_case.body << "\n" << t_out.execerrors;
      EXPECT_EQ(harness.global("g"), t_case.g) << t_case.body;
    }
  }

  // The counterpart of expectvalues for bodies that must fail. It does not look at g.
  void expecterrors(const std::vector<ErrorCase> &p_cases, const std::string &p_more = "") {
    for (const ErrorCase &t_case : p_cases) {
      KyScriptOutcome t_out = run(t_case.body, p_more);
      EXPECT_EQ(t_out.status, kKyExecStatusError) << t_case.body;
      // Asks for as many codes as the case lists: {kKyErrorOffsetSkip} compares one code, while
      // {kKyErrorFunctionHandler, kKyErrorOffsetSkip} compares the first two in order.
      EXPECT_EQ(FirstErrorCodes(t_out.execerrors, t_case.codes.size()), t_case.codes) << t_case.body << "\n"
                                                                                      << t_out.execerrors;
    }
  }

  KyScriptHarness harness;
};

// ---------------------------------------------------------------------------
// length, case, isNumber

TEST_F(TextFunctionsTest, LengthCaseAndNumbers) {
  // A number is measured as its text, so 12.5 has length 4, and an array used as text has length
  // 0. The literals with \xC0 and \xE0 are split in two because B and b are hex digits and would
  // otherwise be read as part of the escape.
  expectvalues({
      {"put length(\"abc\") into g", "3"},
      {"put the length of 12.5 into g", "4"},
      {"put length(\"\") into g", "0"},
      {"put 1 into tA[1]\nput length(tA) into g", "0"},
      {"put toUpper(\"abc1\") into g", "ABC1"},
      {"put the upper of \"x\" into g", "X"},
      // Native case mapping beyond ASCII: A grave becomes a grave.
      {"put lower(\"\xC0" "B\") into g", "\xE0" "b"},
      {"put tolower(\"MiX\") into g", "mix"},
      {"put isNumber(\"12.5\") into g", "true"},
      {"put isNumber(\"abc\") into g", "false"},
      {"put isNumber(\"\") into g", "false"},
      {"put isNumber(3 + 4) into g", "true"},
  });
}

// ---------------------------------------------------------------------------
// The offset family

TEST_F(TextFunctionsTest, OffsetsCountFromTheSkipPoint) {
  // The answer counts from the skip point, not from the start of the text: skipping 2 characters
  // of "abcb" leaves "cb", where "b" is at 2. A skip of 1.4 counts as 1, and a skip to or past the
  // end gives 0. Without wholeMatches a part of a piece is enough, so "b" is found in item 1 of
  // "ab,b"; with it the answer is item 2. In the lineDelimiter cases, skipping 1 passes the line
  // feed and leaves "b;c;d", so "d" is piece 3.
  expectvalues({
      {"put offset(\"b\", \"abcb\") into g", "2"},
      {"put offset(\"b\", \"abcb\", 2) into g", "2"},
      {"put offset(\"b\", \"abcb\", 9) into g", "0"},
      {"put offset(\"b\", \"abcb\", 4) into g", "0"},
      {"put offset(\"c\", \"abc\", 2) into g", "1"},
      {"put offset(\"b\", \"abcb\", 1.4) into g", "1"},
      {"put offset(\"\", \"abc\") into g", "0"},
      {"put offset(\"B\", \"abcb\") into g", "2"},
      {"set the caseSensitive to true\nput offset(\"B\", \"abcb\") into g", "0"},
      {"put offset(\"x\", \"\") into g", "0"},
      // Lines and items, the delimiters counted from the skip point.
      {"put lineOffset(\"c\", \"a\" & cr & \"b\" & cr & \"c\") into g", "3"},
      {"put lineOffset(\"c\", \"a\" & cr & \"b\" & cr & \"c\", 1) into g", "2"},
      {"put lineOffset(\"c\", \"a\" & cr & \"b\" & cr & \"c\", 5) into g", "0"},
      {"put itemOffset(\"c\", \"a,b,c\") into g", "3"},
      {"put itemOffset(\"c\", \"a,b,c\", 1) into g", "2"},
      {"set the itemDelimiter to \";\"\nput itemOffset(\"c\", \"a,b;c\") into g", "2"},
      {"put itemOffset(\"b\", \"ab,b\") into g", "1"},
      {"set the wholeMatches to true\nput itemOffset(\"b\", \"ab,b\") into g", "2"},
      {"set the wholeMatches to true\nput itemOffset(\"b\", \"ab,bc\") into g", "0"},
      // Skipped lines are counted at line feeds; the answer at the
      // lineDelimiter.
      {"set the lineDelimiter to \";\"\nput lineOffset(\"d\", \"a;x\" & lf & \"b;c;d\") into g", "4"},
      {"set the lineDelimiter to \";\"\nput lineOffset(\"d\", \"a;x\" & lf & \"b;c;d\", 1) into g", "3"},
      // Words: a quoted word with blanks is one word, quotes included.
      {"put wordOffset(\"c\", \"a b c\") into g", "3"},
      {"put wordOffset(\"c\", \"a b c\", 1) into g", "2"},
      {"put wordOffset(\"c\", \"a\" && quote & \"b c\" & quote && \"c\") into g", "2"},
      {"put wordOffset(\"c\", quote & \"b c\" & quote && \"c\", 1) into g", "1"},
      {"put wordOffset(\"c\", \"  a   b  c\", 2) into g", "1"},
      {"put wordOffset(\"c\", \"a b\", 7) into g", "0"},
      {"set the wholeMatches to true\n"
       "put wordOffset(quote & \"b c\" & quote, \"a\" && quote & \"b c\" & quote) into g",
       "2"},
      {"set the wholeMatches to true\nput wordOffset(\"b\", \"ab b\") into g", "2"},
  });
}

// Calls the skipping step behind the offset functions directly, so the text left over can be seen
// and not just the position computed from it.
TEST_F(TextFunctionsTest, SkippingUnits) {
  struct SkipCase {
    const char *text;
    KyChunkType unit;
    uint32_t skip;
    const char *rest;
  };
  // Skipping a line or an item also takes the delimiter after it, so two lines off "ab\ncd\nef"
  // leave "ef". Skipping a word leaves the blanks that follow: two words off "a b  c" leave "  c".
  // Skipping more units than there are leaves an empty rest.
  const SkipCase kCases[] = {
      {"ab\ncd\nef", kKyChunkTypeLine, 2, "ef"},
      {"ab\ncd", kKyChunkTypeLine, 3, ""},
      {"a;b;c", kKyChunkTypeItem, 1, "b;c"},
      {"a b  c", kKyChunkTypeWord, 2, "  c"},
      // A quote left open ends at the line feed, which is not part of it.
      {"\"a b\ncd e", kKyChunkTypeWord, 1, "\ncd e"},
      {"\"a b\" c", kKyChunkTypeWord, 1, " c"},
      {"abc", kKyChunkTypeCharacter, 1, "bc"},
      {"abc", kKyChunkTypeCharacter, 5, ""},
  };
  for (const SkipCase &t_case : kCases) {
    // The last argument is the item delimiter. It is ";" here, and the line and word cases must
    // come out right regardless of it.
    KyStringSlice t_rest = KyOffsetSkipUnits(KyStringSliceMake(t_case.text, static_cast<uint32_t>(strlen(t_case.text))),
                                             t_case.unit, t_case.skip, ';');
    // The result is a pointer with a length, so the string is built from both and not read up to a
    // terminator.
    EXPECT_EQ(std::string(t_rest.chars, t_rest.length), t_case.rest) << t_case.text;
  }
}

// ---------------------------------------------------------------------------
// replaceText, matchText, matchChunk

TEST_F(TextFunctionsTest, ReplaceTextReplacesLeftToRight) {
  // An empty pattern gives an empty result, not the unchanged text. A pattern that can match
  // nothing, such as "x*" on "aaa", leaves the text as it was instead of inserting or looping.
  // "^a" replaces just the first letter of "aaa", since the rest no longer counts as the start.
  expectvalues({
      {"put replaceText(\"aaa\", \"^a\", \"b\") into g", "baa"},
      {"put replaceText(\"aaa\", \"\", \"b\") into g", ""},
      {"put replaceText(\"aaa\", \"x*\", \"b\") into g", "aaa"},
      {"put replaceText(\"abab\", \"b\", \"XY\") into g", "aXYaXY"},
      {"put replaceText(\"a1b22c\", \"[0-9]+\", \"#\") into g", "a#b#c"},
      {"put replaceText(\"\", \"a\", \"b\") into g", ""},
      // Always case-sensitive, whatever the caseSensitive.
      {"put replaceText(\"ABC\", \"b\", \"x\") into g", "ABC"},
      // The replacement ends at its first NUL byte.
      {"put replaceText(\"abc\", \"b\", \"x\" & null & \"y\") into g", "axc"},
      // The rest after a match is a new subject: "^" would not see it, but
      // a look-behind does not see the bytes already passed either.
      {"put replaceText(\"aab\", \"(?<=a)a\", \"x\") into g", "axb"},
  });
}

// The function touch leaves a mark in g when it is called, so g still holding "no" proves that the
// text parameter was not evaluated.
TEST_F(TextFunctionsTest, ReplaceTextWithAnEmptyPatternDoesNotEvaluateTheText) {
  const std::string t_touch = "function touch\n  put \"touched\" into g\n  return \"abc\"\nend touch\n";
  // The value goes to "get" and not into g, otherwise the result of replaceText would overwrite
  // the mark under test.
  ASSERT_EQ(run("put \"no\" into g\nget replaceText(touch(), \"\", \"x\")", t_touch).status, kKyExecStatusNormal);
  EXPECT_EQ(harness.global("g"), "no");
  // A bad pattern is reported before the text is evaluated.
  EXPECT_EQ(run("put \"no\" into g\nget replaceText(touch(), \"(\", \"x\")", t_touch).status, kKyExecStatusError);
  EXPECT_EQ(harness.global("g"), "no");
}

// The text is evaluated after the pattern was compiled; a text that
// compiles more patterns than the cache holds must not leave the function
// with a record that is gone.
TEST_F(TextFunctionsTest, PatternsSurviveTextThatCompilesOthers) {
  // Each call of churn compiles 25 different patterns, "q1" to "q25", while the outer function
  // already holds its own compiled pattern. Its return value "abcb" is then matched with that
  // outer pattern.
  const std::string t_churn =
      "function churn\n"
      "  repeat with i = 1 to 25\n"
      "    get replaceText(\"q\", \"q\" & i, \"\")\n"
      "  end repeat\n"
      "  return \"abcb\"\n"
      "end churn\n";
  // The answers can come only from the outer patterns: in "abcb" both b's become x, "(c)(b)"
  // captures c and b, and the group in "c(b)" is character 4.
  expectvalues(
      {
          {"put replaceText(churn(), \"b\", \"x\") into g", "axcx"},
          {"put matchText(churn(), \"(c)(b)\", a, b) && a & b into g", "true cb"},
          {"put matchChunk(churn(), \"c(b)\", s, e) && s & \",\" & e into g", "true 4,4"},
      },
      t_churn);
}

// Variables are written on failure too: a held "z" and is emptied both when its group took no part
// and when nothing matched. Where the text is itself one of the variables, it must be read before
// the groups are stored; "abc" then gives "bc" from a and b.
TEST_F(TextFunctionsTest, MatchTextFillsTheVariablesWithGroups) {
  expectvalues({
      {"put \"z\" into a\nput matchText(\"abd\", \"(x)?b(d)\", a, b) & \"[\" & a & \"][\" & b & \"]\" into g",
       "true[][d]"},
      {"put \"z\" into a\nput matchText(\"abc\", \"x(y)\", a) & \"[\" & a & \"]\" into g", "false[]"},
      {"put matchText(\"abc\", \"b\") into g", "true"},
      // A local never given a value reads as its name until emptied.
      {"put matchText(\"abc\", \"x(y)\", u) & \"[\" & u & \"]\" into g", "false[]"},
      {"put matchText(\"ABC\", \"b\") into g", "false"},
      {"put matchText(\"ABC\", \"(?i)b\") into g", "true"},
      // More variables than groups: the extra ones are emptied.
      {"put \"z\" into b\nput matchText(\"abc\", \"(b)\", a, b) & a & \"[\" & b & \"]\" into g", "trueb[]"},
      // The text may be one of the variables.
      {"put \"abc\" into a\nput matchText(a, \"(b)(c)\", a, b) && a & b into g", "true bc"},
      // In the list a backslash keeps a quote inside the literal.
      {"put matchText(quote, \"\\\"\") into g", "true"},
      {"put matchText(\"x\", \"\") into g", "true"},
  });
}

// Positions count from 1 and the end is included. In "abcdef" the groups "bc" and "ef" are 2 to 3
// and 5 to 6, written without separators as 2356. The containers are taken in pairs, a start and
// an end for each group.
TEST_F(TextFunctionsTest, MatchChunkGivesFirstAndLastPositions) {
  expectvalues({
      {"put matchChunk(\"abc\", \"(b)\", s, e) && s & \",\" & e into g", "true 2,2"},
      {"put matchChunk(\"abcdef\", \"(b.)d(ef)\", s1, e1, s2, e2) && s1 & e1 & s2 & e2 into g", "true 2356"},
      // A group that took no part, or no match, empties both.
      {"put 1 into s\nput 1 into e\nput matchChunk(\"ac\", \"a(b)?c\", s, e) & \"[\" & s & e & \"]\" into g",
       "true[]"},
      {"put 1 into s\nput matchChunk(\"ac\", \"x(y)\", s, e) & \"[\" & s & e & \"]\" into g", "false[]"},
      // A last container without a partner is left alone.
      {"put \"z\" into s\nput matchChunk(\"abc\", \"(b)\", p, q, s) && p & q & s into g", "true 22z"},
      // Containers may be array elements.
      {"put matchChunk(\"abc\", \"(c)\", tA[1], tA[2]) && tA[1] & tA[2] into g", "true 33"},
  });
}

// Variable 50 receives the whole match, variable 51 group 1 again.
TEST_F(TextFunctionsTest, GroupNumbersWrapAfterFortyNine) {
  // Builds 49 one-character groups and a text of 49 letters, a at odd places and b at even ones.
  // Groups 1, 2 and 49 therefore give "aba", and variable 51 gives "a" once more.
  std::string t_pattern, t_text, t_variables;
  for (int i = 1; i <= 49; i++) {
    t_pattern += "(.)";
    t_text += static_cast<char>(i % 2 == 0 ? 'b' : 'a');
  }
  // Each name brings its own leading comma, so the list can be appended directly after the pattern
  // literal.
  for (int i = 1; i <= 51; i++) t_variables += ", v" + std::to_string(i);
  expectvalues({
      {"put matchText(\"" + t_text + "\", \"" + t_pattern + "\"" + t_variables +
           ") && v1 & v2 & v49 && v50 && v51 into g",
       "true aba " + t_text + " a"},
  });
  // Pair 50 receives the whole match, pair 51 group 1 again.
  std::string t_pairs;
  // The "x" put before text and pattern below lies outside the groups and moves them by one: group
  // 1 is at 2, group 49 at 50. The whole match then starts at 1, where no group starts, so pair 50
  // cannot be mistaken for a group.
  for (int i = 1; i <= 51; i++) t_pairs += ", s" + std::to_string(i) + ", e" + std::to_string(i);
  expectvalues({
      {"put matchChunk(\"x" + t_text + "\", \"x" + t_pattern + "\"" + t_pairs + ") && s1 & \",\" & e1 && s49 & \",\" & "
       "e49 && s50 & \",\" & e50 && s51 & \",\" & e51 into g",
       "true 2,2 50,50 1,50 2,2"},
  });
}

// Covers three kinds of failure: patterns that do not compile, parameters that are not usable
// variables, and parameters whose evaluation fails.
TEST_F(TextFunctionsTest, MatchingErrors) {
  // The regular-expression error text is the token.
  KyScriptOutcome t_out = run("put replaceText(\"a\", \"(\", \"b\") into g");
  // An ASSERT, because the next check takes the first error line by index and would read past the
  // end of an empty list.
  ASSERT_EQ(FirstErrorCodes(t_out.execerrors, 1), (std::vector<int>{kKyErrorReplacePattern}));
  // The wording belongs to the regular-expression library, so the check asks just for something
  // after "code,3,1," and does not compare the text.
  EXPECT_GT(Lines(t_out.execerrors)[0].size(), (ErrorLine(kKyErrorReplacePattern, 3, 1) + ",").size())
      << t_out.execerrors;
  t_out = run("put matchText(\"a\", \"[a\") into g");
  ASSERT_EQ(FirstErrorCodes(t_out.execerrors, 1), (std::vector<int>{kKyErrorMatchPattern}));
  EXPECT_GT(Lines(t_out.execerrors)[0].size(), (ErrorLine(kKyErrorMatchPattern, 3, 1) + ",").size())
      << t_out.execerrors;

  // matchText refuses an array element that matchChunk accepts. A failing parameter of the match
  // functions adds kKyErrorParameter between the cause and the function's own error; replaceText
  // adds no such middle code. A failing text and a failing replacement both end in
  // kKyErrorReplaceText.
  expecterrors({
      {"put matchText(\"a\", \"(a)\", \"lit\") into g", {kKyErrorMatchVariable}},
      // An element is a container but not a variable.
      {"put matchText(\"a\", \"(a)\", tA[1]) into g", {kKyErrorMatchVariable}},
      {"put matchChunk(\"a\", \"(a)\", s, \"lit\") into g", {kKyErrorMatchVariable}},
      {"put matchText(nosuch(), \"a\") into g", {kKyErrorFunctionHandler, kKyErrorParameter, kKyErrorMatchText}},
      {"put matchText(\"a\", nosuch()) into g", {kKyErrorFunctionHandler, kKyErrorParameter, kKyErrorMatchPattern}},
      {"put replaceText(nosuch(), \"a\", \"b\") into g", {kKyErrorFunctionHandler, kKyErrorReplaceText}},
      {"put replaceText(\"a\", nosuch(), \"b\") into g", {kKyErrorFunctionHandler, kKyErrorReplacePattern}},
      {"put replaceText(\"a\", \"a\", nosuch()) into g", {kKyErrorFunctionHandler, kKyErrorReplaceText}},
  });
}

// A match that gives up on its limits is an error, not "false" or text left
// half replaced.
TEST_F(TextFunctionsTest, HostilePatternsEndWithAnError) {
  // The nested repeat can divide the run of a's in a number of ways that doubles with each letter,
  // and the final b makes every one of them fail. Backtracking therefore reaches the match limit
  // long before it could answer "no match".
  const std::string t_text = "put \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab\" into x\n";
  const char *kCalls[] = {
      "put matchText(x, \"(a+)+$\") into g",
      "put matchChunk(x, \"(a+)+$\", s, e) into g",
      "put replaceText(x, \"(a+)+$\", \"\") into g",
  };
  const char *kCodes[] = {"301,5,1,match limit exceeded", "301,5,1,match limit exceeded",
                          "501,5,1,match limit exceeded"};
  for (uint32_t i = 0; i < 3; i++) {
    // Loaded here and not through run(), because run() would call the handler with call() and this
    // test needs callonfiber().
    ASSERT_TRUE(harness.load("global g\non t\nput \"none\" into g\n" + t_text + kCalls[i] + "\nend t\n"));
    KyScriptOutcome t_out = harness.callonfiber("t", {}, 256 * 1024);
    EXPECT_EQ(t_out.status, kKyExecStatusError) << kCalls[i];
    EXPECT_EQ(Lines(t_out.execerrors)[0], kCodes[i]) << t_out.execerrors;
    EXPECT_EQ(harness.global("g"), "none");
  }
}

// ---------------------------------------------------------------------------
// merge and value

TEST_F(TextFunctionsTest, MergeReplacesBlocks) {
  // In "a[[1]]]b"-like text the first "]]" closes the block and the third bracket stays as text,
  // yet in "[[tA[1]]]" the bracket after 1 closes the subscript first and the block ends at the
  // last two. "put the result after g" adds nothing to "7", which shows that the block's result
  // was emptied.
  expectvalues({
      {"put merge(\"a[[1+1]]b\") into g", "a2b"},
      {"put merge(\"[[x]\") into g", "[[x]"},
      {"put merge(\"\") into g", ""},
      {"put merge(\"a[[1]]]\") into g", "a1]"},
      {"put \"x\" into tA[1]\nput merge(\"<[[tA[1]]]>\") into g", "<x>"},
      {"put 5 into tVar\nput merge(\"v=[[tVar]];\") into g", "v=5;"},
      // A lone "]" inside does not close.
      {"put merge(\"[[1]2]]\") into g", "[[1]2]]"},
      // Statements: the block becomes the result, which is then emptied.
      {"put merge(\"a<?return 7?>b\") into g", "a7b"},
      {"put merge(\"a<?put 3 into tVar?>b\") && tVar into g", "ab 3"},
      {"put merge(\"<?return 7?>\") into g\nput the result after g", "7"},
      {"put merge(\"a<?return 7\") into g", "a<?return 7"},
      // Failing blocks stay with their tags.
      {"put merge(\"a<?put into?>b\") into g", "a<?put into?>b"},
      {"put merge(\"a[[1+]]b[[2]]\") into g", "a[[1+]]b2"},
      {"put merge(\"[[nosuch()]]\") into g", "[[nosuch()]]"},
      // Replaced text is not scanned again.
      {"put \"[[1+1]]\" into s\nput merge(\"[[s]]\") into g", "[[1+1]]"},
  });
  // Failures inside blocks are not errors.
  KyScriptOutcome t_out = run("put merge(\"[[nosuch()]]<?put into?>\") into g");
  // Both blocks fail, one when it runs and one when it is parsed, but the call ends normally and
  // the error list holds no trace of them.
  EXPECT_EQ(t_out.status, kKyExecStatusNormal);
  EXPECT_EQ(t_out.execerrors, "");
}

// The text is evaluated with the variables of the calling handler, which is how "tVar * 2" gives
// 8. Empty text gives empty and no error, and the list "1,2" comes back as it stands.
TEST_F(TextFunctionsTest, ValueEvaluatesTextInTheHandler) {
  expectvalues({
      {"put value(\"1+2\") into g", "3"},
      {"put the value of \"2*3\" into g", "6"},
      {"put value(\"\") into g", ""},
      {"put 4 into tVar\nput value(\"tVar * 2\") into g", "8"},
      {"put value(\"1,2\") into g", "1,2"},
      {"put value(\"upper(\" & quote & \"a\" & quote & \")\") into g", "A"},
  });
  KyScriptOutcome t_out = run("put value(\"1 +\") into g");
  EXPECT_EQ(t_out.status, kKyExecStatusError);
  // The error carries the source text "1 +" as its token. The whole list is searched because
  // errors from parsing that text may stand before it.
  EXPECT_NE(t_out.execerrors.find(ErrorLine(kKyErrorValueExpression, 3, 1, "1 +")), std::string::npos)
      << t_out.execerrors;
  // Two expressions are not one.
  EXPECT_EQ(run("put value(\"1 2\") into g").status, kKyExecStatusError);
  // No object can be resolved without stacks.
  t_out = run("put value(\"1\", button 1) into g");
  EXPECT_EQ(t_out.status, kKyExecStatusError);
  EXPECT_NE(t_out.execerrors.find(ErrorLine(kKyErrorValueObject, 3, 1)), std::string::npos) << t_out.execerrors;
  expecterrors({{"put value(nosuch()) into g", {kKyErrorFunctionHandler, kKyErrorValueSource}}});
}

// ---------------------------------------------------------------------------
// The running call

TEST_F(TextFunctionsTest, ParamsOfTheRunningCall) {
  // The handler f joins its answers with "|" so that empty ones can be seen. For f(1, "x")
  // param(0) is the name f, param(2) is x and param(7) is empty, which gives "fx|" at the end.
  const std::string t_more =
      "function f a, b\n  return params() & \"|\" & paramCount() & \"|\" & param(0) & param(2) & \"|\" & param(7)\n"
      "end f\n"
      "on m\n  put the params into g\nend m\n";
  // A function call is shown with parentheses, a command with a space after its name, so m without
  // parameters reads "m " with the space kept. The param(1.6) case asks about handler t, which is
  // called without parameters.
  expectvalues(
      {
          {"put f(1, \"x\") into g", "f(\"1\",\"x\")|2|fx|"},
          {"put f() into g", "f()|0|f|"},
          {"m 1, \"x y\"", "m \"1\",\"x y\""},
          {"m", "m "},
          {"put param(1.6) into g", ""},
      },
      t_more);
  expecterrors({{"put param(\"abc\") into g", {kKyErrorParamNotNumber}}});
}

TEST_F(TextFunctionsTest, ParamsMakeTheirOwnTextOfNumbers) {
  // "params" quotes each parameter as text, inner quotes as they are.
  const std::string t_more = "function f\n  return the params\nend f\n";
  expectvalues({{"put f(2.5, quote) into g", "f(\"2.5\",\"\"\")"}}, t_more);
}

// The name lists are laid out by line, and an empty line keeps its place, so the checks can go by
// index.
TEST_F(TextFunctionsTest, NamesOfVariables) {
  KyScriptOutcome t_out = run("local tLocal\nput 1 into tLocal\nput the localNames into g");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  std::vector<std::string> t_lines = Lines(harness.global("g"));
  ASSERT_GE(t_lines.size(), 2u) << harness.global("g");
  EXPECT_EQ(t_lines[0], "");
  EXPECT_NE(t_lines[1].find("tLocal"), std::string::npos) << harness.global("g");
  // The script's g must not begin a later line of the localNames, because it is a global and not a
  // local of t.
  EXPECT_EQ(harness.global("g").find("\ng"), std::string::npos) << harness.global("g");

  t_out = run("put the variableNames into g");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  // The script's global g is seen by the handler.
  t_lines = Lines(harness.global("g"));
  // The exact count matters before index 3 is read: g has to stand alone on the fourth and last
  // line.
  ASSERT_EQ(t_lines.size(), 4u) << harness.global("g");
  EXPECT_EQ(t_lines[3], "g");
}

// Both globals are declared, but gB is not given a value and so must be missing from the list.
TEST_F(TextFunctionsTest, GlobalNamesListThoseWithValues) {
  KyScriptOutcome t_out = run("global gA, gB\nput 1 into gA\nput the globalNames into g");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  // Commas are added at both ends so that the first and last names can also be found as ",name,".
  // Without them a search for gA could also hit a longer name.
  std::string t_names = "," + harness.global("g") + ",";
  EXPECT_NE(t_names.find(",gA,"), std::string::npos) << t_names;
  EXPECT_EQ(t_names.find(",gB,"), std::string::npos) << t_names;
  EXPECT_EQ(t_names.find('\n'), std::string::npos) << t_names;
  t_out = run("global gC\nput 1 into gC\nput globals() into g");
  EXPECT_NE(("," + harness.global("g") + ",").find(",gC,"), std::string::npos);
}

// Looks for sample words and not for whole lists. Each list must also keep to its own kind: "put"
// is not a function and "offset" is not a property. Property names are looked up in lower case.
TEST_F(TextFunctionsTest, VocabularyLists) {
  ASSERT_EQ(run("put the commandNames into g").status, kKyExecStatusNormal);
  std::vector<std::string> t_commands = Lines(harness.global("g"));
  EXPECT_NE(std::find(t_commands.begin(), t_commands.end(), "put"), t_commands.end());

  ASSERT_EQ(run("put the functionNames into g").status, kKyExecStatusNormal);
  std::vector<std::string> t_functions = Lines(harness.global("g"));
  EXPECT_NE(std::find(t_functions.begin(), t_functions.end(), "offset"), t_functions.end());
  EXPECT_NE(std::find(t_functions.begin(), t_functions.end(), "globals"), t_functions.end());
  EXPECT_EQ(std::find(t_functions.begin(), t_functions.end(), "put"), t_functions.end());

  ASSERT_EQ(run("put propertyNames() into g").status, kKyExecStatusNormal);
  std::vector<std::string> t_properties = Lines(harness.global("g"));
  EXPECT_NE(std::find(t_properties.begin(), t_properties.end(), "itemdelimiter"), t_properties.end());
  EXPECT_EQ(std::find(t_properties.begin(), t_properties.end(), "offset"), t_properties.end());

  ASSERT_EQ(run("put the constantNames into g").status, kKyExecStatusNormal);
  // An exact count, so adding or removing a constant makes this line fail until the number is
  // changed with it.
  EXPECT_EQ(Lines(harness.global("g")).size(), 48u);
}

// Both ways of reading the result, with "the" and as a function call, must give what handler r
// returned.
TEST_F(TextFunctionsTest, ResultIsACopy) {
  const std::string t_more = "on r\n  return \"done\"\nend r\n";
  expectvalues(
      {
          {"r\nput the result into g", "done"},
          {"r\nput result() into g", "done"},
      },
      t_more);
}

// ---------------------------------------------------------------------------
// keys and extents

TEST_F(TextFunctionsTest, KeysAndExtentsOfArrays) {
  ASSERT_EQ(run("put 1 into tA[\"x\"]\nput 2 into tA[\"yy\"]\nput the keys of tA into g").status,
            kKyExecStatusNormal);
  std::vector<std::string> t_keys = Lines(harness.global("g"));
  // Compared as a set, since the order of an array's keys is not part of what is tested.
  EXPECT_EQ(std::set<std::string>(t_keys.begin(), t_keys.end()), (std::set<std::string>{"x", "yy"}));
  // Extents give one line per dimension with its lowest and highest index: keys "1,1" and "2,3"
  // span 1 to 2 and 1 to 3. A key that is not a number gives no extents. In the last case the key
  // list has to be complete before it overwrites the array it came from.
  expectvalues({
      {"put keys(\"abc\") into g", ""},
      {"put the extents of \"abc\" into g", ""},
      {"put 1 into tA[\"1,1\"]\nput 1 into tA[\"2,3\"]\nput extents(tA) into g", "1,2\n1,3"},
      {"put 1 into tA[\"k\"]\nput extents(tA) into g", ""},
      // The keys of a container's own array replace it.
      {"put 1 into tA[\"only\"]\nput keys(tA) into tA\nput tA into g", "only"},
  });
  expecterrors({
      {"put keys(nosuch()) into g", {kKyErrorFunctionHandler, kKyErrorKeysSource}},
      {"put extents(nosuch()) into g", {kKyErrorFunctionHandler, kKyErrorExtentsSource}},
  });
}

// A clipboard of four types; the drag board cannot be read.
struct FourTypes : KyBoardTypes {
  bool querytypes(KyPropertyCode p_board, uint32_t *r_types, uint32_t p_max, uint32_t &r_count) override {
    // Refuses before anything is written: another board, or room for fewer than four types, leaves
    // r_types and r_count as they were.
    if (p_board != kKyPropertyClipboardData || p_max < 4) return false;
    const uint32_t kTypes[] = {kKyBoardTypeStyles, kKyBoardTypeText, kKyBoardTypeHtml, kKyBoardTypeFiles};
    for (uint32_t i = 0; i < 4; i++) r_types[i] = kTypes[i];
    r_count = 4;
    return true;
  }
};

TEST_F(TextFunctionsTest, KeysOfABoard) {
  // No board can be read: the keys are empty and the result says why.
  KyScriptOutcome t_out = run("put \"x\" into g\nput the keys of the clipboarddata into g");
  EXPECT_EQ(t_out.status, kKyExecStatusNormal);
  EXPECT_EQ(harness.global("g"), "");
  EXPECT_EQ(t_out.result, "unable to query clipboard");

  FourTypes t_four;
  // Declared after t_four, so it is destroyed first and the seam is given back while the object it
  // points to still exists.
  KySeamOverride<KyBoardTypes> t_use(t_four);
  t_out = run("put the keys of the clipboarddata into g");
  // Four types give eight names, because one type can be offered under several. Repeats are kept,
  // which is why "text" appears three times.
  EXPECT_EQ(harness.global("g"), "styledText\nstyles\nrtf\nunicode\ntext\ntext\nfiles\ntext");
  // FourTypes refuses this board, so the answer must match the one given when no board could be
  // read, down to the word "clipboard" in the result.
  t_out = run("put keys(the dragdata) into g");
  EXPECT_EQ(harness.global("g"), "");
  EXPECT_EQ(t_out.result, "unable to query clipboard");
}

// ---------------------------------------------------------------------------
// Errors at the function's place

TEST_F(TextFunctionsTest, FailedParametersGiveTheFunctionsError) {
  // A parameter that fails to evaluate puts its cause before the function's own code. The skip "x"
  // evaluates well and fails only as a number, so kKyErrorOffsetSkip comes first there. isNumber
  // answers "false" for text that is no number, but a parameter that cannot be evaluated is still
  // an error.
  expecterrors({
      {"put length(nosuch()) into g", {kKyErrorFunctionHandler, kKyErrorLengthSource}},
      {"put offset(\"a\", \"b\", \"x\") into g", {kKyErrorOffsetSkip}},
      {"put offset(nosuch(), \"b\") into g", {kKyErrorFunctionHandler, kKyErrorOffsetString}},
      {"put offset(\"a\", nosuch()) into g", {kKyErrorFunctionHandler, kKyErrorOffsetText}},
      {"put wordOffset(\"a\", \"b\", nosuch()) into g", {kKyErrorFunctionHandler, kKyErrorOffsetSkip}},
      {"put lower(nosuch()) into g", {kKyErrorFunctionHandler, kKyErrorLowerSource}},
      {"put upper(nosuch()) into g", {kKyErrorFunctionHandler, kKyErrorUpperSource}},
      {"put isNumber(nosuch()) into g", {kKyErrorFunctionHandler, kKyErrorIsNumberSource}},
      {"put merge(nosuch()) into g", {kKyErrorFunctionHandler, kKyErrorMergeSource}},
      {"put param(nosuch()) into g", {kKyErrorFunctionHandler, kKyErrorParamNotNumber}},
  });
  // The function's line and column: "put" starts the token before its word.
  KyScriptOutcome t_out = run("put 1 into x\nput length(nosuch()) into g");
  EXPECT_NE(t_out.execerrors.find(ErrorLine(kKyErrorLengthSource, 4, 1)), std::string::npos) << t_out.execerrors;
}

TEST_F(TextFunctionsTest, RegistrationReplacesTheFramesInEitherOrder) {
  // SetUp registered the general functions before the text functions. Running the general
  // registration again makes it the later one, and it must not put its own entries back.
  KyFunctionsRegister();
  std::unique_ptr<KyExpression> t_node = KyNewFunction(kKyFunctionMatchChunk);
  // The cast gives null if the factory returned some other class, so the ASSERT below has to come
  // before the pointer is used.
  KyMatchText *t_match = dynamic_cast<KyMatchText *>(t_node.get());
  ASSERT_NE(t_match, nullptr);
  // matchChunk is served by the same class as matchText; this flag is what makes it report
  // positions.
  EXPECT_TRUE(t_match->getpositionsflag());
  t_node.reset();
  t_node = KyNewFunction(kKyFunctionWordOffset);
  // The class is shared here too: wordOffset is a KyItemOffset whose unit is set to words, so the
  // class alone would not prove the right registration.
  KyItemOffset *t_offset = dynamic_cast<KyItemOffset *>(t_node.get());
  ASSERT_NE(t_offset, nullptr);
  EXPECT_EQ(t_offset->getunit(), kKyChunkTypeWord);
  t_node.reset();
}

}  // namespace
