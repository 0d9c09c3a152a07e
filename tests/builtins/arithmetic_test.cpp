// The arithmetic and array commands and the math and statistics functions
// run as script text: tables of the values they give and of the errors
// they end with (the destination kept as it was).
#include "builtins/arithmetic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtins/control.h"
#include "builtins/functions.h"
#include "builtins/math_functions.h"
#include "builtins/put.h"
#include "builtins/repeat.h"
#include "builtins/text_functions.h"
#include "support/script_harness.h"
#include "support/test_text.h"

namespace {

// The value is compared as text, so g holds the exact spelling a script would see, such as "0.75"
// or "3.141593", not a number within a tolerance.
struct ValueCase {
  std::string body;  // statements of handler t; g is a script global
  std::string g;
};

// The number of codes sets how much of the error list is compared: {220, 584} checks the first two
// entries, and entries after those do not make the case fail.
struct ErrorCase {
  std::string body;
  std::vector<int> codes;  // the leading execution errors, inner cause first
  std::string g;           // g afterwards ("" when the case does not look)
};

class ArithmeticTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each TEST_F, so these registrations run again before every
  // test, and within one process they have to bear being repeated.
  void SetUp() override {
    KyControlRegisterStatements();
    KyRepeatRegisterStatement();
    KyPutRegisterStatements();
    KyFunctionsRegister();
    KyTextFunctionsRegister();
    KyArithmeticRegisterStatements();
    KyMathFunctionsRegister();
  }

  // Wraps the statements as handler t, loads the script and calls it. The "global g" line stands
  // outside the handler, which lets the harness read g after the call. A body that does not parse
  // records a failure and answers a default outcome, so the caller's loop goes on with its next
  // case.
  KyScriptOutcome run(const std::string &p_body) {
    if (!harness.load("global g\non t\n" + p_body + "\nend t\n")) {
      ADD_FAILURE() << "does not parse: " << p_body << "\n" << harness.parseerrors();
      return KyScriptOutcome{};
    }
    return harness.call("t");
  }

  // A mismatch is recorded without ending the loop, so one run reports every wrong row. The body
  // is printed with it because the rows have no names.
  void expectvalues(const std::vector<ValueCase> &p_cases) {
    for (const ValueCase &t_case : p_cases) {
      KyScriptOutcome t_out = run(t_case.body);
      EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_case.body << "\n" << t_out.execerrors;
      EXPECT_EQ(harness.global("g"), t_case.g) << t_case.body;
    }
  }

  // Besides the failed status, the leading codes are compared in order.
  void expecterrors(const std::vector<ErrorCase> &p_cases) {
    for (const ErrorCase &t_case : p_cases) {
      KyScriptOutcome t_out = run(t_case.body);
      EXPECT_EQ(t_out.status, kKyExecStatusError) << t_case.body;
      EXPECT_EQ(FirstErrorCodes(t_out.execerrors, t_case.codes.size()), t_case.codes) << t_case.body << "\n"
                                                                                      << t_out.execerrors;
      // An expected g of "" means "not checked", so a row cannot state here that g ended up empty.
      if (!t_case.g.empty()) {
        EXPECT_EQ(harness.global("g"), t_case.g) << t_case.body;
      }
    }
  }

  KyScriptHarness harness;
};

// Covers the forms with and without a preposition and destinations that are variables, chunks,
// elements and whole arrays. Empty counts as 0, so adding 1 to it gives 1. With x = 2, g goes from
// 2 to 4 by adding itself and then to 6 by adding x, so the source is read before the destination
// is written.
TEST_F(ArithmeticTest, CommandsChangeTheirDestination) {
  expectvalues({
      {"put empty into g\nadd 1 to g", "1"},
      {"put 2 into g\nadd 1 g", "3"},
      {"put 10 into g\nsubtract 4 from g", "6"},
      {"put 10 into g\nsubtract 4 g", "6"},
      {"put 3 into g\nmultiply g by 4", "12"},
      {"put 3 into g\ndivide g by 4", "0.75"},
      {"put 5 into g\nadd g to g", "10"},
      {"put 2 into x\nput x into g\nadd g to g\nadd x to g", "6"},
      // Chunks and elements.
      {"put \"1,2,3\" into g\nadd 10 to item 2 of g", "1,12,3"},
      {"put 4 into a[\"k\"]\nmultiply a[\"k\"] by 3\nput a[\"k\"] into g", "12"},
      // Arrays: every element, or element by element.
      {"put 1 into a[1]\nput 5 into a[2]\nadd 2 to a\nput a[1] & \",\" & a[2] into g", "3,7"},
      {"put 1 into a[1]\nput 5 into a[2]\nput 10 into b[1]\nput 20 into b[2]\nadd b to a\n"
       "put a[1] & \",\" & a[2] into g",
       "11,25"},
      {"put 8 into a[1]\ndivide a by 2\nput a[1] into g", "4"},
  });
}

