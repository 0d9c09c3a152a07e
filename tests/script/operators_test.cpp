/*
 * Checks the operators of the script language by evaluating expressions and comparing the outcome,
 * written as one string, with tables of expected answers. Most rows are script text that a cursor
 * parses into a tree, which is then evaluated in a fresh context; operands that have no literal
 * form, such as arrays, are put into trees by hand. Failures go through the global error lists,
 * which are cleared before each evaluation and read straight after it, so a row also fixes the
 * order and position of its errors. The security mask is global as well and is put back after each
 * test. A last fixture asks the "there is" questions against a set of real objects.
 */
#include "script/operators.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "core/engine_start.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/names.h"
#include "core/variable_value.h"
#include "chunk_fixture.h"
#include "script/cursor.h"
#include "script/literals.h"
#include "services/security.h"
#include "support/test_text.h"

namespace {

// One list's entries joined by ";".
std::string Entries(KyErrorList &p_list) {
  // Every error is one line of the list, so "379,1,10" followed by "15,1,1" reads
  // "379,1,10;15,1,1". The innermost failure comes first.
  std::string t_text = Text(p_list.gettext());
  for (char &c : t_text)
    if (c == '\n') c = ';';
  return t_text;
}

// A value as the tables write it: its text, "<array>", "error:" and the
// execution errors, or "parse:" and the parse errors.
std::string Show(KyEvalContext &p_context) {
  // Array and empty are answered before getstring is asked for text. Empty shows exactly like an
  // empty string, so a table can't tell the two apart. The "error:" and "parse:" prefixes are
  // added by the callers.
  if (p_context.getformat() == kKyValueFormatArray) return "<array>";
  if (p_context.getformat() == kKyValueFormatEmpty) return "";
  return Text(p_context.getstring());
}

// A leaf that hands out an array it owns, borrowed, as a variable would.
class ArrayLeaf : public KyExpression {
 public:
  explicit ArrayLeaf(const std::map<std::string, double> &p_elements) {
    // The value must be an array before lookupelement can give out slots in it. Each slot is
    // filled at once, before the next lookup.
    m_value.setnewarray(0);
    KyEvalContext t_settings;
    for (const auto &t_element : p_elements) {
      KyVariableValue *t_slot;
      m_value.lookupelement(t_settings,
                            KyStringSliceMake(t_element.first.data(), static_cast<uint32_t>(t_element.first.size())),
                            t_slot);
      t_slot->setnumber(t_element.second);
    }
  }
  bool eval(KyEvalContext &x_context) override {
    // The context now points into this leaf, so it must not be read once the tree holding the leaf
    // is deleted, unless an operator has replaced the array with its own.
    x_context.setarray(&m_value, false);
    return true;
  }
  // Lets a test look at the operand after an evaluation, as long as the tree that owns the leaf is
  // still alive.
  KyVariableValue &value() { return m_value; }

 private:
  KyVariableValue m_value;
};

// Writes an array as "a=11 b=12". The entries pass through a sorted map, so the answer doesn't
// depend on the order of the buckets. Values are read as raw numbers, so this suits arrays of
// numbers only.
std::string ShowArray(const KyVariableValue &p_value) {
  const KyArray *t_array = p_value.getarray();
  if (t_array == nullptr) return "<no array>";
  std::map<std::string, double> t_sorted;
  uint32_t t_bucket = 0;
  for (KyArrayEntry *t_entry = t_array->nextentry(t_bucket, nullptr); t_entry != nullptr;
       t_entry = t_array->nextentry(t_bucket, t_entry))
    t_sorted[Text(t_entry->getkey())] = t_entry->value.getrawnumber();
  std::string t_out;
  for (const auto &t_element : t_sorted) {
    char t_number[64];
    snprintf(t_number, sizeof t_number, "%g", t_element.second);
    t_out += (t_out.empty() ? "" : " ") + t_element.first + "=" + t_number;
  }
  return t_out;
}

// The value is carried by the number alone and the literal's text is empty, unlike a literal
// parsed from a script, which keeps its spelling.
KyExpression *Number(double p_value) { return new KyConstantLiteral(KyStringSliceMake("", 0), p_value); }
// kKyNoNumber marks a literal that has text and no number. The callers pass string literals, which
// outlive the node.
KyExpression *String(const char *p_text) {
  return new KyConstantLiteral(KyStringSliceFromCString(p_text), kKyNoNumber);
}
// The node owns the operands; the caller owns the node.
KyExpression *Node(KyOperatorCode p_code, KyExpression *p_left, KyExpression *p_right) {
  // A null operand stands for a missing one: a unary minus is a minus node with only its right
  // side set.
  KyExpression *t_node = KyNewOperatorNode(p_code).release();
  t_node->setleft(std::unique_ptr<KyExpression>(p_left));
  t_node->setright(std::unique_ptr<KyExpression>(p_right));
  // A fixed position makes the source of an error visible: "3,9" comes from the node built here,
  // while "0,0" in the array tests comes from the array arithmetic, which reports no place in the
  // script.
  t_node->setposition(3, 9);
  return t_node;
}

// Eval takes script text and Run takes a finished tree; both return the notation of Show. Neither
// clears the lists on the way out, so a test can still inspect them after the call.
class OperatorsTest : public ::testing::Test {
 protected:
  // The lists have to exist before they are cleared. Clearing them and resetting the flag keeps an
  // earlier test's leftovers out of this one.
  void SetUp() override {
    ASSERT_TRUE(KyNameTableInitialize());
    ASSERT_TRUE(KyErrorListsCreate());
    Kyerrorsignored = false;
    Kyexecerrors->clear();
    Kyparseerrors->clear();
    m_security = Kysecuritymask;
  }
  void TearDown() override {
    // Done here and not at the end of a test body, because TearDown also runs when a failed ASSERT
    // has left the body early.
    Kysecuritymask = m_security;
    KyNameTableFinalize();
  }

