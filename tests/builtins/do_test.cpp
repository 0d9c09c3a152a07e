// do, debugDo, include, require, assert, wait and quit run as script text.
#include "builtins/do.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "builtins/control.h"
#include "builtins/put.h"
#include "core/engine_init.h"
#include "core/entry.h"
#include "core/event_loop.h"
#include "core/names.h"
#include "core/screen.h"
#include "core/script_environment.h"
#include "core/cstring.h"
#include "core/screen_services.h"
#include "script/cursor.h"
#include "script/debug_state.h"
#include "script/expression.h"
#include "script/expression_parser.h"
#include "program/seams/screen_services.h"
#include "support/installer_run.h"
#include "support/seam_override.h"
#include "support/script_harness.h"
#include "support/test_text.h"

namespace {

// The body runs as handler "t" from line 3 on, with g a script global;
// p_more adds handlers after it.
std::string Script(const std::string &p_body, const std::string &p_more = "") {
  return "global g\non t\n" + p_body + "\nend t\n" + p_more;
}

// The command's own error lines: the list up to the handler's line (241).
std::string CommandErrors(const std::string &p_errors) { return p_errors.substr(0, p_errors.find("\n241,")); }

// Gives each test a screen and a script harness, and puts back the engine's global state
// afterwards. The commands tested work by setting those globals, so a flag left by one test, such
// as the one quit raises, would change how the next one runs.
class DoTest : public ::testing::Test {
 protected:
  // The statements are registered before any test parses a script. The fixture owns the screen;
  // Kyscreen only points at it.
  void SetUp() override {
    KyControlRegisterStatements();
    KyPutRegisterStatements();
    KyDoRegisterStatements();
    screen = new KyScreen;
    Kyscreen = screen;
  }
  // The global is cleared before the screen is deleted, so it never points at freed memory. The
  // last check makes sure that every execution context pushed during the test was popped again,
  // also on the failing paths.
  void TearDown() override {
    Kyscreen = nullptr;
    delete screen;
    Kyquit = 0;
    Kyexitcode = 0;
    Kyexittop = false;
    Kytraceabort = false;
    Kytracereturn = false;
    Kydebugcontext = kKyDebugContextNone;
    Kywaitinterval = 60.0;
    EXPECT_EQ(Kynexecutioncontexts, 0u);
  }

  // Empties g first, so a value seen afterwards comes from this script. A test that needs a
  // starting value in g must load and call by itself. A script that does not parse is reported
  // here, and the caller goes on with a default outcome.
  KyScriptOutcome run(const std::string &p_body, const std::string &p_more = "") {
    harness.setglobal("g", "");
    if (!harness.load(Script(p_body, p_more))) {
      ADD_FAILURE() << "does not parse: " << p_body << "\n" << harness.parseerrors();
      return KyScriptOutcome{};
    }
    return harness.call("t");
  }