// Each row first puts a value into g and expects the same text back, down to the spelling "1e10".
// For add, a destination that is no number gives 9 and a bad source gives 10. Division by zero
// gives 153 whatever the sign of the dividend, also for 0 / 0 and for an empty divisor. The
// product 1e10 * 1e308 is beyond the range of a double and gives 337.
TEST_F(ArithmeticTest, CommandErrorsLeaveTheDestination) {
  expecterrors({
      {"put \"word\" into g\nadd 1 to g", {9}, "word"},
      {"put 1 into g\nadd \"x\" to g", {10}, "1"},
      {"put 1 into g\nsubtract \"x\" from g", {579}, "1"},
      {"put 5 into g\ndivide g by 0", {153}, "5"},
      {"put -5 into g\ndivide g by 0", {153}, "-5"},
      {"put 0 into g\ndivide g by 0", {153}, "0"},
      {"put 1e10 into g\nmultiply g by 1e308", {337}, "1e10"},
      {"put 7 into g\nput 1 into a[1]\nadd a to g", {12}, "7"},
      {"put 7 into g\ndivide g by \"\"", {153}, "7"},
  });
}

// On keys both arrays hold, the destination's value wins: union keeps a[1] = 1 over b's 8 and
// takes only the 9 of key 2, giving "1,9". Intersect keeps key 2 with a's own value 2, so key and
// value read "22". With a plain word as the second operand, intersect leaves no array while union
// leaves a as it was. The recursive union goes into a[1] and adds the key m beside n.
TEST_F(ArithmeticTest, SplitCombineIntersectUnion) {
  expectvalues({
      {"put \"a\" & tab & \"1\" & cr & \"b\" & tab & \"2\" into v\nsplit v by return and tab\n"
       "put v[\"b\"] & v[\"a\"] into g",
       "21"},
      {"put \"x,y,x\" into v\nsplit v with comma as set\ncombine v with comma as set\nput v into g", "x,y"},
      {"put 1 into a[\"p\"]\nput 2 into a[\"q\"]\ncombine a using comma and \"=\"\nput a into g", "p=1,q=2"},
      {"put \"a,b,c\" into v\nsplit v by comma\nput v[2] & the number of lines of the keys of v into g", "b3"},
      {"put 1 into a[1]\nput 2 into a[2]\nput 9 into b[2]\nintersect a with b\nput the keys of a & a[2] into g",
       "22"},
      {"put 1 into a[1]\nput 9 into b[2]\nput 8 into b[1]\nunion a with b\ncombine a with comma\nput a into g",
       "1,9"},
      {"put \"a\" & cr & \"b\" into v\nsplit v by row\nput v[2] & v[1] into g", "ba"},
      {"put \"1\" & tab & \"2\" & cr & \"3\" & tab & \"4\" into v\nsplit v by column\nput v[2] into g", "2\n4"},
      {"put \"1\" & tab & \"2\" & cr & \"3\" & tab & \"4\" into v\nsplit v by column\ncombine v by column\n"
       "put v into g",
       "1\t2\n3\t4"},
      {"put 1 into a[1]\nintersect a with \"word\"\nput a is an array into g", "false"},
      {"put 1 into a[1]\nunion a with \"word\"\nput a[1] into g", "1"},
      {"put 1 into a[1]\nput 2 into a[1][\"n\"]\nput 3 into b[1][\"n\"]\nput 4 into b[1][\"m\"]\n"
       "union a with b recursively\nput the keys of a[1] into g",
       "m\nn"},
  });
  // A delimiter is a single character: two characters in split and none in combine end with the
  // same code.
  expecterrors({
      {"put \"a,b\" into v\nsplit v by \"ab\"", {23}, ""},
      {"put 1 into a[1]\ncombine a with empty", {23}, ""},
  });
}