  // Parses the text as one expression (commas allowed, as inside a put) and
  // evaluates it with caseSensitive as given.
  std::string Eval(const std::string &p_text, bool p_case_sensitive = false) {
    // Errors are reported as number, line, column and sometimes a text. A binary operator reports
    // the column of the token before it: in "(1 / 0) + 1" the division fails at 1,2, its "1", and
    // the sum at 1,7, the closing parenthesis. A prefix operator reports its own column, so "not
    // (1 / 0)" ends with 339,1,1.
    Kyexecerrors->clear();
    Kyparseerrors->clear();
    KyScriptCursor t_cursor(nullptr, nullptr, p_text.c_str());
    std::unique_ptr<KyExpression> t_root;
    std::string t_out;
    if (t_cursor.parseexpression(false, true, t_root) != kKyParseStatusNormal) {
      t_out = "parse:" + Entries(*Kyparseerrors);
    } else {
      KyEvalContext t_context;
      t_context.setcasesensitive(p_case_sensitive);
      if (t_root->eval(t_context))
        t_out = Show(t_context);
      else
        t_out = "error:" + Entries(*Kyexecerrors);
    }
    return t_out;
  }

  // Evaluates a tree built by hand (arrays have no literal form).
  std::string Run(KyExpression *p_root, KyEvalContext &x_context) {
    Kyexecerrors->clear();
    // The result is turned into text before the tree is deleted, because it may be an array
    // borrowed from a leaf. After the call x_context may be read as an array only if the operator
    // made that array itself.
    std::string t_out = p_root->eval(x_context) ? Show(x_context) : "error:" + Entries(*Kyexecerrors);
    delete p_root;
    return t_out;
  }