  KyScriptHarness harness;
  KyScreen *screen = nullptr;
};

// A screen with a script environment for "fake" only, whose scripts answer
// their own text, or fail when they say "fail".
class FakeEnvironment : public KyScriptEnvironment {
 public:
  // Only counts. The environment is a member of the screen and must not delete itself at zero; the
  // test reads the count to see that each reference taken was given back.
  void retain() override { references++; }
  void release() override { references--; }
  bool define(const char *, KyScriptEnvironmentCallback) override { return false; }
  // Notes the text before deciding the outcome, so a failed run can be told from one that never
  // happened. Null stands for failure; otherwise the caller gets a fresh copy, not the pointer it
  // passed in.
  char *run(const char *p_script) override {
    ran = p_script;
    char *t_copy = nullptr;
    if (ran == "fail" || !KyCStringClone(p_script, t_copy)) return nullptr;
    return t_copy;
  }
  char *call(const char *, const char *const *, uint32_t) override { return nullptr; }
  int references = 0;
  std::string ran;
};

class ScriptHostScreen : public KyScreen {
 public:
  // The reference is taken on the caller's behalf, and the caller has to release it. Null for any
  // other language is what leads to "alternate language not found".
  KyScriptEnvironment *createscriptenvironment(const char *p_language) override {
    if (std::string(p_language) != "fake") return nullptr;
    environment.retain();
    return &environment;
  }
  FakeEnvironment environment;
};

// One script body and what it must leave behind: the handler's status, the global g, the command's
// error lines and the value of the result. The errors are a string and not a pointer because
// ErrorLine and ErrorList build them at run time.
struct RunCase {
  const char *body;
  KyExecStatus status;
  const char *g;
  std::string errors;  // the command's own error lines
  const char *result;
};

TEST_F(DoTest, ScriptsRunToTheirOutcome) {
  // Errors are listed from the inside out: first the failing function, then the command that
  // needed its value. Their column is where the word before the expression starts, not the
  // expression itself: in "assert failure nosuch()" that is 8, the start of "failure", and in "do
  // nosuch()" it is 1.
  const RunCase kCases[] = {
      // do runs text in the handler: its variables are the handler's.
      {"put \"put 1 into x\" into s\ndo s\nput x into g", kKyExecStatusNormal, "1", "", ""},
      {"do \"put 1 into g\" & return & \"put 2 after g\"", kKyExecStatusNormal, "12", "", ""},
      {"debugdo \"put 2 into g\"", kKyExecStatusNormal, "2", "", ""},
      {"do \"put 1 into\"", kKyExecStatusError, "", ErrorLine(kKyErrorDoBadStatement, 3, 1, "put 1 into"), ""},
      {"do nosuch()", kKyExecStatusError, "",
       ErrorList({{kKyErrorFunctionHandler, 3, 1, "nosuch"}, {kKyErrorDoBadScript, 3, 1}}), ""},
      // Only the running handler's context is on the stack: no caller.
      {"do \"put 1 into g\" in caller", kKyExecStatusError, "", ErrorLine(kKyErrorDoNoCaller, 3, 1), ""},
      {"do \"put 1 into g\" in browser", kKyExecStatusError, "", ErrorLine(kKyErrorDoInBrowser, 0, 0), ""},
      // Other languages: none is installed, which the result says.
      {"do \"x = 1\" as \"javascript\"\nput 1 into g", kKyExecStatusNormal, "1", "", "alternate language not found"},
      {"do \"x\" as nosuch()", kKyExecStatusError, "",
       ErrorList({{kKyErrorFunctionHandler, 3, 8, "nosuch"}, {kKyErrorDoBadLanguage, 3, 1}}), ""},
      {"include \"x\"", kKyExecStatusError, "", ErrorLine(kKyErrorIncludeRefused, 3, 1), ""},
      {"require \"x\"", kKyExecStatusError, "", ErrorLine(kKyErrorRequireRefused, 3, 1), ""},
      {"include nosuch()", kKyExecStatusError, "",
       ErrorList({{kKyErrorFunctionHandler, 3, 1, "nosuch"}, {kKyErrorIncludeBadFile, 3, 1}}), ""},
      // Assertions that hold go on.
      {"assert true\nput 1 into g", kKyExecStatusNormal, "1", "", ""},
      {"assert 1 = 1\nput 1 into g", kKyExecStatusNormal, "1", "", ""},
      {"assert true 1 = 1\nput 1 into g", kKyExecStatusNormal, "1", "", ""},
      {"assert false 1 = 2\nput 1 into g", kKyExecStatusNormal, "1", "", ""},
      {"assert false \"maybe\"\nput 1 into g", kKyExecStatusNormal, "1", "", ""},
      {"assert success 1 + 1\nput 1 into g", kKyExecStatusNormal, "1", "", ""},
      // The failure asserted stays in the list.
      {"assert failure nosuch()\nput 1 into g", kKyExecStatusNormal, "1",
       ErrorLine(kKyErrorFunctionHandler, 3, 8, "nosuch"), ""},
      // A plain assertion whose expression fails is that failure.
      {"assert nosuch()", kKyExecStatusError, "", ErrorLine(kKyErrorFunctionHandler, 3, 1, "nosuch"), ""},
      // One that does not hold sends "assertError", which nothing handles
      // here: the handler ends with that status.
      {"assert false\nput 1 into g", kKyExecStatusNotHandled, "", "", ""},
      {"assert 1 = 2\nput 1 into g", kKyExecStatusNotHandled, "", "", ""},
  };
  for (const RunCase &t_case : kCases) {
    SCOPED_TRACE(t_case.body);
    KyScriptOutcome t_outcome = run(t_case.body);
    EXPECT_EQ(t_outcome.status, t_case.status);
    EXPECT_EQ(harness.global("g"), t_case.g);
    // The lines the enclosing handler adds are cut off, which keeps the table to what the command
    // itself reports. When no such line is there, the whole list is compared.
    EXPECT_EQ(CommandErrors(t_outcome.execerrors), t_case.errors) << t_outcome.execerrors;
    EXPECT_EQ(t_outcome.result, t_case.result);
  }
}

TEST_F(DoTest, MalformedCommandsAreParseErrors) {
  struct ParseCase {
    const char *body;
    std::string errors;
  };
  // A missing operand is reported just past the end of the text: "do" has two characters, so
  // column 3, and "assert 1 +" has ten, so column 11. A wrong word is reported where it starts, as
  // "foo" at column 9.
  const ParseCase kCases[] = {
      {"do", ErrorList({{kKyParseErrorNoOperand, 3, 3}, {kKyParseErrorDoBadScript, 3, 3}})},
      {"do x in foo", ErrorLine(kKyParseErrorDoBadIn, 3, 9, "foo")},
      {"do x in", ErrorLine(kKyParseErrorDoBadIn, 3, 8)},
      {"do x as", ErrorList({{kKyParseErrorNoOperand, 3, 8}, {kKyParseErrorDoBadLanguage, 3, 8}})},
      {"include", ErrorList({{kKyParseErrorNoOperand, 3, 8}, {kKyParseErrorIncludeBadFile, 3, 8}})},
      {"assert", ErrorList({{kKyParseErrorNoOperand, 3, 7}, {kKyParseErrorAssertBadExpression, 3, 7}})},
      {"assert 1 +", ErrorList({{kKyParseErrorNoOperand, 3, 11}, {kKyParseErrorAssertBadExpression, 3, 11}})},
      {"wait", ErrorLine(kKyParseErrorWaitNoToken, 3, 5)},
      {"wait until", ErrorList({{kKyParseErrorNoOperand, 3, 11}, {kKyParseErrorWaitBadExpression, 3, 11}})},
  };
  for (const ParseCase &t_case : kCases) {
    SCOPED_TRACE(t_case.body);
    EXPECT_FALSE(harness.load(Script(t_case.body)));
    std::string t_errors = harness.parseerrors();
    // Keeps only the lines ahead of the first one with code 166; without such a line the list is
    // compared whole.
    EXPECT_EQ(t_errors.substr(0, t_errors.find("\n166,")), t_case.errors) << t_errors;
  }
}

// "assert true" is the constant: the failed reading with the mode word
// leaves no error behind.
TEST_F(DoTest, AssertReadsAModeWordAsTheExpressionWhenNothingFollows) {
  const char *kTexts[] = {"assert true", "assert false", "assert success", "assert failure"};
  for (const char *t_text : kTexts) {
    SCOPED_TRACE(t_text);
    KyScriptCursor t_cursor(nullptr, &harness.handlers(), t_text);
    KyCharClass t_kind;
    // Moves past the command word, since a statement's parse begins with the cursor on the word
    // that named it.
    ASSERT_EQ(t_cursor.nexttoken(t_kind), kKyParseStatusNormal);
    KyAssert t_assert;
    EXPECT_EQ(t_assert.parse(t_cursor), kKyParseStatusNormal);
    EXPECT_EQ(t_assert.getmode(), kKyAssertModePlain);
    EXPECT_EQ(harness.parseerrors(), "");
  }
}

TEST_F(DoTest, FailedAssertionSendsAssertError) {
  const char *kHandler =
      "on assertError h, l, c, o\n"
      "put h & \"/\" & l & \"/\" & c & \"/\" & o into g\n"
      "end assertError\n";
  struct Case {
    const char *body;
    const char *g;
  };
  const Case kCases[] = {
      {"assert false\nput \"+\" after g", "t/3/1/+"},
      {"put 1 into x\n\nassert x = 2\nput \"+\" after g", "t/5/1/+"},
      {"assert true \"TRUE \"\nput \"+\" after g", "t/3/1/+"},
      // The errors of a failed evaluation are dropped before the message.
      {"assert success nosuch()\nput \"+\" after g", "t/3/1/+"},
      {"assert failure 1\nput \"+\" after g", "t/3/1/+"},
  };
  for (const Case &t_case : kCases) {
    SCOPED_TRACE(t_case.body);
    KyScriptOutcome t_outcome = run(t_case.body, kHandler);
    EXPECT_EQ(t_outcome.status, kKyExecStatusNormal);
    EXPECT_EQ(harness.global("g"), t_case.g);
    EXPECT_EQ(t_outcome.execerrors, "");
  }
}

// The command call pushes its context; do pushes the running one.
TEST_F(DoTest, InCallerAndDebugDoRunInAnotherHandlersContext) {
  // Both handlers have a variable x, 1 in t and 0 in inner. Whichever one becomes 5 shows the
  // context the statement ran in; g carries t's x out and g2 carries inner's.
  const char *kInner = "on inner\nput 0 into x\n%s\nput x into h\nput h into g2\nend inner\n";
  struct Case {
    const char *statement;
    uint16_t debug_context;
    const char *g;      // t's x afterwards
    const char *inner;  // inner's x afterwards
  };
  // While inner runs, the stack holds t at index 0 and inner at index 1. So "in caller" and debug
  // context 0 both reach t's x, and plain do changes inner's.
  const Case kCases[] = {
      {"do \"put 5 into x\" in caller", kKyDebugContextNone, "5", "0"},
      {"do \"put 5 into x\"", kKyDebugContextNone, "1", "5"},
      {"debugdo \"put 5 into x\"", 0, "5", "0"},
      // An index past the stack means its top: the running handler.
      {"debugdo \"put 5 into x\"", 7, "1", "5"},
  };
  for (const Case &t_case : kCases) {
    SCOPED_TRACE(t_case.statement);
    char t_inner[256];
    snprintf(t_inner, sizeof(t_inner), kInner, t_case.statement);
    Kydebugcontext = t_case.debug_context;
    harness.setglobal("g2", "");
    // The declaration of g2 appears twice, in the body of t and ahead of inner, because it has to
    // come before its use in inner as well.
    KyScriptOutcome t_outcome = run("global g2\nput 1 into x\ninner\nput x into g", std::string("global g2\n") + t_inner);
    EXPECT_EQ(t_outcome.status, kKyExecStatusNormal) << t_outcome.execerrors;
    EXPECT_EQ(harness.global("g"), t_case.g);
    EXPECT_EQ(harness.global("g2"), t_case.inner);
    EXPECT_EQ(Kynexecutioncontexts, 0u);
  }
  // The 7 of the last case was cut down to 1, the top of the two-deep stack, and that value was
  // written back to the global.
  EXPECT_EQ(Kydebugcontext, 1u);
}

// How the parse reads the forms of wait.
TEST_F(DoTest, WaitParsesModeUnitAndMessages) {
  struct Form {
    const char *text;
    uint32_t mode;
    KyFunctionCode unit;
    bool messages;
    bool expression;
  };
  // Without a unit the count is in ticks, and until and while report ticks as well. "wait for
  // messages" is the one form with no expression, and it turns messages on without the word
  // "with".
  const Form kForms[] = {
      {"wait 500 milliseconds", kKyWaitModeDuration, kKyFunctionMillisec, false, true},
      {"wait 2 millisecs", kKyWaitModeDuration, kKyFunctionMillisec, false, true},
      {"wait 1 second with messages", kKyWaitModeDuration, kKyFunctionSec, true, true},
      {"wait for 2 secs", kKyWaitModeDuration, kKyFunctionSec, false, true},
      {"wait 10", kKyWaitModeDuration, kKyFunctionTick, false, true},
      {"wait 10 ticks with anything", kKyWaitModeDuration, kKyFunctionTick, true, true},
      {"wait until x", kKyWaitModeUntil, kKyFunctionTick, false, true},
      {"wait while x with messages", kKyWaitModeWhile, kKyFunctionTick, true, true},
      {"wait for messages", kKyWaitModeDuration, kKyFunctionTick, true, false},
  };
  for (const Form &t_form : kForms) {
    SCOPED_TRACE(t_form.text);
    KyScriptCursor t_cursor(nullptr, &harness.handlers(), t_form.text);
    KyCharClass t_kind;
    ASSERT_EQ(t_cursor.nexttoken(t_kind), kKyParseStatusNormal);
    KyWait t_wait;
    ASSERT_EQ(t_wait.parse(t_cursor), kKyParseStatusNormal);
    EXPECT_EQ(t_wait.getmode(), t_form.mode);
    EXPECT_EQ(t_wait.getunit(), t_form.unit);
    EXPECT_EQ(t_wait.withmessages(), t_form.messages);
    EXPECT_EQ(t_wait.hasexpression(), t_form.expression);
  }
}

// Only a lower bound is checked, because a busy machine may sleep longer. Two ticks are 2/60,
// about 0.033 seconds. Zero and negative times must end normally; for them the status is the real
// check.
TEST_F(DoTest, WaitForATimeTakesAtLeastThatLong) {
  struct Case {
    const char *body;
    double seconds;
  };
  const Case kCases[] = {
      {"wait 20 milliseconds", 0.02},
      {"wait 2 ticks", 2.0 / 60.0},
      {"wait 0.03 seconds with messages", 0.03},
      {"wait 0", 0.0},
      {"wait -5", 0.0},
  };
  for (const Case &t_case : kCases) {
    SCOPED_TRACE(t_case.body);
    auto t_start = std::chrono::steady_clock::now();
    KyScriptOutcome t_outcome = run(t_case.body);
    std::chrono::duration<double> t_elapsed = std::chrono::steady_clock::now() - t_start;
    EXPECT_EQ(t_outcome.status, kKyExecStatusNormal) << t_outcome.execerrors;
    EXPECT_GE(t_elapsed.count(), t_case.seconds);
  }
}

// A wait round is the screen's: a callback stands for whatever changes
// the condition meanwhile, and a clock of the test's own passes the time
// each round would sleep.
double s_clock = 0;
// The timeout of each sleep, in order, so a test can tell how often and how long a wait would have
// slept.
std::vector<double> s_sleeps;

// The program's services on the test's clock: each sleep passes its whole
// timeout.
struct TestClock : KyProgramScreenServices {
  double gettime() override { return s_clock; }
  // Moving the clock by the full timeout makes the next gettime see the time as passed, so a wait
  // of one second ends without any real delay.
  bool waitforsockets(double p_timeout, const int *, uint32_t) override {
    s_sleeps.push_back(p_timeout);
    s_clock += p_timeout;
    return false;
  }
};

// What the wait callback needs to change g on a chosen round. It is passed as a plain pointer, so
// it has to live until the callback is removed.
struct Flipper {
  KyScriptHarness *harness;
  int rounds;
  int flip_at;
  const char *value;
};

void FlipOnRound(void *p_flipper) {
  Flipper &t_flipper = *static_cast<Flipper *>(p_flipper);
  // The count goes up before the comparison, so the first call is round 1. Testing for equality
  // sets the value once only; with flip_at 2 the first round leaves g alone.
  if (++t_flipper.rounds == t_flipper.flip_at) t_flipper.harness->setglobal("g", t_flipper.value);
}

TEST_F(DoTest, WaitUntilAndWhileLookAgainAfterEachRound) {
  struct Case {
    const char *body;
    const char *start;
    const char *flip;
    int flip_at;
  };
  // The values come in mixed case, "TRUE" and "False", so the rows also check that the condition
  // ignores case.
  const Case kCases[] = {
      {"wait until g\nput \"done\" into g", "false", "TRUE", 1},
      // while goes on for any text but "false".
      {"wait while g\nput \"done\" into g", "maybe", "False", 2},
      {"wait while g with messages\nput \"done\" into g", "true", "false", 1},
  };
  TestClock t_clock;
  KySeamOverride<KyScreenServices> t_use(t_clock);
  for (const Case &t_case : kCases) {
    SCOPED_TRACE(t_case.body);
    // Loads and calls by hand because run() would empty g, and the starting value has to be there
    // when the condition is first looked at.
    ASSERT_TRUE(harness.load(Script(t_case.body)));
    harness.setglobal("g", t_case.start);
    s_sleeps.clear();
    Flipper t_flipper = {&harness, 0, t_case.flip_at, t_case.flip};
    KyWaitCallback *t_node = nullptr;
    ASSERT_TRUE(screen->addwaitcallback(FlipOnRound, &t_flipper, t_node));
    KyScriptOutcome t_outcome = harness.call("t");
    // Removed before the flipper goes out of scope; left in place, the callback would write
    // through a dangling pointer on the next wait.
    screen->removewaitcallback(t_node);
    EXPECT_EQ(t_outcome.status, kKyExecStatusNormal) << t_outcome.execerrors;
    EXPECT_EQ(harness.global("g"), "done");
    // One look at the condition a quarter of a second.
    EXPECT_EQ(t_flipper.rounds, t_case.flip_at);
    // One sleep of 0.25 for each round and none after the flip: the second case expects two of
    // them, the others one.
    EXPECT_EQ(s_sleeps, std::vector<double>(t_case.flip_at, 0.25));
  }
}

// A message sent by script waits for a wait that runs messages.
int s_delivered = 0;

TEST_F(DoTest, OnlyAWaitWithMessagesDeliversMessages) {
  struct Counting : TestClock {
    void deliver(KyObject *, KyName *, KyParameter *) override { s_delivered++; }
  } t_clock;
  KySeamOverride<KyScreenServices> t_use(t_clock);
  KyName *t_name = nullptr;
  ASSERT_TRUE(KyNameCreateWithCString("later", t_name));
  // Any address will do as the target, since the deliver above only counts and never looks at its
  // arguments.
  KyObject *t_target = reinterpret_cast<KyObject *>(&s_delivered);
  // Due at the current time, so the message is ready before the first wait starts. That it stays
  // queued there is down to the form of the wait, not to its time.
  ASSERT_NE(screen->queuemessage(t_target, t_name, s_clock, nullptr), 0u);
  KyNameRelease(t_name);

  s_delivered = 0;
  EXPECT_EQ(run("wait 1 second").status, kKyExecStatusNormal);
  EXPECT_EQ(s_delivered, 0);
  EXPECT_EQ(screen->getmessagecount(), 1u);
  // The same wait with messages delivers what the first one left behind, and the queue is empty
  // afterwards.
  EXPECT_EQ(run("wait 1 second with messages").status, kKyExecStatusNormal);
  EXPECT_EQ(s_delivered, 1);
  EXPECT_EQ(screen->getmessagecount(), 0u);
}

TEST_F(DoTest, WaitFailures) {
  struct Case {
    const char *body;
    const char *errors;
  };
  // Each line is code, line, column and, where there is one, the offending text. A value that is
  // no number and an expression that fails end in different codes, 626 and 625.
  const Case kCases[] = {
      {"wait \"abc\"", "622,3,1,abc\n626,3,1,abc"},
      {"wait nosuch()", "219,3,1,nosuch\n625,3,1"},
      {"wait until nosuch()", "219,3,6,nosuch\n625,3,1"},
  };
  for (const Case &t_case : kCases) {
    SCOPED_TRACE(t_case.body);
    KyScriptOutcome t_outcome = run(t_case.body);
    EXPECT_EQ(t_outcome.status, kKyExecStatusError);
    EXPECT_EQ(CommandErrors(t_outcome.execerrors), t_case.errors);
  }

  // Waiting while the engine quits is aborted, whatever the form.
  const char *kAborted[] = {"wait 1 second", "wait until false", "wait for messages"};
  for (const char *t_body : kAborted) {
    SCOPED_TRACE(t_body);
    ASSERT_TRUE(harness.load(Script(t_body)));
    // Raised only around the call, after the script has loaded, and lowered at once so that the
    // next round starts from a running engine.
    Kyquit = 1;
    KyScriptOutcome t_outcome = harness.call("t");
    Kyquit = 0;
    EXPECT_EQ(CommandErrors(t_outcome.execerrors), ErrorLine(kKyErrorWaitAborted, 3, 1));
  }

  // Without a screen nothing can wait.
  Kyscreen = nullptr;
  // Even a wait of no length fails here, so the screen is needed before the duration is
  // considered.
  EXPECT_EQ(CommandErrors(run("wait 0").execerrors), ErrorLine(kKyErrorWaitAborted, 3, 1));
  Kyscreen = screen;
}

TEST_F(DoTest, WaitForMessagesWaitsOneInterval) {
  // No message is queued, so the wait ends only when the interval is over. The short value keeps
  // the test quick; TearDown puts 60.0 back.
  Kywaitinterval = 0.01;
  KyScriptOutcome t_outcome = run("wait for messages\nput 1 into g");
  EXPECT_EQ(t_outcome.status, kKyExecStatusNormal) << t_outcome.execerrors;
  EXPECT_EQ(harness.global("g"), "1");
}

TEST_F(DoTest, QuitSetsTheExitCodeAndUnwinds) {
  struct Case {
    const char *body;
    int32_t code;
  };
  // Halves round away from zero, 2.5 to 3 and -2.5 to -3, and a number too large stops at the
  // highest 32-bit value. Text that is no number, a failing function and even an unfinished
  // expression all give 0 and leave no error, so quit still quits.
  const Case kCases[] = {
      {"quit 3\nput 1 into g", 3},
      {"quit 2.5", 3},
      {"quit -2.5", -3},
      {"quit \"7\"", 7},
      {"quit 9e99", 2147483647},
      {"quit \"abc\"", 0},
      {"quit nosuch()", 0},
      {"quit", 0},
      {"quit 1 +", 0},
  };
  for (const Case &t_case : kCases) {
    SCOPED_TRACE(t_case.body);
    Kyquit = 0;
    Kyexitcode = 0;
    KyScriptOutcome t_outcome = run(t_case.body);
    EXPECT_EQ(t_outcome.status, kKyExecStatusNormal);
    EXPECT_EQ(t_outcome.execerrors, "");
    EXPECT_EQ(Kyquit, 1);
    EXPECT_EQ(Kyexitcode, t_case.code);
    EXPECT_TRUE(Kyexittop);
    EXPECT_TRUE(Kytraceabort);
    EXPECT_TRUE(Kytracereturn);
    // The first body has a statement after quit; g staying empty shows that it was not reached,
    // although the handler's status is normal.
    EXPECT_EQ(harness.global("g"), "");
  }
}

// The card that hears "shutDownRequest" may refuse: any status but passed
// and not handled keeps the program running.
struct ShutDownCard {
  std::vector<std::string> sent;
  uint32_t answer;
};
// Points at the card of the current case. The services hand it out as the default card through a
// cast, so the test's own send is what reads it, by way of this pointer and not its argument.
ShutDownCard *s_card = nullptr;

TEST_F(DoTest, ShutDownRequestMayRefuseTheQuit) {
  struct Case {
    uint32_t answer;
    bool quits;
    std::vector<std::string> sent;
  };
  // A refusal stops at the first message, and the script goes on to put 1 into g. Otherwise
  // "shutDown" follows and the quit takes effect with code 3.
  const Case kCases[] = {
      {kKyExecStatusNormal, false, {"shutDownRequest"}},
      {kKyExecStatusError, false, {"shutDownRequest"}},
      {kKyExecStatusPass, true, {"shutDownRequest", "shutDown"}},
      {kKyExecStatusNotHandled, true, {"shutDownRequest", "shutDown"}},
  };
  struct CardOfTheCase : KyProgramScreenServices {
    KyObject *getdefaultcard() override { return reinterpret_cast<KyObject *>(s_card); }
    uint32_t send(KyObject *, KyName *p_name, const char *) override {
      s_card->sent.push_back(KyNameGetCString(p_name));
      return s_card->answer;
    }
  } t_card_services;
  KySeamOverride<KyScreenServices> t_use(t_card_services);
  for (const Case &t_case : kCases) {
    SCOPED_TRACE(t_case.answer);
    ShutDownCard t_card = {{}, t_case.answer};
    s_card = &t_card;
    Kyquit = 0;
    Kyexitcode = 0;
    // A case that quits leaves this set, so it is cleared along with the other two before the next
    // script runs.
    Kyexittop = false;
    KyScriptOutcome t_outcome = run("quit 3\nput 1 into g");
    EXPECT_EQ(t_outcome.status, kKyExecStatusNormal);
    EXPECT_EQ(Kyquit, t_case.quits ? 1 : 0);
    EXPECT_EQ(Kyexitcode, t_case.quits ? 3 : 0);
    EXPECT_EQ(harness.global("g"), t_case.quits ? "" : "1");
    EXPECT_EQ(t_card.sent, t_case.sent);
  }
  // The last card was local to the loop and is gone by now.
  s_card = nullptr;
}

}  // namespace

