// The debugger hooks driven by a debugger written in script: the handlers of
// a stack log the "traceBreak", "trace" and "updateVariable" messages that
// a button's handler produces with a breakpoint and a watched variable; and
// the text forms of the breakpoint and watch tables.
#include "script/debugger.h"

#include <gtest/gtest.h>

#include <string>

#include "builtins/control.h"
#include "builtins/do.h"
#include "builtins/put.h"
#include "core/engine_start.h"
#include "core/event_loop.h"
#include "core/variable.h"
#include "objects/message_path.h"
#include "script/chunk_fixture.h"
#include "script/debug_state.h"
#include "script/exec_contexts.h"

namespace {

using chunktest::ChunkFixture;

// The debugger: every message is logged and the script let go on; the
// first break starts tracing the stack.
const char *const kDebuggerScript =
    "global gLog, gContexts\n"
    "on traceBreak pHandler, pLine, pColumn, pCondition\n"
    "  put \"break:\" & pHandler & \":\" & pLine & \":\" & pCondition & \";\" after gLog\n"
    "  set the traceStack to \"Main\"\n"
    "  set the traceReturn to true\n"
    "end traceBreak\n"
    "on trace pHandler, pLine\n"
    "  put \"trace:\" & pHandler & \":\" & pLine & \";\" after gLog\n"
    "  if pLine is 6 then put the executionContexts into gContexts\n"
    "  set the traceReturn to true\n"
    "  return \"from the debugger\"\n"
    "end trace\n"
    "on updateVariable pLine, pName, pValue\n"
    "  put \"update:\" & pLine & \":\" & pName & \"=\" & pValue & \";\" after gLog\n"
    "  set the traceReturn to true\n"
    "end updateVariable\n";

// Line 5 carries the breakpoint; z is watched in runIt.
const char *const kTracedScript =
    "global gAfter\n"
    "on runIt\n"
    "  setold\n"
    "  put 1 into x\n"
    "  put 2 into y\n"
    "  put x + y into z\n"
    "  put z into gAfter\n"
    "end runIt\n"
    "on setold\n"
    "  return \"old\"\n"
    "end setold\n";

class DebuggerTest : public ChunkFixture {
 protected:
  void SetUp() override {
    ChunkFixture::SetUp();
    KyControlRegisterStatements();
    KyPutRegisterStatements();
    m_main->setscript(kDebuggerScript);
    m_ok->setscript(kTracedScript);
    m_harness.setglobal("gLog", "");
    KyNameCreateWithCString("runIt", m_run);
  }
  void TearDown() override {
    KyNameRelease(m_run);
    KyBreakpointsClear(nullptr);
    KyWatchesClear();
    Kytracing = false;
    Kytracestack = nullptr;
    Kytracereturn = false;
    Kytraceabort = false;
    Kytracedobject = nullptr;
    Kytraceuntil = kKyTraceUntilAny;
    Kyexittop = false;
    ChunkFixture::TearDown();
  }

  // Runs a script through the property expression.
  KyScriptOutcome run(const std::string &p_body) {
    std::string t_script = "global gText\non t\n" + p_body + "\nend t\n";
    if (!m_harness.load(t_script)) {
      ADD_FAILURE() << "does not parse: " << p_body << "\n" << m_harness.parseerrors();
      return KyScriptOutcome{};
    }
    return m_harness.call("t");
  }

  std::string longid(KyObject *p_object) {
    KyEvalContext t_id;
    EXPECT_TRUE(KyObjectGetNameProp(p_object, kKyPropertyLongId, t_id));
    return Text(t_id.getstring());
  }

