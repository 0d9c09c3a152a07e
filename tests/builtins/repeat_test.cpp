// The repeat loop in every form, run as scripts.
#include <gtest/gtest.h>

#include "builtins/control_cases.h"
#include "builtins/repeat.h"
#include "core/screen.h"
#include "script/handler.h"
#include "support/test_text.h"

namespace {

using KyRepeatTest = KyControlScriptTest;

TEST_F(KyRepeatTest, CountsAndConditions) {
  // A count of 2.5 gives three passes and -1 gives none. A count is read once: setting n to 9
  // inside a loop of 2 does not lengthen it. Conditions are tested before each pass, so "while n <
  // 3" writes 0, 1 and 2, and "until true" runs nothing. Errors are listed from the cause outward:
  // the count, the failed statement, then the handler. kKyNotChecked marks a row where only the
  // outcome matters and not the exact list.
  const KyRunCase t_cases[] = {
      {"times", "  repeat 3 times\n    put \"x\" after g\n  end repeat", "", "xxx", kKyExecStatusNormal, "", nullptr},
      {"for times", "  repeat for 2 times\n    put \"x\" after g\n  end repeat", "", "xx", kKyExecStatusNormal, "",
       nullptr},
      {"rounds half away from zero", "  repeat 2.5\n    put \"x\" after g\n  end repeat", "", "xxx",
       kKyExecStatusNormal, "", nullptr},
      {"negative count", "  repeat -1 times\n    put \"x\" after g\n  end repeat", "", "", kKyExecStatusNormal, "",
       nullptr},
      {"count read once", "  put 2 into n\n  repeat n\n    put \"x\" after g\n    put 9 into n\n  end repeat", "", "xx",
       kKyExecStatusNormal, "", nullptr},
      {"count not a number", "  repeat p1 times\n  end repeat", "abc", "", kKyExecStatusError,
       ErrorList({{kKyErrorRepeatCount, 3, 1}, {kKyErrorStatementFailed, 3, 1, "main"}, {kKyErrorHandlerFailed, 0, 0}}),
       nullptr},
      {"forever", "  repeat\n    put \"x\" after g\n    if g is \"xxx\" then exit repeat\n  end repeat", "", "xxx",
       kKyExecStatusNormal, "", nullptr},
      {"forever, written",
       "  repeat forever\n    put \"y\" after g\n    if g is \"yy\" then exit repeat\n"
       "  end repeat",
       "", "yy", kKyExecStatusNormal, "", nullptr},
      {"while", "  put 0 into n\n  repeat while n < 3\n    put n after g\n    put n + 1 into n\n  end repeat", "",
       "012", kKyExecStatusNormal, "", nullptr},
      {"until", "  put 0 into n\n  repeat until n >= 3\n    put n after g\n    put n + 1 into n\n  end repeat", "",
       "012", kKyExecStatusNormal, "", nullptr},
      {"until already true", "  repeat until true\n    put \"x\" after g\n  end repeat", "", "", kKyExecStatusNormal,
       "", nullptr},
      {"while failing", "  repeat while p1 + \"x\"\n  end repeat", "1", "", kKyExecStatusError, kKyNotChecked, nullptr},
  };
  for (const KyRunCase &t_case : t_cases) Run(t_case);
}

// These rows fix three rules: which values the variable takes, what it holds after the loop, and
// which of the header's parts are read again while the loop runs. Scripts can see all three, so a
// change to the order of stepping, storing and testing shows up here.
TEST_F(KyRepeatTest, With) {
  // After "1 to 3" the variable holds 3 and not 4, so a value beyond the end is not stored; after
  // "1 to 0", which makes no pass, it holds 0. A step of 3 from 1 to 10 gives 1, 4, 7 and 10. In
  // "body moves the variable" the first pass turns 1 into 5, the step makes 6, the body turns that
  // into 10, and 11 is past the end, hence "16". The end is not read again, so setting n to 1
  // still gives "123". A step of 0 is an error, since the loop could not end.
  const KyRunCase t_cases[] = {
      {"up", "  repeat with i = 1 to 3\n    put i after g\n  end repeat\n  put \"|\" & i after g", "", "123|3",
       kKyExecStatusNormal, "", nullptr},
      {"down", "  repeat with i = 3 down to 1\n    put i after g\n  end repeat\n  put \"|\" & i after g", "", "321|1",
       kKyExecStatusNormal, "", nullptr},
      {"empty range", "  repeat with i = 1 to 0\n    put i after g\n  end repeat\n  put \"|\" & i after g", "", "|0",
       kKyExecStatusNormal, "", nullptr},
      {"step", "  repeat with i = 1 to 10 step 3\n    put i after g\n  end repeat", "", "14710", kKyExecStatusNormal,
       "", nullptr},
      // The sign of the step decides the direction, not the word "down".
      {"down with a positive step", "  repeat with i = 10 down to 1 step 2\n    put i after g\n  end repeat", "", "",
       kKyExecStatusNormal, "", nullptr},
      {"negative step", "  repeat with i = 10 down to 1 step -3\n    put i & \",\" after g\n  end repeat", "",
       "10,7,4,1,", kKyExecStatusNormal, "", nullptr},
      {"relative", "  repeat with i = 1 relative 2\n    put i after g\n  end repeat", "", "12", kKyExecStatusNormal, "",
       nullptr},
      {"step of zero", "  repeat with i = 1 to 3 step 0\n    put i after g\n  end repeat", "", "", kKyExecStatusError,
       ErrorList({{kKyErrorRepeatStep, 3, 1}, {kKyErrorStatementFailed, 3, 1, "main"}, {kKyErrorHandlerFailed, 0, 0}}),
       nullptr},
      // The variable is read back before each test.
      {"body moves the variable",
       "  repeat with i = 1 to 10\n    put i after g\n    put i + 4 into i\n"
       "  end repeat",
       "", "16", kKyExecStatusNormal, "", nullptr},
      {"end read once",
       "  put 3 into n\n  repeat with i = 1 to n\n    put i after g\n    put 1 into n\n"
       "  end repeat",
       "", "123", kKyExecStatusNormal, "", nullptr},
      {"bad start", "  repeat with i = p1 to 3\n  end repeat", "q", "", kKyExecStatusError,
       ErrorList(
           {{kKyErrorRepeatStartValue, 3, 1}, {kKyErrorStatementFailed, 3, 1, "main"}, {kKyErrorHandlerFailed, 0, 0}}),
       nullptr},
      {"bad end", "  repeat with i = 1 to p1\n  end repeat", "q", "", kKyExecStatusError,
       ErrorList(
           {{kKyErrorRepeatEndValue, 3, 1}, {kKyErrorStatementFailed, 3, 1, "main"}, {kKyErrorHandlerFailed, 0, 0}}),
       nullptr},
  };
  for (const KyRunCase &t_case : t_cases) Run(t_case);
}

// A step expression's value serves one run only: a recursive run with
// another step leaves the outer loop's step alone.
TEST_F(KyRepeatTest, StepBelongsToTheRun) {
  // The condition on s and i starts one inner run: the outer run has step 2 and calls descend 1
  // when it reaches 2, and the inner run, with step 1, does not call again.
  ASSERT_TRUE(m_harness.load("on main\n  global g\n  descend 2\nend main\n"
                             "on descend s\n  global g\n  repeat with i = 0 to 4 step s\n    put i after g\n"
                             "    if s is 2 and i is 2 then descend 1\n  end repeat\n  put \"|\" after g\n"
                             "end descend\n"))
      << m_harness.parseerrors();
  KyScriptOutcome t_out = m_harness.call("main");
  EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  // The outer run writes 0 and 2, the inner one 0 to 4 and a bar, and the outer one goes on with 4
  // and its own bar. If the inner step of 1 had replaced the outer one, the last part would read
  // "34|" instead of "4|".
  EXPECT_EQ(m_harness.global("g"), "0201234|4|");
}

// The rows cover how each unit cuts the text, what the variable holds afterwards, and what happens
// when the body changes the container. The loop must work on its own hold of the text: "container
// replaced by the body" puts "q" into v in the first pass and still gets x, y and z. The piece in
// the variable must also survive the source, as "last piece kept" overwrites v before reading L.
TEST_F(KyRepeatTest, ForEachText) {
  // A delimiter at the end adds no empty piece, but one in the middle does: "a", line feed, line
  // feed, "b", line feed gives a, an empty line and b. Words are split at runs of blanks, and a
  // quoted phrase is one word with its quotes kept. Tokens drop the quotes and skip the line feed,
  // so "+1" gives two tokens. An unclosed quote ends a token walk without an error, after the
  // pieces before it. With empty text no pass is made, yet the variable is emptied: the "x" put
  // into L beforehand is gone.
  const KyRunCase t_cases[] = {
      {"lines", "  repeat for each line L in p1\n    put \"[\" & L & \"]\" after g\n  end repeat", "a\n\nb\n",
       "[a][][b]", kKyExecStatusNormal, "", nullptr},
      {"items", "  repeat for each item L in p1\n    put \"[\" & L & \"]\" after g\n  end repeat", "a,b,,c",
       "[a][b][][c]", kKyExecStatusNormal, "", nullptr},
      {"words", "  repeat for each word w in p1\n    put \"[\" & w & \"]\" after g\n  end repeat", " a \"b c\"  d\t",
       "[a][\"b c\"][d]", kKyExecStatusNormal, "", nullptr},
      {"quoted word ends at a line feed", "  repeat for each word w in p1\n    put \"[\" & w & \"]\" after g\n"
                                          "  end repeat",
       "\"x\ny", "[\"x\n][y]", kKyExecStatusNormal, "", nullptr},
      {"tokens", "  repeat for each token t in p1\n    put \"[\" & t & \"]\" after g\n  end repeat",
       "put x,\"y z\"\n+1", "[put][x][,][y z][+][1]", kKyExecStatusNormal, "", nullptr},
      {"tokens stop at a lexical error", "  repeat for each token t in p1\n    put \"[\" & t & \"]\" after g\n"
                                         "  end repeat",
       "a \"open", "[a]", kKyExecStatusNormal, "", ""},
      {"chars", "  repeat for each char c in p1\n    put c & \".\" after g\n  end repeat", "abc", "a.b.c.",
       kKyExecStatusNormal, "", nullptr},
      {"bytes", "  repeat for each byte c in p1\n    put c & \".\" after g\n  end repeat", "ab", "a.b.",
       kKyExecStatusNormal, "", nullptr},
      {"empty text", "  put \"x\" into L\n  repeat for each line L in p1\n    put \"no\" after g\n  end repeat\n"
                     "  put \"<\" & L & \">\" after g",
       "", "<>", kKyExecStatusNormal, "", nullptr},
      // The last piece stays in the variable, as a copy of its own.
      {"last piece kept", "  put p1 into v\n  repeat for each line L in v\n  end repeat\n  put \"zzzz\" into v\n"
                          "  put L into g",
       "a\nbb", "bb", kKyExecStatusNormal, "", nullptr},
      {"last piece after exit", "  repeat for each item L in p1\n    if L is \"b\" then exit repeat\n  end repeat\n"
                                "  put L into g",
       "a,b,c", "b", kKyExecStatusNormal, "", nullptr},
      // The walk sees the container as it was when the loop started.
      {"container changed by the body", "  put p1 into v\n  repeat for each line L in v\n    put L after g\n"
                                        "    put return & \"c\" after v\n  end repeat",
       "a\nb", "ab", kKyExecStatusNormal, "", nullptr},
      {"container replaced by the body", "  put p1 into v\n  repeat for each word w in v\n    put w after g\n"
                                         "    put \"q\" into v\n  end repeat",
       "x y z", "xyz", kKyExecStatusNormal, "", nullptr},
      {"next and exit", "  repeat for each item i in p1\n    if i is 2 then next repeat\n"
                        "    if i is 4 then exit repeat\n    put i after g\n  end repeat",
       "1,2,3,4,5", "13", kKyExecStatusNormal, "", nullptr},
  };
  for (const KyRunCase &t_case : t_cases) Run(t_case);
}

// As with text, the walk is fixed when the loop starts and must not depend on the array staying
// alive. The body here adds keys, puts text over the array, and empties it while a key is still in
// the loop variable.
TEST_F(KyRepeatTest, ForEachArray) {
  // The elements are stored in the order 3, 1, 2 and still come out as "abc". Text in place of an
  // array gives no pass and no error. Two keys at the start make two passes, although the body
  // adds 11 and 12; "kkzz" is two passes and then the text that replaced the array. In the last
  // row each value equals its key, so the two lists are the same only if both walks meet the
  // entries in the same order. The count of 300 shows that none is lost or repeated.
  const KyRunCase t_cases[] = {
      // A one-dimensional numeric list is walked in key order.
      {"elements in order", "  put \"c\" into a[3]\n  put \"a\" into a[1]\n  put \"b\" into a[2]\n"
                            "  repeat for each element e in a\n    put e after g\n  end repeat",
       "", "abc", kKyExecStatusNormal, "", nullptr},
      {"number elements", "  put 1.50 + 0 into a[1]\n  repeat for each element e in a\n    put e after g\n"
                          "  end repeat",
       "", "1.5", kKyExecStatusNormal, "", nullptr},
      {"keys", "  put 1 into a[\"k\"]\n  repeat for each key k in a\n    put k after g\n  end repeat", "", "k",
       kKyExecStatusNormal, "", nullptr},
      {"not an array", "  repeat for each element e in p1\n    put \"x\" after g\n  end repeat", "abc", "",
       kKyExecStatusNormal, "", nullptr},
      {"keys of text", "  repeat for each key k in p1\n    put \"x\" after g\n  end repeat", "abc", "",
       kKyExecStatusNormal, "", nullptr},
      {"array changed by the body", "  put 1 into a[1]\n  put 2 into a[2]\n  repeat for each key k in a\n"
                                    "    put 0 into a[k + 10]\n    put \"x\" after g\n  end repeat",
       "", "xx", kKyExecStatusNormal, "", nullptr},
      // The keys are those of the loop's start, even when the body replaces
      // the array or its elements.
      {"array replaced by the body", "  put 1 into a[\"x\"]\n  put 2 into a[\"y\"]\n  repeat for each key k in a\n"
                                     "    put \"zz\" into a\n    put \"k\" after g\n  end repeat\n  put a after g",
       "", "kkzz", kKyExecStatusNormal, "", nullptr},
      {"key text outlives the array", "  put 1 into a[\"only\"]\n  repeat for each key k in a\n    put empty into a\n"
                                      "    put 1 into a[\"other\"]\n    put k after g\n  end repeat",
       "", "only", kKyExecStatusNormal, "", nullptr},
      // Keys come in the order the element walk meets the entries, chains
      // and all (many keys share buckets here).
      {"keys in the element walk's order",
       "  repeat with i = 1 to 300\n    put \"k\" & i into a[\"k\" & i]\n  end repeat\n"
       "  repeat for each key k in a\n    put k & \",\" after tT\n  end repeat\n"
       "  repeat for each element e in a\n    put e & \",\" after tU\n  end repeat\n"
       "  put (tT is tU) && (the number of items of tT) after g",
       "", "true 300", kKyExecStatusNormal, "", nullptr},
  };
  for (const KyRunCase &t_case : t_cases) Run(t_case);
}

// A loop takes "next repeat" and "exit repeat" for itself and hands everything else outward: pass,
// the exits, errors and throws end the loop at once. The text in g shows how far the body came,
// and the status shows what the handler gave back.
TEST_F(KyRepeatTest, Statuses) {
  const KyRunCase t_cases[] = {
      {"next repeat", "  repeat with i = 1 to 4\n    if i is 2 then next repeat\n    put i after g\n  end repeat", "",
       "134", kKyExecStatusNormal, "", nullptr},
      {"exit repeat",
       "  repeat with i = 1 to 4\n    if i is 3 then exit repeat\n    put i after g\n  end repeat\n"
       "  put \"e\" after g",
       "", "12e", kKyExecStatusNormal, "", nullptr},
      {"exit repeat leaves the inner loop only",
       "  repeat 2\n    repeat 3\n      put \"i\" after g\n"
       "      exit repeat\n    end repeat\n    put \"o\" after g\n"
       "  end repeat",
       "", "ioio", kKyExecStatusNormal, "", nullptr},
      {"pass leaves the loop", "  repeat 3\n    put \"x\" after g\n    pass main\n  end repeat", "", "x",
       kKyExecStatusPass, "", nullptr},
      {"exit handler leaves the loop",
       "  repeat 3\n    put \"x\" after g\n    exit main\n  end repeat\n"
       "  put \"no\" after g",
       "", "x", kKyExecStatusNormal, "", nullptr},
      {"exit to top", "  repeat 3\n    put \"x\" after g\n    exit to top\n    put \"no\" after g\n  end repeat", "",
       "x", kKyExecStatusNormal, "", nullptr},
      // The inner cause first, then each loop's own error outward.
      {"error in the body", "  repeat 2\n    repeat p1\n    end repeat\n  end repeat", "q", "", kKyExecStatusError,
       ErrorList({{kKyErrorRepeatCount, 4, 1},
                  {kKyErrorRepeatStatement, 3, 1},
                  {kKyErrorStatementFailed, 3, 1, "main"},
                  {kKyErrorHandlerFailed, 0, 0}}),
       nullptr},
      {"throw in the body", "  repeat 2\n    put \"x\" after g\n    throw \"t\"\n  end repeat", "", "x",
       kKyExecStatusError, "t", nullptr},
  };
  for (const KyRunCase &t_case : t_cases) Run(t_case);
}

// The abort key is asked after every iteration and stops the loop with 488.
class AbortAfterTwo : public KyScreen {
 public:
  // Answers false the first time and true from the second on, so a loop can finish two passes
  // before it is stopped.
  bool checkabortkey() override { return ++m_asked >= 2; }
  // Counts the questions so far; it starts at 0 with each new screen, so a second run with the
  // same object would stop after one pass.
  int m_asked = 0;
};

TEST_F(KyRepeatTest, AbortKey) {
  AbortAfterTwo t_screen;
  // The screen in place is kept aside and put back by hand at the end. t_screen lives on this
  // function's stack, so the global must not point at it after the test returns.
  KyScreen *t_saved = Kyscreen;
  Kyscreen = &t_screen;
  // Without the abort key this would write five times; "xx" means the second pass was completed
  // before the key was seen. The body ends in "next repeat", which shows that the key is asked for
  // after such a pass too. The loop then fails like any other statement, with its own error first.
  Run({"abort", "  repeat 5\n    put \"x\" after g\n    next repeat\n  end repeat", "", "xx", kKyExecStatusError,
       ErrorList(
           {{kKyErrorRepeatAborted, 3, 1}, {kKyErrorStatementFailed, 3, 1, "main"}, {kKyErrorHandlerFailed, 0, 0}}),
       nullptr});
  Kyscreen = t_saved;
}

// Each row holds a whole script and the one error line it must give: the code, the line, the
// column and the word found there. Lines and columns count from 1. In "  repeat with 5" the blanks
// and words before the 5 take 14 columns, so the error is at 15.
TEST_F(KyRepeatTest, ParseErrors) {
  const KyParseCase t_cases[] = {
      {"with a number", "on main\n  repeat with 5 = 1 to 2\n  end repeat\nend main\n",
       ErrorLine(kKyParseErrorRepeatVariable, 2, 15, "5")},
      {"with a constant", "on main\n  repeat with pi = 1 to 2\n  end repeat\nend main\n",
       ErrorLine(kKyParseErrorRepeatVariable, 2, 15, "pi")},
      {"with nothing", "on main\n  repeat with\n  end repeat\nend main\n",
       ErrorLine(kKyParseErrorRepeatNoVariable, 2, 14)},
      {"with a name only", "on main\n  repeat with i\n  end repeat\nend main\n",
       ErrorLine(kKyParseErrorRepeatNoEquals, 2, 16)},
      {"with no =", "on main\n  repeat with i to 3\n  end repeat\nend main\n",
       ErrorLine(kKyParseErrorRepeatNotEquals, 2, 17, "to")},
      {"with a bad start", "on main\n  repeat with i = to 3\n  end repeat\nend main\n",
       ErrorLine(kKyParseErrorRepeatStartValue, 2, 19, "to")},
      {"with no to", "on main\n  repeat with i = 1 till 3\n  end repeat\nend main\n",
       ErrorLine(kKyParseErrorRepeatNotTo, 2, 21, "till")},
      {"with another factor word", "on main\n  repeat with i = 1 of 3\n  end repeat\nend main\n",
       ErrorLine(kKyParseErrorRepeatFactorNotTo, 2, 21, "of")},
      {"down without to", "on main\n  repeat with i = 3 down 1\n  end repeat\nend main\n",
       ErrorLine(kKyParseErrorRepeatDownTo, 2, 26, "1")},
      {"with a bad end", "on main\n  repeat with i = 1 to\n  end repeat\nend main\n",
       ErrorLine(kKyParseErrorRepeatEndValue, 2, 23)},
      {"with a bad step", "on main\n  repeat with i = 1 to 2 step\n  end repeat\nend main\n",
       ErrorLine(kKyParseErrorRepeatStartValue, 2, 30)},
      {"for each bad unit", "on main\n  repeat for each lime L in x\n  end repeat\nend main\n",
       ErrorLine(kKyParseErrorRepeatExpression, 2, 19, "lime")},
      {"for each no name", "on main\n  repeat for each line\n  end repeat\nend main\n",
       ErrorLine(kKyParseErrorRepeatExpression, 2, 23)},
      {"for each constant", "on main\n  repeat for each line pi in x\n  end repeat\nend main\n",
       ErrorLine(kKyParseErrorRepeatVariable, 2, 24, "pi")},
      {"for each without in", "on main\n  repeat for each line L of x\n  end repeat\nend main\n",
       ErrorLine(kKyParseErrorRepeatNoIn, 2, 26, "of")},
      {"for each bad container", "on main\n  repeat for each line L in\n  end repeat\nend main\n",
       ErrorLine(kKyParseErrorRepeatExpression, 2, 28)},
      {"bad count", "on main\n  repeat )\n  end repeat\nend main\n",
       ErrorLine(kKyParseErrorRepeatExpression, 2, 10, ")")},
      {"bad condition", "on main\n  repeat while\n  end repeat\nend main\n",
       ErrorLine(kKyParseErrorRepeatExpression, 2, 15)},
      {"wrong end", "on main\n  repeat 3\n    put 1 into g\n  end if\nend main\n",
       ErrorLine(kKyParseErrorRepeatEnd, 4, 7, "if")},
      {"block word", "on main\n  repeat 3\n  else\n  end repeat\nend main\n",
       ErrorLine(kKyParseErrorRepeatWord, 3, 3, "else")},
      {"not a command", "on main\n  repeat 3\n  5\n  end repeat\nend main\n",
       ErrorLine(kKyParseErrorRepeatNotCommand, 3, 3, "5")},
      {"bad statement", "on main\n  repeat 3\n    next\n  end repeat\nend main\n",
       ErrorLine(kKyParseErrorRepeatStatement, 3, 9)},
      {"text ends after the header", "on main\n  repeat 3", ErrorLine(kKyParseErrorRepeatHeaderEnd, 2, 11)},
      {"text ends after repeat", "on main\n  repeat", ErrorLine(kKyParseErrorRepeatForeverEnd, 2, 9)},
      {"text ends in the body", "on main\n  repeat 3\n    put 1 into g\n", ErrorLine(kKyParseErrorRepeatEnd, 4, 1)},
      // "each" or "step" cannot start a loop; the loop adds no error of its
      // own, the handler reports the statement.
      {"each first", "on main\n  repeat each\n  end repeat\nend main\n",
       ErrorLine(kKyParseErrorBadStatement, 2, 10, "each")},
  };
  for (const KyParseCase &t_case : t_cases) Refuse(t_case);
}

}  // namespace