namespace {

// The environment the screen makes runs the script text; a failed run puts
// "execution error" into the result, and the reference is given back.
TEST_F(DoTest, AnotherLanguageRunsInTheScreensScriptEnvironment) {
  // Stands in for the fixture's screen during this test only. The fixture's own is put back at the
  // end, before this one is destroyed with its environment.
  ScriptHostScreen t_screen;
  Kyscreen = &t_screen;
  const struct {
    const char *body;
    const char *result;
    const char *ran;
  } kCases[] = {
      {"do \"answer = 42\" as \"fake\"", "answer = 42", "answer = 42"},
      {"do \"fail\" as \"fake\"", "execution error", "fail"},
      {"do \"x\" as \"other\"", "alternate language not found", ""},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.body);
    // Cleared so that the "other" row, which never reaches an environment, shows an empty text and
    // not the one from the row before.
    t_screen.environment.ran.clear();
    KyScriptOutcome t_outcome = run(c.body);
    EXPECT_EQ(t_outcome.status, kKyExecStatusNormal);
    EXPECT_EQ(t_outcome.result, c.result);
    EXPECT_EQ(t_screen.environment.ran, c.ran);
    // Zero after the failed run too, so the reference is released on that path as well as after
    // success.
    EXPECT_EQ(t_screen.environment.references, 0);
  }
  Kyscreen = screen;
}

// Through the shipped program, whose screens have no script environment.
TEST(DoE2e, NoOtherLanguageRunsInTheShippedProgram) {
  // Runs the script in a process of its own, so exit status and printed text are what is checked.
  // The brackets around the second value make an empty answer visible as "[]".
  ProcessOutcome t_run = RunInstallerScript(
      "script \"Languages\"\n"
      "on startUp\n"
      "  do \"result = 1\" as \"javascript\"\n"
      "  put the result & return\n"
      "  put \"[\" & httpProxyForURL(\"http://a/\", \"a\", \"function FindProxyForURL(u, h) { return 1; }\") & \"]\"\n"
      "  quit 0\n"
      "end startUp\n");
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out, "alternate language not found\n[]\n");
}

}  // namespace