  // The security mask as it was before the test; TearDown writes it back.
  uint32_t m_security = 0;
};

struct Case {
  const char *text;
  const char *expected;
};

// Uses Eval, so it works only inside the tests of this fixture. A failure carries the line of the
// EXPECT_TABLE, which is why the script text is added to name the row. A failing row doesn't stop
// the rows after it.
#define EXPECT_TABLE(cases, case_sensitive)                            \
  for (const Case &t_case : cases) {                                     \
    EXPECT_EQ(Eval(t_case.text, case_sensitive), t_case.expected) << t_case.text; \
  }

// Anything but the word true counts as false without an error, 1 and "yes" included. Each side has
// its own code: 14 and 15 for "and", 370 and 371 for "or". "true or true and false" is true
// because "and" binds tighter; taken from left to right it would be false.
TEST_F(OperatorsTest, TruthIsTheWordTrueInAnyCaseAndLogicShortCircuits) {
  const Case kCases[] = {
      {"true and true", "true"},
      {"TRUE and tRuE", "true"},
      {"\"yes\" and true", "false"},
      {"1 and true", "false"},
      {"true and 1", "false"},
      {"false or TRUE", "true"},
      {"false or \"yes\"", "false"},
      // The right side is never evaluated: its error is not reported.
      {"false and 1 / 0", "false"},
      {"true or 1 / 0", "true"},
      {"true and 1 / 0", "error:379,1,10;15,1,1"},
      {"false or 1 / 0", "error:379,1,10;371,1,1"},
      {"1 / 0 and true", "error:379,1,1;14,1,5"},
      {"1 / 0 or true", "error:379,1,1;370,1,5"},
      {"not true", "false"},
      {"not \"yes\"", "true"},
      {"no false", "true"},
      {"not (1 / 0)", "error:379,1,6;339,1,1"},
      // A prefix operator binds only the operand after it.
      {"not true = false", "true"},
      {"false and false or true", "true"},
      {"true or true and false", "true"},
  };
  EXPECT_TABLE(kCases, false);
}

// Powers group from the right, 2 ^ (3 ^ 2) = 2 ^ 9 = 512, and the sign binds before the power,
// (-2) ^ 2 = 4. div cuts towards zero and mod takes the sign of the left side. The wrap rows agree
// with ((a - 1) mod b) + 1: 3 wrap 3 is (2 mod 3) + 1 = 3, and 0 wrap 3 is -1 + 1 = 0.
TEST_F(OperatorsTest, ArithmeticOnNumbersAndText) {
  const Case kCases[] = {
      {"2 + 3 * 4", "14"},
      {"2 * 3 + 4", "10"},
      {"8 - 4 - 2", "2"},
      {"2 ^ 3 ^ 2", "512"},
      {"-2 ^ 2", "4"},
      {"3 - -2", "5"},
      {"+ 5", "5"},
      {"(1 + 2) * 3", "9"},
      {"7 / 2", "3.5"},
      {"7 div 2", "3"},
      {"-7 div 2", "-3"},
      {"7 mod -2", "1"},
      {"-7 mod 2", "-1"},
      {"7.5 mod 2", "1.5"},
      {"10 wrap 3", "1"},
      {"3 wrap 3", "3"},
      {"0 wrap 3", "0"},
      {"-1 wrap 3", "-1"},
      {"4 wrap -3", "1"},
      {"2 ^ 0.5", "1.414214"},
      // Empty text counts as 0; text converts when it is a number.
      {"\"\" + 1", "1"},
      {"\"2\" * \"3\"", "6"},
      {"\" 12\" + 1", "13"},
      {"0.1 + 0.2", "0.3"},
  };
  EXPECT_TABLE(kCases, false);
}

// Every binary operator has one code for a bad left side and another for a bad right side, such as
// 394 and 395 for "+". The only operand of a unary minus counts as the right side, so "- \"x\""
// gives the same 313 as "1 - (1 / 0)".
TEST_F(OperatorsTest, ArithmeticErrorsNameTheFailingSide) {
  const Case kCases[] = {
      {"\"x\" + 1", "error:394,1,1"},
      {"1 + \"x\"", "error:395,1,1"},
      {"- \"x\"", "error:313,1,1"},
      {"\"x\" - 1", "error:312,1,1"},
      {"\"x\" * 2", "error:594,1,1"},
      {"2 * \"12abc\"", "error:595,1,1"},
      {"\"x\" / 2", "error:375,1,1"},
      {"2 / \"x\"", "error:376,1,1"},
      {"\"x\" div 2", "error:155,1,1"},
      {"2 div \"x\"", "error:156,1,1"},
      {"\"x\" mod 2", "error:318,1,1"},
      {"2 mod \"x\"", "error:319,1,1"},
      {"\"x\" wrap 2", "error:643,1,1"},
      {"2 wrap \"x\"", "error:644,1,1"},
      {"\"x\" ^ 2", "error:400,1,1"},
      {"2 ^ \"x\"", "error:401,1,1"},
      // A failing operand adds its own error first.
      {"(1 / 0) + 1", "error:379,1,2;394,1,7"},
      {"1 - (1 / 0)", "error:379,1,6;313,1,1"},
  };
  EXPECT_TABLE(kCases, false);
}

// A zero divisor and a result out of range have separate codes. 1e308 / 0.1 would be 1e309, beyond
// the largest double of about 1.8e308. mod and wrap fail on the same operands, although a
// remainder by 0.1 would itself be small. The power operator has one code, 402, for both overflow
// and domain errors.
TEST_F(OperatorsTest, DivisionByZeroAndOverflow) {
  const Case kCases[] = {
      {"1 / 0", "error:379,1,1"},
      {"0 / 0", "error:379,1,1"},
      {"1 div 0", "error:159,1,1"},
      {"1 mod 0", "error:322,1,1"},
      {"1 wrap 0", "error:647,1,1"},
      {"1e308 * 10", "error:596,1,1"},
      {"1e308 / 0.1", "error:378,1,1"},
      {"1e308 div 0.1", "error:158,1,1"},
      {"1e308 mod 0.1", "error:321,1,1"},
      {"1e308 wrap 0.1", "error:646,1,1"},
      {"10 ^ 400", "error:402,1,1"},
      // The C library reports the domain error of a root of a negative.
      {"(-8) ^ (1/3)", "error:402,1,4"},
      {"1e308 * 1 > 0", "true"},
  };
  EXPECT_TABLE(kCases, false);
}

// Halves round up, so 2.5 becomes 3, and -1 becomes 0 instead of wrapping to a large value. The
// ranks show in the results: 1 bitor (2 bitxor 3) is 1 bitor 1 = 1, where the other grouping would
// give 3 bitxor 3 = 0, and (5 bitand 3) bitor 8 is 9, where the other grouping would give 1.
TEST_F(OperatorsTest, BitOperatorsWorkOnRoundedUnsigned32BitValues) {
  const Case kCases[] = {
      {"5 bitand 3", "1"},
      {"5 bitor 3", "7"},
      {"5 bitxor 1", "4"},
      {"bitnot 0", "4294967295"},
      {"bitnot 4294967295", "0"},
      {"-1 bitor 0", "0"},
      {"2.5 bitor 0", "3"},
      {"2.4 bitor 0", "2"},
      {"5 bitand 3 bitor 8", "9"},
      // bitxor binds tighter than bitor.
      {"1 bitor 2 bitxor 3", "1"},
      {"\"a\" bitand 1", "error:16,1,1"},
      {"1 bitand \"a\"", "error:17,1,1"},
      {"\"a\" bitor 1", "error:372,1,1"},
      {"1 bitor \"a\"", "error:373,1,1"},
      {"\"a\" bitxor 1", "error:630,1,1"},
      {"1 bitxor \"a\"", "error:631,1,1"},
      {"bitnot \"a\"", "error:340,1,1"},
  };
  EXPECT_TABLE(kCases, false);
}

// Empty text is never contained but does begin any text, even an empty one. "1 + 1 & 1" joins 2
// and 1 because "+" binds tighter than "&", and "1 & 2 = 12" compares the joined text because "&"
// binds tighter than "=". When both sides of "contains" would fail, only the right one is
// reported, at column 19.
TEST_F(OperatorsTest, ConcatenationContainsBeginsAndEnds) {
  const Case kCases[] = {
      {"\"a\" & \"b\"", "ab"},
      {"\"a\" && \"b\"", "a b"},
      {"\"\" && \"\"", " "},
      // A number keeps its text as written; a computed one goes through the
      // numberFormat.
      {"1.50 & 2", "1.502"},
      {"1 + 1 & 1", "21"},
      {"1 & 2 = 12", "true"},
      {"\"a\" & (1 / 0)", "error:379,1,8;119,1,1"},
      {"(1 / 0) && \"a\"", "error:379,1,2;116,1,7"},
      {"\"abc\" contains \"B\"", "true"},
      {"\"abc\" contains \"bd\"", "false"},
      {"\"abc\" contains \"\"", "false"},
      {"\"\" contains \"a\"", "false"},
      {"\"abc\" begins with \"AB\"", "true"},
      {"\"abc\" begins with \"\"", "true"},
      {"\"\" begins with \"\"", "true"},
      {"\"ab\" begins with \"abc\"", "false"},
      {"\"abc\" ends with \"BC\"", "true"},
      {"\"abc\" ends with \"ab\"", "false"},
      {"\"abc\" begins \"a\"", "parse:473,1,14"},
      {"\"abc\" ends", "parse:473,1,11"},
      // The right operand is evaluated first.
      {"(1 / 0) contains (2 / 0)", "error:379,1,19;121,1,7"},
      {"(1 / 0) begins with (2 / 0)", "error:379,1,22;648,1,7"},
      {"(1 / 0) ends with \"a\"", "error:379,1,2;649,1,7"},
  };
  EXPECT_TABLE(kCases, false);

  // The same operators under caseSensitive. The first table ran with it off, where "B" is found in
  // "abc".
  const Case kCaseSensitive[] = {
      {"\"abc\" contains \"B\"", "false"},
      {"\"abc\" contains \"b\"", "true"},
      {"\"abc\" begins with \"AB\"", "false"},
      {"\"abc\" ends with \"bc\"", "true"},
  };
  EXPECT_TABLE(kCaseSensitive, true);
}

// Two operands that both read as numbers are compared as numbers, so "2" > "10" is false although
// the text "2" sorts after "10". "12abc" is no number, which makes its row a text comparison. The
// bytes B2, B3 and AD are the Mac Roman signs for at most, at least and not equal; the space after
// each also ends the hex escape. A failed operand adds 198 for the left or 199 for the right, then
// the operator's own code.
TEST_F(OperatorsTest, ComparisonsUseNumbersWithToleranceElseText) {
  const Case kCases[] = {
      {"1 = 1.0000000000000002", "true"},
      {"0 = 1e-16", "true"},
      {"100 = 100.000000001", "false"},
      {"\" 12\" = 12", "true"},
      {"\"12abc\" = 12", "false"},
      {"2 > 10", "false"},
      {"\"2\" > \"10\"", "false"},
      {"\"b\" > \"a\"", "true"},
      {"\"abc\" < \"abd\"", "true"},
      {"\"ab\" < \"abc\"", "true"},
      {"\"ABC\" = \"abc\"", "true"},
      {"2 <= 2", "true"},
      {"3 >= 4", "false"},
      {"1 <> 2", "true"},
      {"1 \xB2 2", "true"},
      {"1 \xB3 2", "false"},
      {"1 \xAD 1", "false"},
      {"1 < 2 = true", "true"},
      {"1 is 1.0", "true"},
      {"\"a\" is not \"A\"", "false"},
      {"(1 / 0) = 1", "error:379,1,2;198,1,7;181,1,7"},
      {"1 <> (1 / 0)", "error:379,1,7;199,1,1;338,1,1"},
      {"(1 / 0) < 1", "error:379,1,2;198,1,7;283,1,7"},
      {"(1 / 0) <= 1", "error:379,1,2;198,1,7;282,1,7"},
      {"(1 / 0) > 1", "error:379,1,2;198,1,7;235,1,7"},
      {"(1 / 0) >= 1", "error:379,1,2;198,1,7;234,1,7"},
      {"(1 / 0) is 1", "error:379,1,2;198,1,7;270,1,7"},
  };
  EXPECT_TABLE(kCases, false);

  // With case counting, "ABC" sorts before "abc" because the capital letters have the lower
  // character codes.
  const Case kCaseSensitive[] = {
      {"\"ABC\" = \"abc\"", "false"},
      {"\"ABC\" < \"abc\"", "true"},
      {"\"a\" is not \"A\"", "true"},
  };
  EXPECT_TABLE(kCaseSensitive, true);
}

// Empty text is not a number here, although arithmetic takes it as 0. An integer is judged by
// value, so 3.0 passes. A point needs exactly two numbers and a rectangle four. Parse errors
// differ by what is missing: 204 for an unknown type after the article, 205 when nothing follows
// "is", 206 for a type without its article.
TEST_F(OperatorsTest, IsATestsTheTypeOfTheOneOperand) {
  const Case kCases[] = {
      {"\"\" is a number", "false"},
      {"\"12abc\" is a number", "false"},
      {"\"1e3\" is a number", "true"},
      {"\"\" is not a number", "true"},
      {"3.0 is an integer", "true"},
      {"3.5 is an integer", "false"},
      {"\"7\" is an integer", "true"},
      {"TRUE is a boolean", "true"},
      {"\"False\" is a logical", "true"},
      {"\"yes\" is a boolean", "false"},
      {"\"1,2\" is a point", "true"},
      {"\"1,2,3\" is a point", "false"},
      {"\"1,2,3,4\" is a rect", "true"},
      {"\"1,2,3\" is a rectangle", "false"},
      {"\"abc\" is an ascii string", "true"},
      {"\"ab\xE9\" is an ascii string", "false"},
      {"\"\" is an ascii string", "false"},
      {"1 is an array", "false"},
      {"1 is not an array", "true"},
      // The one operand of "is a" binds before the phrase: the sum is tested.
      {"1 + 1 is a number", "true"},
      {"\"red\" is a color", "true"},
      {"\"darkSlateBlue\" is a color", "true"},
      {"\"10,20,30\" is a color", "true"},
      {"\"#0a0B0c\" is a color", "true"},
      {"\"7\" is a color", "true"},
      {"\"10,20\" is a color", "false"},
      {"\"#12345\" is a color", "false"},
      {"\"reddish\" is a color", "false"},
      {"\"\" is a color", "false"},
      {"\"blue\" is not a color", "false"},
      // Dates through the date conversion of the built-in commands.
      {"\"1/1/2000\" is a date", "true"},
      {"\"Tue, 1 Jan 2002 10:00:00 +0100\" is a date", "true"},
      {"\"1/1/2000 banana\" is a date", "false"},
      {"\"\" is a date", "false"},
      {"(1 / 0) is a number", "error:379,1,2;268,1,7"},
      {"1 is a foo", "parse:204,1,8,foo"},
      {"1 is an ascii", "parse:204,1,14"},
      {"1 is an ascii text", "parse:204,1,15,text"},
      {"1 is a among", "parse:204,1,8,among"},
      {"1 is", "parse:205,1,5"},
      {"1 is not", "parse:205,1,9"},
      {"1 is integer", "parse:206,1,6,integer"},
  };
  EXPECT_TABLE(kCases, false);
}

// A rectangle includes its left and top edges but not its right and bottom ones: 0,0 lies within
// 0,0,2,2, while 2,1 and 1,2 don't. "1 = 1 is in \"true\"" compares 1 with the answer of "1 is in
// \"true\"", which is false; grouped from the left it would be true. In "272,1,1,0,0" the last two
// numbers are the rejected text "0,0".
TEST_F(OperatorsTest, IsInAndIsWithin) {
  const Case kCases[] = {
      {"\"b\" is in \"abc\"", "true"},
      {"\"B\" is in \"abc\"", "true"},
      {"\"d\" is not in \"abc\"", "true"},
      {"\"\" is in \"abc\"", "false"},
      // "is in" has the rank of "<": the comparison to its left waits for it.
      {"1 = 1 is in \"true\"", "false"},
      {"1,1 is within 0,0,2,2", "true"},
      {"0,0 is within 0,0,2,2", "true"},
      {"2,1 is within 0,0,2,2", "false"},
      {"1,2 is within 0,0,2,2", "false"},
      {"1,1 is not within 0,0,2,2", "false"},
      {"\"x\" is within \"0,0,2,2\"", "error:271,1,1,x"},
      {"\"1,1\" is within \"0,0\"", "error:272,1,1,0,0"},
      {"(1 / 0) is in \"a\"", "error:379,1,2;268,1,7"},
      {"\"a\" is in (1 / 0)", "error:379,1,12;269,1,1"},
  };
  EXPECT_TABLE(kCases, false);

  const Case kCaseSensitive[] = {
      {"\"B\" is in \"abc\"", "false"},
  };
  EXPECT_TABLE(kCaseSensitive, true);
}

// Empty is found only where a delimiter leaves an empty chunk, as in "a,,b", in ",a" and after a
// final return; empty text has no items at all. Words are split at runs of spaces, so "a  b c"
// still holds "b". A chunk must match whole: "in" is not found through "into". Text has no keys,
// so the keys form answers false.
TEST_F(OperatorsTest, IsAmongFindsWholeChunks) {
  const Case kCases[] = {
      {"\"b\" is among the items of \"a,b,c\"", "true"},
      {"\"B\" is among the items of \"a,b,c\"", "true"},
      {"\"b\" is among the items of \"a,bc\"", "false"},
      {"\"b\" is not among the items of \"a,bc\"", "true"},
      {"\"b\" is among items \"a,b\"", "true"},
      {"empty is among the items of \"a,,b\"", "true"},
      {"empty is among the items of \",a\"", "true"},
      {"empty is among the items of \"a,b\"", "false"},
      {"empty is among the items of empty", "false"},
      {"empty is among the lines of (\"a\" & return)", "true"},
      {"empty is among the lines of \"a\"", "false"},
      {"\"b\" is among the lines of (\"a\" & return & \"b\")", "true"},
      {"\"b\" is among the words of \"a  b c\"", "true"},
      {"\"b c\" is among the words of \"a b c\"", "false"},
      {"\"x\" is among the tokens of \"put x into y\"", "true"},
      {"\"X\" is among the tokens of \"put x into y\"", "true"},
      {"\"in\" is among the tokens of \"put x into y\"", "false"},
      {"\"y\" is among the tokens of (\"a\" & return & \"y\")", "true"},
      // Characters take the "is in" test.
      {"\"bc\" is among the characters of \"abc\"", "true"},
      {"\"d\" is not among the chars of \"abc\"", "true"},
      {"\"a\" is among the keys of \"a\"", "false"},
      {"1 is among the foo of \"1\"", "parse:203,1,16,foo"},
      {"1 is among", "parse:203,1,11"},
      {"(1 / 0) is among the items of \"a\"", "error:379,1,2;268,1,7"},
  };
  EXPECT_TABLE(kCases, false);

  // Items follow caseSensitive but tokens don't: "X" still finds the token x.
  const Case kCaseSensitive[] = {
      {"\"B\" is among the items of \"a,b,c\"", "false"},
      {"\"X\" is among the tokens of \"put x into y\"", "true"},
  };
  EXPECT_TABLE(kCaseSensitive, true);
}

TEST_F(OperatorsTest, IsAmongHonoursTheDelimitersOfTheContext) {
  KyScriptCursor t_cursor(nullptr, nullptr, "empty is among the items of \"a;;b\"");
  std::unique_ptr<KyExpression> t_root;
  ASSERT_EQ(t_cursor.parseexpression(false, true, t_root), kKyParseStatusNormal);
  KyEvalContext t_context;
  // With ";" as delimiter "a;;b" has an empty second item. Under a comma it would be one item and
  // the answer false. The tree is parsed by hand because Eval always makes its own context with
  // the default delimiters.
  t_context.setitemdelimiterchar(';');
  EXPECT_EQ(Run(t_root.release(), t_context), "true");
}

TEST_F(OperatorsTest, TokenSearchStopsAtALexicalErrorWithoutParseErrors) {
  // The searched text is x followed by a quote that is never closed, so the tokens end before y is
  // reached and the answer is false.
  EXPECT_EQ(Eval("\"y\" is among the tokens of (\"x \" & quote & \"y\")"), "false");
  // Eval clears the parse errors only when it starts, so this sees anything the token search
  // added. Searching data must not look like a faulty script.
  EXPECT_EQ(Entries(*Kyparseerrors), "");
}

TEST_F(OperatorsTest, BoardFormsParseWithoutARightOperandAndAnswerWithoutBoards) {
  EXPECT_EQ(Eval("\"text\" is among the keys of the dragData"), "false");
  EXPECT_EQ(Eval("\"text\" is not among the keys of the clipboardData"), "true");
  KyScriptCursor t_cursor(nullptr, nullptr, "\"a\" is not among the keys of the clipboardData");
  std::unique_ptr<KyExpression> t_root;
  ASSERT_EQ(t_cursor.parseexpression(false, true, t_root), kKyParseStatusNormal);
  // The board is part of the form, not an operand. The tested value is therefore the node's only
  // operand, and a single operand sits on the right with the left null, as for "is a".
  KyIs *t_is = dynamic_cast<KyIs *>(t_root.get());
  ASSERT_NE(t_is, nullptr);
  EXPECT_EQ(t_is->getform(), kKyIsFormNotAmongClipboardData);
  EXPECT_EQ(t_is->getleft(), nullptr);
  EXPECT_NE(t_is->getright(), nullptr);
}

TEST_F(OperatorsTest, ThereIsTestsFilesAndFolders) {
  // mkstemp writes the final name over the Xs, so this has to be a writable array and not a
  // pointer to a literal.
  char t_path[] = "/tmp/ky_operators_XXXXXX";
  int t_file = mkstemp(t_path);
  ASSERT_GE(t_file, 0);
  close(t_file);
  std::string t_quoted = std::string("\"") + t_path + "\"";
  const std::string kCases[][2] = {
      {"there is a file " + t_quoted, "true"},
      {"there is a folder " + t_quoted, "false"},
      {"there is not a file " + t_quoted, "false"},
      {"there is no file " + t_quoted, "false"},
      {"there is a file \"/\"", "false"},
      {"there is a folder \"/\"", "true"},
      {"there is a directory \"/\"", "true"},
      {"there is an url \"/\"", "true"},
      {"there is not a folder \"/nonexistent/ky\"", "true"},
      {"not there is a folder \"/\"", "false"},
      {"there is a folder \"/\" and true", "true"},
      {"there is a process \"sh\"", "false"},
      {"there is a file (1 / 0)", "error:379,1,18;591,1,1"},
      {"there a file \"x\"", "parse:417,1,7"},
      {"there is", "parse:418,1,9"},
      {"there is a file", "parse:114,1,16;416,1,16"},
      // With no stack there is no object to find.
      {"there is a button 1", "false"},
  };
  // The root folder exists but is not a file, and the temporary file is not a folder, so each kind
  // is tested for itself and not for mere existence. In "there is a folder \"/\" and true" the
  // operand ends before "and".
  for (const auto &t_case : kCases) EXPECT_EQ(Eval(t_case[0]), t_case[1]) << t_case[0];

  // With the disk bit set the question is refused with 679 instead of being answered false, even
  // though the file exists.
  Kysecuritymask |= KySecurityBit(kKySecurityDisk);
  EXPECT_EQ(Eval("there is a file " + t_quoted), "error:679,1,1");
  EXPECT_EQ(Eval("there is a url \"/\""), "error:679,1,1");
  // Assigned from the saved mask, not added to the current one, so the disk bit is gone and 681
  // can only come from the process bit.
  Kysecuritymask = m_security | KySecurityBit(kKySecurityProcess);
  EXPECT_EQ(Eval("there is a process \"sh\""), "error:681,1,1");
  unlink(t_path);
}

TEST_F(OperatorsTest, GroupingWithoutOperandFails) {
  KyEvalContext t_context;
  // A parenthesis node without its operand must report an error at its own position, not read
  // through the null pointer.
  EXPECT_EQ(Run(Node(kKyOperatorGrouping, nullptr, nullptr), t_context), "error:239,3,9");
}

TEST_F(OperatorsTest, ArrayArithmeticCopiesTheArrayAndAppliesToEveryElement) {
  // The raw pointer is kept to inspect the operand afterwards, so the tree is evaluated directly:
  // Run would delete the leaf before it could be looked at.
  ArrayLeaf *t_leaf = new ArrayLeaf({{"a", 1}, {"b", 2}});
  std::unique_ptr<KyExpression> t_root(Node(kKyOperatorPlus, t_leaf, Number(10)));
  KyEvalContext t_context;
  ASSERT_TRUE(t_root->eval(t_context));
  ASSERT_EQ(t_context.getformat(), kKyValueFormatArray);
  EXPECT_EQ(ShowArray(*t_context.getarray()), "a=11 b=12");
  // The operand's own array is left alone.
  EXPECT_EQ(ShowArray(t_leaf->value()), "a=1 b=2");
  // Deletes the leaf too, so t_leaf must not be used below this line.
  t_root.reset();

  struct ArrayCase {
    KyOperatorCode code;
    bool array_on_left;
    double number;
    const char *expected;
  };
  // Plus and times take the array on either side; minus, over, div, mod and wrap only on the left,
  // and the power operator on neither. The number is applied to a=1 and b=2 in turn: div 2 gives 0
  // and 1, mod 2 gives 1 and 0. In the last row a stays at 1e308, but b would be 2e308 and
  // overflows.
  const ArrayCase kCases[] = {
      {kKyOperatorPlus, false, 10, "a=11 b=12"},
      {kKyOperatorTimes, false, 3, "a=3 b=6"},
      {kKyOperatorTimes, true, 3, "a=3 b=6"},
      {kKyOperatorMinus, true, 1, "a=0 b=1"},
      {kKyOperatorOver, true, 2, "a=0.5 b=1"},
      {kKyOperatorDiv, true, 2, "a=0 b=1"},
      {kKyOperatorMod, true, 2, "a=1 b=0"},
      {kKyOperatorWrap, true, 2, "a=1 b=2"},
      // An array on the right of the other operators is an error.
      {kKyOperatorMinus, false, 1, "error:314,3,9"},
      {kKyOperatorOver, false, 1, "error:377,3,9"},
      {kKyOperatorDiv, false, 1, "error:157,3,9"},
      {kKyOperatorMod, false, 1, "error:320,3,9"},
      {kKyOperatorWrap, false, 1, "error:645,3,9"},
      {kKyOperatorPow, false, 1, "error:401,3,9"},
      {kKyOperatorPow, true, 1, "error:400,3,9"},
      // Element errors come from the array arithmetic, then the operator's.
      {kKyOperatorOver, true, 0, "error:153,0,0;374,3,9"},
      {kKyOperatorDiv, true, 0, "error:153,0,0;154,3,9"},
      {kKyOperatorMod, true, 0, "error:153,0,0;317,3,9"},
      {kKyOperatorWrap, true, 0, "error:153,0,0;642,3,9"},
      {kKyOperatorTimes, true, 1e308, "error:303,0,0;593,3,9"},
  };
  for (const ArrayCase &t_case : kCases) {
    // Each row needs new operands, since Run deletes the whole tree.
    KyExpression *t_array = new ArrayLeaf({{"a", 1}, {"b", 2}});
    KyExpression *t_number = Number(t_case.number);
    KyExpression *t_node = t_case.array_on_left ? Node(t_case.code, t_array, t_number)
                                                : Node(t_case.code, t_number, t_array);
    KyEvalContext t_result;
    std::string t_out = Run(t_node, t_result);
    // The tree is already gone here. Reading the array works because the arithmetic operators
    // answer with an array of their own, not with the leaf's.
    if (t_out == "<array>") t_out = ShowArray(*t_result.getarray());
    EXPECT_EQ(t_out, t_case.expected) << "code " << t_case.code << (t_case.array_on_left ? " left" : " right");
  }
}

TEST_F(OperatorsTest, ArrayOperandsOfOtherOperators) {
  KyEvalContext t_context;
  // Element by element with a second array, matched by key.
  KyExpression *t_sum =
      Node(kKyOperatorPlus, new ArrayLeaf({{"a", 1}, {"b", 2}}), new ArrayLeaf({{"A", 10}, {"b", 20}}));
  // The keys "a" and "A" match because the context is not case-sensitive, and the result keeps the
  // left array's spelling.
  ASSERT_EQ(Run(t_sum, t_context), "<array>");
  EXPECT_EQ(ShowArray(*t_context.getarray()), "a=11 b=22");

  KyEvalContext t_text;
  EXPECT_EQ(Run(Node(kKyOperatorPlus, new ArrayLeaf({{"a", 1}}), String("x")), t_text), "error:8,3,9");
  KyEvalContext t_sum_overflow;
  // 1e308 + 1e308 is beyond the range of a double. The element error 303 comes first, then the 8
  // that plus also gives for an array and a text.
  EXPECT_EQ(Run(Node(kKyOperatorPlus, new ArrayLeaf({{"a", 1e308}}), Number(1e308)), t_sum_overflow),
            "error:303,0,0;8,3,9");
  KyEvalContext t_difference_overflow;
  EXPECT_EQ(Run(Node(kKyOperatorMinus, new ArrayLeaf({{"a", -1e308}}), Number(1e308)), t_difference_overflow),
            "error:303,0,0;311,3,9");
  KyEvalContext t_unary;
  // The operand of a unary minus sits on the right, so an array there gives the same 314 as an
  // array to the right of a binary minus.
  EXPECT_EQ(Run(Node(kKyOperatorMinus, nullptr, new ArrayLeaf({{"a", 1}})), t_unary), "error:314,3,9");

  struct Case2 {
    KyExpression *root;
    const char *expected;
  };
  // Equality goes by keys and values, not by the order in which they were added. Joining and
  // "contains" treat an array as empty text, while bitand rejects it. All trees are built up front
  // and each is deleted by its Run, so a row can be used only once.
  const Case2 kCases[] = {
      {Node(kKyOperatorEqual, new ArrayLeaf({{"a", 1}, {"b", 2}}), new ArrayLeaf({{"b", 2}, {"a", 1}})), "true"},
      {Node(kKyOperatorNotEqual, new ArrayLeaf({{"a", 1}}), new ArrayLeaf({{"a", 1}, {"b", 2}})), "true"},
      {Node(kKyOperatorIs, new ArrayLeaf({{"a", 1}}), new ArrayLeaf({{"a", 1}})), "true"},
      {Node(kKyOperatorConcat, new ArrayLeaf({{"a", 1}}), String("x")), "x"},
      {Node(kKyOperatorConcat, String("x"), new ArrayLeaf({{"a", 1}})), "x"},
      {Node(kKyOperatorBitAnd, new ArrayLeaf({{"a", 1}}), Number(1)), "error:16,3,9"},
      {Node(kKyOperatorContains, String("a"), new ArrayLeaf({{"a", 1}})), "false"},
  };
  for (const Case2 &t_case : kCases) {
    KyEvalContext t_result;
    EXPECT_EQ(Run(t_case.root, t_result), t_case.expected);
  }

  KyIs *t_is_array = new KyIs;
  t_is_array->settype(kKyIsTypeArray);
  // The only operand of "is a" belongs on the right; the left stays null.
  t_is_array->setright(std::unique_ptr<KyExpression>(new ArrayLeaf({{"a", 1}})));
  KyEvalContext t_type;
  EXPECT_EQ(Run(t_is_array, t_type), "true");

  KyIs *t_is_number = new KyIs;
  t_is_number->settype(kKyIsTypeNumber);
  t_is_number->setright(std::unique_ptr<KyExpression>(new ArrayLeaf({{"a", 1}})));
  KyEvalContext t_number;
  EXPECT_EQ(Run(t_is_number, t_number), "false");
}

// Keys follow caseSensitive: "A" finds the key a only while it is off. The tree is built by hand
// with the key on the left and the array on the right, and the "not" form swaps the answer.
TEST_F(OperatorsTest, IsAmongTheKeysOfAnArray) {
  struct KeyCase {
    const char *key;
    bool not_form;
    bool case_sensitive;
    const char *expected;
  };
  const KeyCase kCases[] = {
      {"a", false, false, "true"},
      {"A", false, false, "true"},
      {"A", false, true, "false"},
      {"c", false, false, "false"},
      {"c", true, false, "true"},
  };
  for (const KeyCase &t_case : kCases) {
    KyIs *t_is = new KyIs;
    t_is->setform(t_case.not_form ? kKyIsFormNotAmong : kKyIsFormAmong);
    t_is->setchunktype(kKyChunkTypeKeys);
    t_is->setleft(std::unique_ptr<KyExpression>(String(t_case.key)));
    t_is->setright(std::unique_ptr<KyExpression>(new ArrayLeaf({{"a", 1}, {"b", 2}})));
    KyEvalContext t_context;
    t_context.setcasesensitive(t_case.case_sensitive);
    EXPECT_EQ(Run(t_is, t_context), t_case.expected) << t_case.key;
  }
}

// "there is" over the chunk fixture's objects: true when the reference
// resolves to an object, false (with no error left behind) when not.
class ThereIsObjectTest : public chunktest::ChunkFixture {
 protected:
  std::string eval(const std::string &p_text) {
    Kyexecerrors->clear();
    Kyparseerrors->clear();
    m_source = p_text;
    // Unlike Eval above, the cursor gets the harness's handlers. The text is first copied to a
    // member, so the characters it reads belong to the fixture.
    KyScriptCursor t_cursor(nullptr, &m_harness.handlers(), m_source.c_str());
    std::unique_ptr<KyExpression> t_root;
    std::string t_out;
    if (t_cursor.parseexpression(false, true, t_root) != kKyParseStatusNormal) {
      t_out = "parse:" + Entries(*Kyparseerrors);
    } else {
      KyEvalContext t_context;
      t_out = t_root->eval(t_context) ? Show(t_context) : "error:" + Entries(*Kyexecerrors);
      // Errors are added even after a successful evaluation. A lookup that answers false but
      // leaves its failure in the list would read "false errors:..." and miss its expected value.
      if (Kyexecerrors->getcount() != 0) t_out += " errors:" + Entries(*Kyexecerrors);
    }
    return t_out;
  }
};

// A reference that finds nothing is an answer and not an error, even for a missing stack. The
// owner matters: the field "Comment" is found only through card "Beta", and the button with id
// 3001 in stack "Sub" but not in "Sub2".
TEST_F(ThereIsObjectTest, ThereIsAnObjectWhenTheReferenceResolves) {
  const std::string kCases[][2] = {
      {"there is a button \"OK\"", "true"},
      {"there is a button \"Nope\"", "false"},
      {"there is not a button \"Nope\"", "true"},
      {"there is no button \"OK\"", "false"},
      {"there is a field \"Notes\"", "true"},
      {"there is a field \"Comment\"", "false"},
      {"there is a field \"Comment\" of card \"Beta\"", "true"},
      {"there is a card 9", "false"},
      {"there is a button id 3001 of stack \"Sub\"", "true"},
      {"there is a button id 3001 of stack \"Sub2\"", "false"},
      {"there is a stack \"Missing\"", "false"},
      {"there is a button \"OK\" and there is not a card \"Omega\"", "true"},
  };
  for (const auto &t_case : kCases) EXPECT_EQ(eval(t_case[0]), t_case[1]) << t_case[0];
  // The flag is global, so a lookup that left it set would still affect evaluations after this
  // one.
  EXPECT_FALSE(Kyerrorsignored);
}

}  // namespace