// Halves show the two rounding rules: round goes away from zero (2.5 to 3, -2.5 to -3), statRound
// to the even neighbour (2.5 to 2, 3.5 to 4). Results appear with at most six decimals, so
// differences in the last bits are multiplied by 1e16 to become visible. The exponentials add up
// as 1 + 0 + 8 + 100 = 109, and annuity(0.1, 2) is (1 - 1.1^-2) / 0.1 = 1.735537.
TEST_F(ArithmeticTest, ChecksAndComputationsOfTheMathFunctions) {
  expectvalues({
      {"put sqrt(16) into g", "4"},
      {"put the sqrt of 2.25 into g", "1.5"},
      {"put abs(-3) into g", "3"},
      {"put trunc(-3.7) into g", "-3"},
      {"put round(2.5) into g", "3"},
      {"put round(-2.5) into g", "-3"},
      {"put statRound(2.5) into g", "2"},
      {"put statRound(3.5) into g", "4"},
      {"put statRound(-2.5) into g", "-2"},
      {"put round(2.345, 2) into g", "2.35"},
      {"put round(1234.5, -2) into g", "1200"},
      {"put round(1.005, 2) into g", "1.01"},
      // 1.0099999999999996 and 2.9999999999999996, a few units of the last place
      // below.
      {"put round((1.01 - round(1.005, 2)) * 1e16) into g", "4"},
      {"put round((3 - log10(1000)) * 1e16) into g", "4"},
      {"put log2(8) into g", "3"},
      {"put exp(0) + exp1(0) + exp2(3) + exp10(2) into g", "109"},
      {"put ln(1) + ln1(0) into g", "0"},
      {"put atan2(1, 1) * 4 into g", "3.141593"},
      {"put cos(0) + sin(0) + tan(0) + acos(1) + asin(0) + atan(0) into g", "1"},
      {"put compound(0.1, 2) into g", "1.21"},
      {"put annuity(0.1, 2) into g", "1.735537"},
      {"put annuity(0, 2) contains \"nan\" into g", "true"},
      {"put random(1) into g", "1"},
  });
}

// Tests the bounds and wholeness of the numbers, not their distribution. With a seventh equally
// likely value, 200 draws would miss it with a chance of (6/7)^200, about 4e-14.
TEST_F(ArithmeticTest, RandomStaysInRange) {
  KyScriptOutcome t_out = run(
      "put true into g\nrepeat 200 times\n  get random(6)\n"
      "  if it < 1 or it > 6 or it is not an integer then put it into g\nend repeat");
  EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  // g starts as "true" and is overwritten only by a number that breaks the rule, so a failure
  // shows that number.
  EXPECT_EQ(harness.global("g"), "true");
}

// A text argument and a number outside the domain have separate codes: sqrt gives 554 for "x" and
// 555 for -1. For atan2 the code also tells which argument was bad, 31 for the first and 32 for
// the second. The bound of random fails alike below 1 (0.4) and at 2^32.
TEST_F(ArithmeticTest, MathDomainErrors) {
  expecterrors({
      {"put sqrt(-1) into g", {555}, ""},
      {"put acos(2) into g", {7}, ""},
      {"put ln(0) into g", {287}, ""},
      {"put exp(1000) into g", {196}, ""},
      {"put sqrt(\"x\") into g", {554}, ""},
      {"put 1 into a[1]\nput abs(a) into g", {3}, ""},
      {"put random(0.4) into g", {469}, ""},
      {"put random(2^32) into g", {469}, ""},
      {"put round(\"x\", 2) into g", {516}, ""},
      {"put atan2(\"y\", 1) into g", {31}, ""},
      {"put atan2(1, \"x\") into g", {32}, ""},
      {"put annuity(\"r\", 1) into g", {19}, ""},
      {"put compound(1, \"p\") into g", {112}, ""},
  });
}