  KyName *m_run = nullptr;
};

TEST_F(DebuggerTest, DebuggerStackLogsTheMessagesOfATracedHandler) {
  m_harness.setglobal("gText", "button \"OK\",5,y > 0\nbutton \"Nowhere\",4");
  KyScriptOutcome t_out = run("  set the breakpoints to gText\n  set the watchedVariables to \"button \" & quote & \"OK\" & quote & \",runIt,z,\"");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  ASSERT_EQ(Kynbreakpoints, 1) << "the line naming no object is dropped";
  ASSERT_EQ(Kynwatchedvariables, 1);

  // Sent, so that the result stays for us to see.
  KyExecStatus t_status = m_ok->message(m_run, nullptr, true, true, false);
  EXPECT_EQ(t_status, kKyExecStatusNormal) << execerrors();
  EXPECT_EQ(m_harness.global("gLog"),
            "break:runIt:5:y > 0;"
            "trace:runIt:6;"
            "update:6:z=3;"
            "trace:runIt:7;"
            "trace:runIt:8;");
  EXPECT_EQ(m_harness.global("gAfter"), "3");
  // The debugger's handlers returned into a result of their own: the one
  // setold left is still there.
  KyEvalContext t_result;
  Kyresult->getvalue().fetch(t_result, false);
  EXPECT_EQ(Text(t_result.getstring()), "old");
  // While the debugger ran, go was listed with the line it stood on.
  std::string t_contexts = m_harness.global("gContexts");
  EXPECT_NE(t_contexts.find(longid(m_ok) + ",runIt,6"), std::string::npos) << t_contexts;
  EXPECT_EQ(Kynexecutioncontexts, 0);
  EXPECT_EQ(Kytracestack, static_cast<KyStack *>(m_main));
}

// A debugger that stops the script at its first break and reports errors.
const char *const kAbortingDebugger =
    "global gLog\n"
    "on traceBreak\n"
    "  put \"break;\" after gLog\n"
    "  set the traceAbort to true\n"
    "  set the traceReturn to true\n"
    "end traceBreak\n"
    "on traceError pHandler, pLine, pColumn, pErrors\n"
    "  put \"error:\" & pHandler & \":\" & pLine & \":\" & the number of lines of pErrors & \";\" after gLog\n"
    "  set the traceReturn to true\n"
    "end traceError\n";

const char *const kFailingScript =
    "global gY\n"
    "on runIt\n"
    "  put 1 into x\n"
    "  put 2 into gY\n"
    "end runIt\n"
    "on failIt\n"
    "  put \"a\" + 1 into z\n"
    "  put 3 into gY\n"
    "end failIt\n";

TEST_F(DebuggerTest, TraceAbortEndsTheScriptAsAnExitToTop) {
  m_main->setscript(kAbortingDebugger);
  m_ok->setscript(kFailingScript);
  m_harness.setglobal("gY", "");
  KyScriptOutcome t_out = run("  set the breakpoints to \"button \" & quote & \"OK\" & quote & \",3\"");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  m_ok->message(m_run, nullptr, true, true, false);
  EXPECT_EQ(m_harness.global("gLog"), "break;");
  EXPECT_EQ(m_harness.global("gY"), "");
  EXPECT_TRUE(Kyexittop);
}

TEST_F(DebuggerTest, FailedStatementIsOfferedToTheDebugger) {
  m_main->setscript(kAbortingDebugger);
  m_ok->setscript(kFailingScript);
  m_harness.setglobal("gY", "");
  // Any breakpoint makes the runners offer errors.
  KyScriptOutcome t_out = run("  set the breakpoints to \"button \" & quote & \"OK\" & quote & \",99\"");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  KyName *t_fail = nullptr;
  ASSERT_TRUE(KyNameCreateWithCString("failIt", t_fail));
  KyExecStatus t_status = m_ok->message(t_fail, nullptr, true, true, false);
  KyNameRelease(t_fail);
  EXPECT_EQ(t_status, kKyExecStatusError);
  // The list the debugger saw: the statement's own errors, the code it was
  // offered with and 353 with the object's long id.
  std::string t_log = m_harness.global("gLog");
  EXPECT_EQ(t_log.substr(0, 14), "error:failIt:7") << t_log;
  EXPECT_EQ(m_harness.global("gY"), "");
  EXPECT_FALSE(Kyintraceerror);
}

TEST_F(DebuggerTest, HandlerNamedMessageIsNeverTraced) {
  m_ok->setscript("on message\n  put 1 into x\nend message\n");
  KyScriptOutcome t_out = run("  set the breakpoints to \"button \" & quote & \"OK\" & quote & \",2\"");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  Kytracing = true;
  KyName *t_message = nullptr;
  ASSERT_TRUE(KyNameCreateWithCString("message", t_message));
  EXPECT_EQ(m_ok->message(t_message, nullptr, true, true, false), kKyExecStatusNormal) << execerrors();
  KyNameRelease(t_message);
  EXPECT_EQ(m_harness.global("gLog"), "");
}

// With a user interface the value goes to the first field of the current
// card of the stack "Message Box".
TEST_F(DebuggerTest, MessageBoxShowsInItsStack) {
  chunktest::TestStack *t_box = newstack("Message Box", Kydispatcher);
  KyCard *t_card = new KyCard();
  t_card->setidfield(t_box->newid());
  t_box->appendcard(t_card);
  chunktest::TestField *t_field = new chunktest::TestField();
  t_field->setidfield(t_box->newid());
  t_box->appendcontrol(t_field);
  ASSERT_NE(t_card->newcontrol(t_field), nullptr);
  t_box->setcurrent(t_card);
  Kynoui = false;
  KyScriptOutcome t_out = run("  put \"hello\"\n  put \" there\" after msg");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(t_field->text, "hello there");
  EXPECT_EQ(Kymessageboxstack, static_cast<KyStack *>(t_box));
  Kymessageboxstack = nullptr;
}

TEST_F(DebuggerTest, WithoutTheTableNothingIsSent) {
  // Sent, so that the result stays for us to see.
  KyExecStatus t_status = m_ok->message(m_run, nullptr, true, true, false);
  EXPECT_EQ(t_status, kKyExecStatusNormal) << execerrors();
  EXPECT_EQ(m_harness.global("gLog"), "");
}

TEST_F(DebuggerTest, BreakpointsTextRoundTrip) {
  m_harness.setglobal("gText", "button \"OK\",5\n\nbutton \"OK\",9,x = 1\nbutton \"OK\",0\nbutton \"Save\",abc");
  KyScriptOutcome t_out = run("  set the breakpoints to gText\n  put the breakpoints into gText");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  std::string t_ok = longid(m_ok);
  EXPECT_EQ(m_harness.global("gText"), t_ok + ",5\n" + t_ok + ",9,x = 1");

  // A deleted object keeps its place but is no longer listed.
  KyBreakpointsClear(m_ok);
  EXPECT_EQ(Kynbreakpoints, 2);
  t_out = run("  put the breakpoints into gText");
  EXPECT_EQ(m_harness.global("gText"), "");
}

TEST_F(DebuggerTest, BreakpointObjectsMayHoldCommasInQuotes) {
  m_ok->setname("a,b");
  m_harness.setglobal("gText", "button \"a,b\",3,c");
  KyScriptOutcome t_out = run("  set the breakpoints to gText");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  ASSERT_EQ(Kynbreakpoints, 1);
  EXPECT_EQ(Kybreakpoints[0].object, static_cast<KyObject *>(m_ok));
  EXPECT_EQ(Kybreakpoints[0].line, 3u);
  EXPECT_STREQ(Kybreakpoints[0].condition.get(), "c");
}

TEST_F(DebuggerTest, WatchesTextRoundTrip) {
  m_harness.setglobal("gText", ",,g,\nbutton \"OK\",runIt,z,z > 2\nbutton \"Nowhere\",runIt,z,\n,runIt,z,\nno commas");
  KyScriptOutcome t_out = run("  set the watchedVariables to gText\n  put the watchedVariables into gText");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  // A global watch; a watch in go; the others name no object found, or a
  // handler without an object.
  EXPECT_EQ(m_harness.global("gText"), ",,g\n" + longid(m_ok) + ",runIt,z,z > 2");
  ASSERT_EQ(Kynwatchedvariables, 2);
  EXPECT_EQ(Kywatchedvariables[0].object, nullptr);
  EXPECT_EQ(Kywatchedvariables[0].handlername, nullptr);
}

TEST_F(DebuggerTest, TraceSettings) {
  KyScriptOutcome t_out = run(
      "  set the traceStack to \"Main\"\n  put the traceStack into gText\n  set the traceStack to empty\n"
      "  put \",\" & the traceStack after gText\n  set the traceUntil to 3\n  put \",\" & the traceUntil after gText\n"
      "  put \",\" & the debugContext after gText");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(m_harness.global("gText"), "Main,,3,");
  EXPECT_EQ(Kytracestack, nullptr);
}

TEST_F(DebuggerTest, ResolveObjectIgnoresErrors) {
  KyEvalContext t_text;
  t_text.copycstring("button \"Save\"");
  EXPECT_EQ(KyDebugResolveObject(t_text), static_cast<KyObject *>(m_save));
  t_text.copycstring("button \"Nowhere\"");
  EXPECT_EQ(KyDebugResolveObject(t_text), nullptr);
  t_text.copycstring("item 2 of \"a,b\"");
  EXPECT_EQ(KyDebugResolveObject(t_text), nullptr);
  EXPECT_TRUE(Kyexecerrors->isempty()) << execerrors();
}

TEST_F(DebuggerTest, DeletingAnObjectForgetsItsWatchesAndTrace) {
  m_harness.setglobal("gText", "button \"OK\",runIt,z,\n,,g,");
  KyScriptOutcome t_out = run("  set the watchedVariables to gText");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  Kytracedobject = m_ok;
  KyDebugForgetObject(m_ok);
  EXPECT_EQ(Kynwatchedvariables, 1);
  EXPECT_EQ(Kytracedobject, nullptr);
}

}  // namespace
