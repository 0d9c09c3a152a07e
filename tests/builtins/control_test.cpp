// if, switch, try, throw, the jumps and the declarations, run as scripts.
#include <gtest/gtest.h>

#include "builtins/control.h"
#include "builtins/control_cases.h"
#include "builtins/repeat.h"
#include "core/event_loop.h"
#include "core/variable.h"
#include "script/debug_state.h"
#include "script/debugger.h"
#include "script/expression_parser.h"
#include "script/handler.h"
#include "script/statement.h"
#include "script/chunk_fixture.h"
#include "support/test_text.h"

namespace {

using KyIfTest = KyControlScriptTest;
using KySwitchTest = KyControlScriptTest;
using KyTryTest = KyControlScriptTest;
using KyJumpTest = KyControlScriptTest;
using KyDeclarationTest = KyControlScriptTest;

// A debugger in the stack's script, as a person writes one: its error
// handler mends the global v and counts the offers, its line handler ends
// everything at one line; both keep tracing the stack and let the script
// go on. The handlers under test run in a button of that stack.
const char kStandInDebugger[] =
    "global v, gOffers, gStopLine\n"
    "on traceError\n"
    "  add 1 to gOffers\n"
    "  put 1 into v\n"
    "  set the traceStack to \"Main\"\n"
    "  set the traceReturn to true\n"
    "end traceError\n"
    "on trace pHandler, pLine\n"
    "  if pLine is gStopLine then set the traceAbort to true\n"
    "  set the traceStack to \"Main\"\n"
    "  set the traceReturn to true\n"
    "end trace\n";

// Fixture for scripts that run while tracing is on. SetUp puts the debugger's handlers into the
// main stack's script and the statements under test go into the button m_ok, so failures and lines
// of the button's handler reach traceError and trace. A test steers the debugger through two
// script globals, gStopLine going in and gOffers coming out, and reads what its body did from g.
class KyDebuggedTest : public chunktest::ChunkFixture {
 protected:
  // The base fixture comes first, because m_main and m_harness are used right after it. The
  // statements are registered before any script is set, so their words are known whenever the
  // debugger or a body is parsed.
  void SetUp() override {
    ChunkFixture::SetUp();
    KyControlRegisterStatements();
    KyRepeatRegisterStatement();
    KyPutRegisterStatements();
    m_main->setscript(kStandInDebugger);
    // Both globals start as numbers: gOffers is added to and later compared as "1" and "2", and
    // gStopLine at 0 matches no line of a script, as lines count from 1.
    m_harness.setglobal("gOffers", "0");
    m_harness.setglobal("gStopLine", "0");
    // Tracing goes on last, once the stack has its handlers and the two globals have their
    // starting values.
    Kytracing = true;
  }
  // Tracing state lives in globals that outlast the fixture, and the debugger's handlers change it
  // from script. Each one goes back to its resting value here, so the next test does not start
  // traced, aborted or stopped at a line. This happens before the base teardown, so the stack and
  // object pointers are already null when the fixture's own objects are dealt with.
  void TearDown() override {
    Kytracing = false;
    Kytracestack = nullptr;
    Kytracereturn = false;
    Kytraceabort = false;
    Kytracedobject = nullptr;
    Kytraceuntil = kKyTraceUntilAny;
    Kyexittop = false;
    ChunkFixture::TearDown();
  }
  // g after the body ran as the button's "main" handler.
  std::string run(const char *p_body) {
    // Emptied first, so a body that writes nothing returns "" and not the value of the run before.
    // gOffers is left alone and adds up over the runs of a test.
    m_harness.setglobal("g", "");
    EXPECT_TRUE(m_ok->setscript(("on main\n  global g\n" + std::string(p_body) + "\nend main\n").c_str()));
    chunktest::SendToObject(m_ok, "main");
    // A run that was ended everywhere may leave this flag up; lowering it here lets the next run
    // start normally.
    Kyexittop = false;
    return m_harness.global("g");
  }
  // Returned as text, so callers compare with "1" and not 1.
  std::string offers() { return m_harness.global("gOffers"); }
};

// A failing header expression or statement is offered to the debugger and
// tried again when it accepts; never while a try runs.
TEST_F(KyDebuggedTest, RetriesWhatFailed) {
  // Here v holds "q", so v + 0 fails and is offered once. The debugger puts 1 into v, the
  // condition is evaluated again as 1 + 0 = 1, and the then part writes "yes". The body declares v
  // global because the debugger mends the global of that name; a local v would stay "q".
  EXPECT_EQ(run("  global v\n  put \"q\" into v\n  if v + 0 = 1 then put \"yes\" into g"), "yes");
  EXPECT_EQ(offers(), "1");
  // This time the failing part is a statement inside the block. The retry computes 1 + 1, so g is
  // "2", and the count moves from 1 to 2.
  EXPECT_EQ(run("  global v\n  put \"q\" into v\n  if true then\n    put v + 1 into g\n  end if"), "2");
  EXPECT_EQ(offers(), "2");
  // The same failing condition as in the first run, now inside a try: the catch list gets it and
  // the debugger is not asked.
  EXPECT_EQ(run("  global v\n  put \"q\" into v\n  try\n    if v + 0 = 1 then put 1 into g\n"
                "  catch e\n    put \"caught\" into g\n  end try"),
            "caught");
  // Still 2, which shows that the caught failure was not offered; the text "caught" alone would
  // not prove that.
  EXPECT_EQ(offers(), "2");
}

// The line handler may end every running list: the loop stops normally.
TEST_F(KyDebuggedTest, TheLineHandlerStopsTheLoop) {
  m_harness.setglobal("gStopLine", "5");
  EXPECT_EQ(run("  repeat 3\n    put \"x\" after g\n    put \"y\" after g\n  end repeat\n  put \"no\" after g"), "x");
}

// Covers the ways an if can be spread over lines, each with a trailing statement or a second
// branch that would show up in g if the parser ended the if at the wrong place.
TEST_F(KyIfTest, Layouts) {
  // Each row gives a name, the body, the argument p1, the expected g, the status, the error text
  // and the handler's result, nullptr where the row names none. Only the text "true", in either
  // case, counts as true: "x", "no", empty and the number 1 all take the else path. In "line ends
  // after else" the else has no statement, and the next line is not taken as its body: with p1
  // true g becomes "12", where it would be "1" if the put of 2 belonged to the else. In "one-line
  // if closing a block" the inner if must leave "end if" to the outer one.
  const KyRunCase t_cases[] = {
      {"one line", "  if p1 then put 1 into g\n  put 2 after g", "true", "12", kKyExecStatusNormal, "", nullptr},
      {"one line, false", "  if p1 then put 1 into g\n  put 2 after g", "x", "2", kKyExecStatusNormal, "", nullptr},
      {"one line with else", "  if p1 then put 1 into g else put 2 into g", "no", "2", kKyExecStatusNormal, "",
       nullptr},
      {"else on the next line", "  if p1 then put 1 into g\n  else put 2 into g", "no", "2", kKyExecStatusNormal,
       "", nullptr},
      {"then on the next line", "  if p1\n  then put 1 into g\n  else put 2 into g", "TRUE", "1",
       kKyExecStatusNormal, "", nullptr},
      {"block", "  if p1 then\n    put 1 after g\n    put 2 after g\n  else\n    put 3 after g\n  end if", "true",
       "12", kKyExecStatusNormal, "", nullptr},
      {"block, else part", "  if p1 then\n    put 1 after g\n  else\n    put 3 after g\n    put 4 after g\n  end if",
       "", "34", kKyExecStatusNormal, "", nullptr},
      {"then line, else block", "  if p1 then put 1 into g\n  else\n    put 2 after g\n    put 3 after g\n  end if",
       "", "23", kKyExecStatusNormal, "", nullptr},
      {"else if chain, middle",
       "  if p1 is 1 then\n    put \"a\" into g\n  else if p1 is 2 then\n    put \"b\" into g\n  else\n"
       "    put \"c\" into g\n  end if\n  put \"!\" after g",
       "2", "b!", kKyExecStatusNormal, "", nullptr},
      {"else if chain, last", "  if p1 is 1 then put \"a\" into g\n  else if p1 is 2 then put \"b\" into g\n"
                              "  else put \"c\" into g\n  put \"!\" after g",
       "3", "c!", kKyExecStatusNormal, "", nullptr},
      {"line ends after else", "  if p1 then put 1 into g else\n  put 2 after g", "true", "12", kKyExecStatusNormal,
       "", nullptr},
      {"a number is not true", "  if 1 then put 1 into g else put 0 into g", "", "0", kKyExecStatusNormal, "",
       nullptr},
      {"nested block in then", "  if p1 then\n    if p1 then\n      put 1 after g\n    end if\n    put 2 after g\n"
                               "  end if",
       "true", "12", kKyExecStatusNormal, "", nullptr},
      {"one-line if closing a block", "  if p1 then\n    if p1 then put 1 after g\n    put 2 after g\n  end if",
       "true", "12", kKyExecStatusNormal, "", nullptr},
  };
  for (const KyRunCase &t_case : t_cases) Run(t_case);
}

TEST_F(KyIfTest, Errors) {
  const KyRunCase t_run[] = {
      // The inner failure first, then the if's own error, then the handler's.
      {"failing statement", "  if true then\n    repeat \"x\"\n    end repeat\n  end if", "", "", kKyExecStatusError,
       ErrorList({{kKyErrorRepeatCount, 4, 1},
                  {kKyErrorIfStatement, 3, 1},
                  {kKyErrorStatementFailed, 3, 1, "main"},
                  {kKyErrorHandlerFailed, 0, 0}}),
       nullptr},
  };
  for (const KyRunCase &t_case : t_run) Run(t_case);

  // Parse errors carry line and column, both counted from 1 with the indentation included. When a
  // word is missing, the column is the one just past the end of the line: "  if" fills columns 3
  // and 4, so the error is at 5. When a word is wrong, the column is where it starts and its text
  // is added, as with the 5 at column 13. The second then is reported at 43, past the final g at
  // 42, and not at the word itself.
  const KyParseCase t_parse[] = {
      {"no condition", "on main\n  if\nend main\n", ErrorLine(kKyParseErrorIfCondition, 2, 5)},
      {"end of another block", "on main\n  if x then\n    put 1 into g\n  end repeat\nend main\n",
       ErrorLine(kKyParseErrorIfWord, 4, 7, "repeat")},
      {"statement without then", "on main\n  if x\n  put 1 into g\nend main\n",
       ErrorLine(kKyParseErrorIfNoThen, 3, 3, "put")},
      {"not a command", "on main\n  if x then 5\nend main\n", ErrorLine(kKyParseErrorIfNotCommand, 2, 13, "5")},
      {"case in a then block", "on main\n  if x then\n  case 1\nend main\n",
       ErrorLine(kKyParseErrorIfWord, 3, 3, "case")},
      {"second then", "on main\n  if x then put 1 into g then put 2 into g\nend main\n",
       ErrorLine(kKyParseErrorBadStatement, 2, 43)},
  };
  for (const KyParseCase &t_case : t_parse) Refuse(t_case);
}

// Follows which case lists run for a value: matching, falling through, default, and the ways out
// of the switch.
TEST_F(KySwitchTest, Runs) {
  // Case "b" has no break on purpose, so p1 = "b" runs its list and goes on into that of "c",
  // giving "23"; the break there keeps default from adding "0". The lists append to g, so the
  // digits show both which lists ran and their order.
  const char *t_body =
      "  switch p1\n  case \"a\"\n    put 1 after g\n    break\n  case \"b\"\n    put 2 after g\n"
      "  case \"c\"\n    put 3 after g\n    break\n  default\n    put 0 after g\n  end switch";
  // Rows whose expected g needs tracing: in "conditions" the switch has no value and each case is
  // tested as a condition, so 3 > 5 fails and "case true" matches. In "default between cases" 7
  // matches nothing, default writes "d" and falls through into case 1, giving "d1". In "exit
  // switch" only the switch is left, so the put of 3 still runs, while "exit main" also skips what
  // follows the switch. In "failing case" the bad expression is reached only because case 1 did
  // not match 2; its error text is left unchecked.
  const KyRunCase t_cases[] = {
      {"first case", t_body, "a", "1", kKyExecStatusNormal, "", nullptr},
      {"caseless", t_body, "A", "1", kKyExecStatusNormal, "", nullptr},
      {"falls through to break", t_body, "b", "23", kKyExecStatusNormal, "", nullptr},
      {"default", t_body, "zz", "0", kKyExecStatusNormal, "", nullptr},
      {"no default, no match", "  switch p1\n  case 1\n    put 1 into g\n  end switch\n  put \"e\" after g", "2", "e",
       kKyExecStatusNormal, "", nullptr},
      {"conditions",
       "  switch\n  case p1 > 5\n    put \"big\" into g\n    break\n  case true\n"
       "    put \"small\" into g\n  end switch",
       "3", "small", kKyExecStatusNormal, "", nullptr},
      // Text compares as text: "1.0" is not 1, but the number 1.0 prints as 1.
      {"text 1.0 against 1", "  switch p1\n  case 1\n    put \"one\" into g\n  end switch", "1.0", "",
       kKyExecStatusNormal, "", nullptr},
      {"number 1.0 against 1", "  switch p1 + 0\n  case 1\n    put \"one\" into g\n  end switch", "1.0", "one",
       kKyExecStatusNormal, "", nullptr},
      {"exit switch",
       "  switch p1\n  case 1\n    put 1 after g\n    exit switch\n    put 2 after g\n"
       "  end switch\n  put 3 after g",
       "1", "13", kKyExecStatusNormal, "", nullptr},
      {"default between cases",
       "  switch p1\n  default\n    put \"d\" after g\n  case 1\n    put 1 after g\n"
       "  end switch",
       "7", "d1", kKyExecStatusNormal, "", nullptr},
      {"exit handler passes through", "  switch p1\n  case 1\n    exit main\n  end switch\n  put 1 into g", "1", "",
       kKyExecStatusNormal, "", nullptr},
      {"failing case", "  switch p1\n  case 1\n    put 1 into g\n  case p1 + \"x\"\n  end switch", "2", "",
       kKyExecStatusError, kKyNotChecked, nullptr},
  };
  for (const KyRunCase &t_case : t_cases) Run(t_case);
}

// A case that changes the switch's variable does not change the value
// compared: the value is held by the switch, not borrowed from the variable.
TEST_F(KySwitchTest, ValueIsKeptWhileCasesRun) {
  // The variable x is global so that bump() can change the very variable the switch named. The
  // switch takes 5, the first case calls bump(), which sets x to 2 and returns 1, and 1 does not
  // match. The second case must then compare 5 with the held 5; had x been read again, 2 would
  // match neither case and g would stay empty.
  ASSERT_TRUE(m_harness.load("on main\n  global g, x\n  put 5 into x\n  switch x\n  case bump()\n"
                             "    put \"bumped\" into g\n    break\n  case 5\n    put \"five\" into g\n"
                             "  end switch\nend main\n"
                             "function bump\n  global x\n  put 2 into x\n  return 1\nend bump\n"))
      << m_harness.parseerrors();
  KyScriptOutcome t_out = m_harness.call("main");
  EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(m_harness.global("g"), "five");
  // Shows that bump() did run and change x, without which the result "five" would prove nothing.
  EXPECT_EQ(m_harness.global("x"), "2");
}

TEST_F(KySwitchTest, ParseErrors) {
  const KyParseCase t_cases[] = {
      {"bad case", "on main\n  switch x\n  case\n  end switch\nend main\n", ErrorLine(kKyParseErrorSwitchCase, 3, 7)},
      {"else in the body", "on main\n  switch x\n  else\n  end switch\nend main\n",
       ErrorLine(kKyParseErrorSwitchCase, 3, 3, "else")},
      {"wrong end", "on main\n  switch x\n  case 1\n  end repeat\nend main\n",
       ErrorLine(kKyParseErrorSwitchEnd, 4, 7, "repeat")},
      {"not a command", "on main\n  switch x\n  \"a\"\n  end switch\nend main\n",
       ErrorLine(kKyParseErrorSwitchNotCommand, 3, 5, "a")},
      {"bad statement", "on main\n  switch x\n  case 1\n    exit\n  end switch\nend main\n",
       ErrorLine(kKyParseErrorSwitchStatement, 4, 9)},
  };
  for (const KyParseCase &t_case : t_cases) Refuse(t_case);
}

// Order is what these rows check: the lists append to g where more than one may run, so "tf" means
// body then finally and "cf" means catch then finally.
TEST_F(KyTryTest, Runs) {
  const KyRunCase t_cases[] = {
      {"thrown text", "  try\n    throw \"x y\"\n  catch e\n    put e into g\n  end try", "", "x y",
       kKyExecStatusNormal, "", nullptr},
      {"thrown number", "  try\n    throw 1 + 1\n  catch e\n    put e into g\n  end try", "", "2",
       kKyExecStatusNormal, "", nullptr},
      // An execution error is caught as its error lines, innermost first.
      {"error lines", "  try\n    repeat \"abc\" times\n    end repeat\n  catch e\n    put e into g\n  end try", "",
       "489,4,1", kKyExecStatusNormal, "", nullptr},
      {"nothing thrown", "  try\n    put \"t\" after g\n  catch e\n    put \"c\" after g\n  finally\n"
                         "    put \"f\" after g\n  end try",
       "", "tf", kKyExecStatusNormal, "", nullptr},
      {"catch then finally", "  try\n    throw \"x\"\n    put \"no\" after g\n  catch e\n    put \"c\" after g\n"
                             "  finally\n    put \"f\" after g\n  end try",
       "", "cf", kKyExecStatusNormal, "", nullptr},
      {"no catch list", "  try\n    throw \"x\"\n  finally\n    put \"f\" after g\n  end try\n  put \"a\" after g",
       "", "fa", kKyExecStatusNormal, "", nullptr},
      {"no catch or finally", "  try\n    throw \"x\"\n  end try\n  put \"a\" after g", "", "a",
       kKyExecStatusNormal, "", nullptr},
      // pass inside the catch list rethrows after the finally list.
      {"rethrow", "  try\n    throw \"x\"\n  catch e\n    pass main\n  finally\n    put \"f\" after g\n  end try\n"
                  "  put \"no\" after g",
       "", "f", kKyExecStatusError, "x\n603,3,1\n241,3,1,main\n353,0,0", nullptr},
      {"rethrow to an outer try", "  try\n    try\n      throw \"in\"\n    catch e\n      pass main\n    end try\n"
                                  "  catch f\n    put f into g\n  end try",
       "", "in\n603,4,1", kKyExecStatusNormal, "", nullptr},
      // return in the finally list ends the try, not the handler.
      {"return in finally", "  try\n    throw \"x\"\n  catch e\n    put 1 into g\n  finally\n    return 5\n"
                            "  end try\n  put 2 after g",
       "", "12", kKyExecStatusNormal, "", "5"},
      {"exit handler runs finally", "  try\n    exit main\n  finally\n    put \"f\" into g\n  end try\n"
                                    "  put \"no\" after g",
       "", "f", kKyExecStatusNormal, "", nullptr},
      // A failing catch list skips the finally list and its error stays.
      {"failing catch", "  try\n    throw \"x\"\n  catch e\n    throw \"y\"\n  finally\n    put \"f\" into g\n"
                        "  end try",
       "", "", kKyExecStatusError, "y", nullptr},
      {"unhandled throw", "  throw \"boom\"\n  put 1 into g", "", "", kKyExecStatusError, "boom", nullptr},
  };
  for (const KyRunCase &t_case : t_cases) Run(t_case);
}

TEST_F(KyTryTest, ParseErrors) {
  const KyParseCase t_cases[] = {
      {"catch without name", "on main\n  try\n  catch\n  end try\nend main\n",
       ErrorLine(kKyParseErrorDeclarationName, 3, 8)},
      {"catch with a number", "on main\n  try\n  catch 5\n  end try\nend main\n",
       ErrorLine(kKyParseErrorDeclarationName, 3, 9, "5")},
      {"catch with a constant", "on main\n  try\n  catch pi\n  end try\nend main\n",
       ErrorLine(kKyParseErrorDeclarationName, 3, 9, "pi")},
      {"second catch", "on main\n  try\n  catch e\n  catch f\n  end try\nend main\n",
       ErrorLine(kKyParseErrorDeclarationName, 4, 9, "f")},
      {"case in the body", "on main\n  try\n  case 1\n  end try\nend main\n",
       ErrorLine(kKyParseErrorTryStatement, 3, 3, "case")},
      {"wrong end", "on main\n  try\n  end if\nend main\n", ErrorLine(kKyParseErrorTryEnd, 3, 7, "if")},
      {"text ends on the try line", "on main\n  try", ErrorLine(kKyParseErrorTryEnd, 2, 3, "try")},
      {"throw without a value", "on main\n  throw\nend main\n", ErrorLine(kKyParseErrorThrowValue, 2, 8)},
  };
  for (const KyParseCase &t_case : t_cases) Refuse(t_case);
}

TEST_F(KyJumpTest, Runs) {
  // The status separates jumps that leave the same g: exit and return end normally, while pass and
  // "pass to top" each have a status of their own. In "exit to top" the two loops would give nine
  // passes, but one "x" is written and the switch, both loops and the handler all end. A break
  // with no switch or loop around it ends the handler, so the put of 2 does not run.
  const KyRunCase t_cases[] = {
      {"exit handler", "  put 1 into g\n  exit main\n  put 2 after g", "", "1", kKyExecStatusNormal, "", nullptr},
      // Every running list stops after the current statement.
      {"exit to top", "  repeat 3\n    repeat 3\n      switch\n      case true\n        put \"x\" after g\n"
                      "        exit to top\n        put \"y\" after g\n      end switch\n    end repeat\n"
                      "  end repeat\n  put \"no\" after g",
       "", "x", kKyExecStatusNormal, "", nullptr},
      {"exit to pellisar", "  exit to pellisar\n  put 1 into g", "", "", kKyExecStatusNormal, "", nullptr},
      {"pass", "  put 1 into g\n  pass main\n  put 2 after g", "", "1", kKyExecStatusPass, "", nullptr},
      {"pass to top", "  pass main to top", "", "", kKyExecStatusPassToTop, "", nullptr},
      {"return", "  put 1 into g\n  return 5\n  put 2 after g", "", "1", kKyExecStatusNormal, "", "5"},
      {"break outside a switch", "  put 1 into g\n  break\n  put 2 after g", "", "1", kKyExecStatusNormal, "",
       nullptr},
  };
  for (const KyRunCase &t_case : t_cases) Run(t_case);
}

TEST_F(KyJumpTest, ReturnOfAFunction) {
  // The first return ends the function with 4 * 2 = 8; if execution went on, the second would
  // replace that with 0.
  ASSERT_TRUE(m_harness.load("on main\n  global g\n  put twice(4) into g\nend main\n"
                             "function twice n\n  return n * 2\n  return 0\nend twice\n"))
      << m_harness.parseerrors();
  KyScriptOutcome t_out = m_harness.call("main");
  EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(m_harness.global("g"), "8");
}

// The url result of return: an expression, or a variable that is moved.
TEST_F(KyJumpTest, ReturnWithUrlResult) {
  // The test creates the variable behind the url result itself, since it reads Kyurlresult
  // directly after each call.
  ASSERT_TRUE(KyVariableCreateWithCString("Kyurlresult", Kyurlresult));
  // The two values of a return are kept apart: the one before "with" becomes the handler's result,
  // 1 and 7, and the one after it goes to the url result, 2 + 3 = 5 and then the contents of v.
  ASSERT_TRUE(m_harness.load("on first\n  return 1 with 2 + 3\nend first\n"
                             "on second\n  global g\n  put \"data\" into v\n  return 7 with url v\n"
                             "end second\n"))
      << m_harness.parseerrors();
  KyScriptOutcome t_out = m_harness.call("first");
  EXPECT_EQ(t_out.result, "1");
  KyEvalContext t_value;
  Kyurlresult->getvalue().fetch(t_value, false);
  EXPECT_EQ(std::string(t_value.getstring().chars, t_value.getstring().length), "5");

  // The second call writes to the same variable, so "data" must replace the "5" left by the first.
  t_out = m_harness.call("second");
  EXPECT_EQ(t_out.result, "7");
  Kyurlresult->getvalue().fetch(t_value, false);
  EXPECT_EQ(std::string(t_value.getstring().chars, t_value.getstring().length), "data");
  // Freed and set back to null, so later tests do not find a pointer to a variable that is gone.
  KyVariableFree(Kyurlresult);
  Kyurlresult = nullptr;
}

TEST_F(KyJumpTest, ParseErrors) {
  // exit and pass accept only the name of the handler they stand in, so "foo" is refused inside
  // main. After "exit to", a missing word and a wrong word have different codes, and the wrong one
  // shares its code with a plain exit. In the private handler the name p is right, so the error
  // points at pass itself, column 3, and not at the name.
  const KyParseCase t_cases[] = {
      {"exit alone", "on main\n  exit\nend main\n", ErrorLine(kKyParseErrorExitWord, 2, 7)},
      {"exit another handler", "on main\n  exit foo\nend main\n", ErrorLine(kKyParseErrorExitWord, 2, 8, "foo")},
      {"exit to nothing", "on main\n  exit to\nend main\n", ErrorLine(kKyParseErrorExitToWord, 2, 10)},
      {"exit to a bad word", "on main\n  exit to repeat\nend main\n",
       ErrorLine(kKyParseErrorExitWord, 2, 11, "repeat")},
      {"next alone", "on main\n  next\nend main\n", ErrorLine(kKyParseErrorNextNoWord, 2, 7)},
      {"next other", "on main\n  next switch\nend main\n", ErrorLine(kKyParseErrorNextWord, 2, 8, "switch")},
      {"pass another handler", "on main\n  pass foo\nend main\n", ErrorLine(kKyParseErrorPassName, 2, 8, "foo")},
      {"pass to nothing", "on main\n  pass main to\nend main\n", ErrorLine(kKyParseErrorPassName, 2, 15)},
      {"pass in a private handler", "private command p\n  pass p\nend p\n",
       ErrorLine(kKyParseErrorPassPrivate, 2, 3, "pass")},
      {"return nothing", "on main\n  return\nend main\n", ErrorLine(kKyParseErrorReturnValue, 2, 9)},
  };
  for (const KyParseCase &t_case : t_cases) Refuse(t_case);
}

TEST_F(KyDeclarationTest, Runs) {
  // An undeclared bare word stands for its own text, so x = abc gives "abc". The trailing comma
  // after b = 2 ends the list without declaring a further name; a has no value and is empty, so a
  // & b is "2". A constant's value takes part in arithmetic: 5 * 2 gives "10".
  const KyRunCase t_cases[] = {
      {"local with a word", "  local x = abc\n  put x into g", "", "abc", kKyExecStatusNormal, "", nullptr},
      {"local with a negative number", "  local x = -5\n  put x into g", "", "-5", kKyExecStatusNormal, "", nullptr},
      {"local with a string", "  local x = \"q r\"\n  put x into g", "", "q r", kKyExecStatusNormal, "", nullptr},
      {"local starts empty", "  local x\n  put \"<\" & x & \">\" into g", "", "<>", kKyExecStatusNormal, "",
       nullptr},
      {"list with a trailing comma", "  local a, b = 2,\n  put a & b into g", "", "2", kKyExecStatusNormal, "",
       nullptr},
      {"constant", "  constant k = 5\n  put k * 2 into g", "", "10", kKyExecStatusNormal, "", nullptr},
      {"global", "  global h1, h2\n  put 1 into h1\n  put 2 into h2\n  put h1 & h2 into g", "", "12",
       kKyExecStatusNormal, "", nullptr},
  };
  for (const KyRunCase &t_case : t_cases) Run(t_case);
}

TEST_F(KyDeclarationTest, ScriptLevel) {
  // Declarations outside a handler are visible inside it without being repeated. The constant 9,
  // the script local 3 and the global set to 4 are joined as text to "934".
  ASSERT_TRUE(m_harness.load("constant sk = 9\nlocal sl = 3\nglobal sg\n"
                             "on main\n  global g\n  put 4 into sg\n  put sk & sl & sg into g\nend main\n"))
      << m_harness.parseerrors();
  KyScriptOutcome t_out = m_harness.call("main");
  EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(m_harness.global("g"), "934");
  // Read back through the harness as well, which shows that sl is kept as a local of the script
  // and not only known to the handler.
  EXPECT_EQ(m_harness.scriptlocal("sl"), "3");
}

TEST_F(KyDeclarationTest, ParseErrors) {
  // A name may be taken once per scope: a second local, a local named like a parameter and a
  // second constant all give the shadow error at the repeated name, and script-level constants
  // follow the same rule. The built-in pi is refused as a bad name instead. Missing values are
  // reported just past the end of the line, as "  local x =" ends at column 11 and the error is at
  // 12.
  const KyParseCase t_cases[] = {
      {"global with a number", "on main\n  global 5\nend main\n", ErrorLine(kKyParseErrorGlobalName, 2, 10, "5")},
      {"global with a factor word", "on main\n  global the\nend main\n",
       ErrorLine(kKyParseErrorGlobalName, 2, 10, "the")},
      {"global without a comma", "on main\n  global a b\nend main\n",
       ErrorLine(kKyParseErrorBadAfterParameter, 2, 12, "b")},
      {"local twice", "on main\n  local x\n  local x\nend main\n",
       ErrorLine(kKyParseErrorDeclarationShadow, 3, 9, "x")},
      {"local shadows a parameter", "on main p\n  local p\nend main\n",
       ErrorLine(kKyParseErrorDeclarationShadow, 2, 9, "p")},
      {"local with a number", "on main\n  local 5\nend main\n", ErrorLine(kKyParseErrorDeclarationName, 2, 9, "5")},
      {"local without a value", "on main\n  local x =\nend main\n", ErrorLine(kKyParseErrorLocalValue, 2, 12)},
      {"local then junk", "on main\n  local x y\nend main\n", ErrorLine(kKyParseErrorBadAfterParameter, 2, 11, "y")},
      {"constant without =", "on main\n  constant k\nend main\n", ErrorLine(kKyParseErrorConstantNoValue, 2, 13)},
      {"constant without a value", "on main\n  constant k =\nend main\n", ErrorLine(kKyParseErrorConstantValue, 2, 15)},
      {"constant twice", "on main\n  constant k = 1\n  constant k = 2\nend main\n",
       ErrorLine(kKyParseErrorDeclarationShadow, 3, 12, "k")},
      {"a built-in constant", "on main\n  constant pi = 3\nend main\n",
       ErrorLine(kKyParseErrorDeclarationName, 2, 12, "pi")},
      {"script constant twice", "constant k = 1\nconstant k = 2\n",
       ErrorLine(kKyParseErrorDeclarationShadow, 2, 10, "k")},
  };
  for (const KyParseCase &t_case : t_cases) Refuse(t_case);
}

// With explicitVariables a local's value must be a literal, and a local may
// not take the name of an existing global.
TEST_F(KyDeclarationTest, ExplicitVariables) {
  // This option is a global, so it is switched on for this test alone and lowered again at the
  // end.
  Kyexplicitvariables = true;
  // The same declaration is accepted in the Runs test, where the option is off and the bare word
  // counts as text.
  Refuse({"word value", "on main\n  local x = abc\nend main\n", ErrorLine(kKyParseErrorLocalValue, 2, 13, "abc")});
  // The global has to exist before the next script is parsed, because the clash is found at parse
  // time.
  m_harness.setglobal("gx", "1");
  Refuse({"shadows a global", "on main\n  local gx = 1\nend main\n",
          ErrorLine(kKyParseErrorDeclarationShadow, 2, 9, "gx")});
  // Quoted text and numbers are literals and still load. The check is an EXPECT, so a failure here
  // does not skip the reset below.
  EXPECT_TRUE(m_harness.load("on main\n  local x = \"abc\", y = 2\nend main\n")) << m_harness.parseerrors();
  Kyexplicitvariables = false;
}

}  // namespace