// Arguments can be separate numbers, one comma list or an array. An empty item in a list counts as
// 0 and is counted, so "1,,3" gives 4 / 3. For 2,4,4,4,5,5,7,9 the squared deviations from the
// mean 5 add up to 32: stdDev divides by 7 and gives 2.13809, popStdDev divides by 8 and gives 2.
// The sample variance of one number divides by 0, hence the nan.
TEST_F(ArithmeticTest, ListStatistics) {
  expectvalues({
      {"put average(1,2,3,4) into g", "2.5"},
      {"put average(\"1,2,3,4\") into g", "2.5"},
      {"put average(\"1,,3\") into g", "1.333333"},
      {"put average(\"\") into g", "0"},
      {"put average(\"  \") into g", "0"},
      {"put mean(\" 2, 4\") into g", "3"},
      {"put median(3,1,2) into g", "2"},
      {"put median(4,1,3,2) into g", "2.5"},
      {"put max() into g", "0"},
      {"put min(-1, 5) into g", "-1"},
      {"put max(-1, 5, 2) into g", "5"},
      {"put sum(1, 2, 3) into g", "6"},
      {"put popVariance(5) into g", "0"},
      {"put sampVariance(5) contains \"nan\" into g", "true"},
      {"put sampVariance(1,2,3,4) into g", "1.666667"},
      {"put stdDev(2,4,4,4,5,5,7,9) into g", "2.13809"},
      {"put popStdDev(2,4,4,4,5,5,7,9) into g", "2"},
      {"put avgDev(1,2,3) into g", "0.666667"},
      {"put geometricMean(2,8) into g", "4"},
      {"put harmonicMean(1,4,4) into g", "2"},
      {"put 1 into a[1]\nput 2 into a[2]\nput 4 into a[3]\nput sum(a) into g", "7"},
      {"put 3 into a[1]\nput 1 into a[2]\nput 2 into a[3]\nput median(a) into g", "2"},
  });
  // The code depends on how the numbers arrive: an array element or a separate argument that is no
  // number gives 220 inside 584, an item of a comma list gives 222 inside 36.
  expecterrors({
      {"put 1 into a[1]\nput \"w\" into a[2]\nput sum(a) into g", {220, 584}, ""},
      {"put sum(1, \"w\") into g", {220, 584}, ""},
      {"put average(\"1,w,3\") into g", {222, 36}, ""},
  });
}

// The product has 2 x 2 = 4 keys. Its "1,1" is 11*11 + 12*21 + 13*31 = 776 and its "2,2" is 21*12
// + 22*22 + 23*32 = 1472. The digests are raw bytes, 16 and 20, not hexadecimal text of twice that
// length.
TEST_F(ArithmeticTest, MatricesAndDigests) {
  expectvalues({
      // A 2x3 times a 3x2 matrix.
      {"repeat with i = 1 to 2\n  repeat with j = 1 to 3\n    put i * 10 + j into a[i & \",\" & j]\n"
       "    put j * 10 + i into b[j & \",\" & i]\n  end repeat\nend repeat\n"
       "put matrixMultiply(a, b) into c\nput the number of lines of the keys of c & \":\" & c[\"1,1\"] & \":\" & "
       "c[\"2,2\"] into g",
       "4:776:1472"},
      {"put 1 into a[\"1,1\"]\nput 2 into a[\"1,2\"]\nput transpose(a) into b\nput b[\"2,1\"] into g", "2"},
      {"put transpose(\"word\") into g", ""},
      {"put matrixMultiply(empty, empty) into g", ""},
      {"put length(md5Digest(empty)) into g", "16"},
      {"put length(sha1Digest(\"abc\")) into g", "20"},
  });
  // Two empty operands give an empty result, but one empty beside a matrix is an error. The code
  // names the side: 304 for the first operand, 305 for the second.
  expecterrors({
      {"put 1 into a[\"1,1\"]\nput matrixMultiply(a, empty) into g", {305}, ""},
      {"put matrixMultiply(\"w\", empty) into g", {304}, ""},
  });
}

// These lines must fail while loading, so no handler runs. Parse codes are numbered apart from
// execution codes: 7 is a malformed add here and acos(2) in the domain errors.
TEST_F(ArithmeticTest, ParseErrors) {
  struct Case {
    const char *line;
    int code;
  };
  // The split rows with a bad delimiter first put a value into v, so that the variable is accepted
  // and the parser gets as far as the clause under test.
  const Case kCases[] = {
      {"add to g", 7},
      {"add 1 to", 6},
      {"subtract 1 from", 404},
      {"multiply by 2", 252},
      {"divide g by", 81},
      {"split with comma", kKyParseErrorArrayBadVariable},
      {"put 1 into v\nsplit v by", kKyParseErrorArrayBadDelimiter},
      {"put 1 into v\nsplit v by comma and tab as set", kKyParseErrorArrayBadAsSet},
      {"union nothere with g", kKyParseErrorArrayBadVariable},
  };
  for (const Case &t_case : kCases) {
    EXPECT_FALSE(harness.load(std::string("global g\non t\n") + t_case.line + "\nend t\n")) << t_case.line;
    // The expected code may stand anywhere among the first four errors, not necessarily first.
    EXPECT_TRUE(HasErrorCode(FirstErrorCodes(harness.parseerrors(), 4), t_case.code))
        << t_case.line << "\n" << harness.parseerrors();
  }
}

}  // namespace
