/*
 * Sends messages to a small tree of scripted objects and checks which handlers run, in what order,
 * and with what status. The handlers append a label and the message name to the script global
 * gLog, which Log() reads back, so the log text is the proof of the path taken. Later tests follow
 * what comes after a send: error reports queued as pending messages on the screen, timed messages,
 * and text on standard error when there is no user interface. Much of the state is engine-wide
 * (Kyexittop, the error lists, the front and back script lists), so a test that sets it has to put
 * it back before the next send.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/engine_start.h"
#include "core/entry.h"
#include "core/eval_context.h"
#include "core/pending.h"
#include "objects/message_path_fixture.h"
#include "script/debug_state.h"
#include "script/expression.h"

namespace {

// Which objects a scenario gives scripts, and what it expects.
struct PathScenario {
  const char *label;
  // Script texts in the order the initialisers below give them. An empty text leaves the object
  // without handlers; for front, behavior, in_use and back it also keeps the object out of the
  // path altogether.
  std::string front, button, behavior, group, card, background, stack, in_use, back;
  KyExecStatus status;
  // The exact log, where an entry ends with a space, so "btn:mouseUp " is one handler run.
  const char *log;
};

// The handler logs first and runs p_tail after that, which is why a handler whose tail fails still
// shows up in the log. p_keyword replaces "on" to make a before, after or private handler.
std::string L(const std::string &p_who, const std::string &p_tail = "", const std::string &p_keyword = "on") {
  return MessagePathTest::Logger(p_who, "mouseUp", p_tail, p_keyword);
}

// The status tells how the path ended: normal when a handler took the message, pass when handlers
// ran but the last one passed it on, not handled when none ran. For example, in "behavior takes
// what the button passes" btn logs and passes, bhv logs and keeps the message, and grp is never
// reached, so the result is normal with two entries.
const PathScenario kScenarios[] = {
    {"own handler takes it", "", L("btn"), "", L("grp"), "", "", "", "", "", kKyExecStatusNormal, "btn:mouseUp "},
    {"every step passes", L("front", "pass mouseUp"), L("btn", "pass mouseUp"),
     L("bhv", "pass mouseUp") + L("bhvbefore", "", "before") + L("bhvafter", "", "after"),
     L("grp", "pass mouseUp"), L("card", "pass mouseUp"), L("bg", "pass mouseUp"), L("stack", "pass mouseUp"),
     L("inuse", "pass mouseUp"), L("back", "pass mouseUp"), kKyExecStatusPass,
     "front:mouseUp bhvbefore:mouseUp btn:mouseUp bhv:mouseUp bhvafter:mouseUp grp:mouseUp card:mouseUp "
     "bg:mouseUp stack:mouseUp inuse:mouseUp back:mouseUp "},
    {"nobody has a handler", "", "on other\nend other", "", "", "", "", "", "", "", kKyExecStatusNotHandled, ""},
    {"front script takes it", L("front"), L("btn"), "", "", "", "", "", "", "", kKyExecStatusNormal,
     "front:mouseUp "},
    {"front passes, nothing else handles", L("front", "pass mouseUp"), "", "", "", "", "", "", "", "",
     kKyExecStatusPass, "front:mouseUp "},
    {"behavior takes what the button passes", "", L("btn", "pass mouseUp"), L("bhv"), L("grp"), "", "", "", "", "",
     kKyExecStatusNormal, "btn:mouseUp bhv:mouseUp "},
    {"failing before handler stops the message", "", L("btn"), L("bhvbefore", "nosuchcommand", "before"), L("grp"),
     "", "", "", "", "", kKyExecStatusError, "bhvbefore:mouseUp "},
    {"after handler runs but keeps the status", "", L("btn"), L("bhvafter", "pass mouseUp", "after"), "", "", "",
     "", "", "", kKyExecStatusNormal, "btn:mouseUp bhvafter:mouseUp "},
    {"private handler is skipped", "", L("btn", "", "private on"), "", L("grp"), "", "", "", "", "",
     kKyExecStatusNormal, "grp:mouseUp "},
    {"card passes to backgrounds then stack", "", "", "", "", L("card", "pass mouseUp"), L("bg", "pass mouseUp"),
     L("stack"), "", "", kKyExecStatusNormal, "card:mouseUp bg:mouseUp stack:mouseUp "},
    {"stack in use after the stack", "", "", "", "", "", "", L("stack", "pass mouseUp"), L("inuse"), L("back"),
     kKyExecStatusNormal, "stack:mouseUp inuse:mouseUp "},
    {"back script last", "", L("btn", "pass mouseUp"), "", "", "", "", "", "", L("back"), kKyExecStatusNormal,
     "btn:mouseUp back:mouseUp "},
    // The handler unwinds as done, with Kyexittop set.
    {"exit to top ends the path", "", L("btn", "exit to top"), "", L("grp"), "", "", "", "", "",
     kKyExecStatusNormal, "btn:mouseUp "},
    {"error in the own handler stops the path", "", L("btn", "nosuchcommand"), "", L("grp"), "", "", "", "", "",
     kKyExecStatusError, "btn:mouseUp "},
};

// Runs the table on one set of objects, so whatever a scenario leaves in the objects or in the
// engine has to be overwritten or cleared before the next one starts.
TEST_F(MessagePathTest, EveryStepOfThePathInOrder) {
  for (const PathScenario &s : kScenarios) {
    SCOPED_TRACE(s.label);
    harness.setglobal("gLog", "");
    // The "exit to top" scenario leaves this set, and a send is refused while it is set, so
    // without the reset the following scenario would find nothing handled.
    Kyexittop = false;
    Kyerrorsignored = true;  // the errors are the scenario's, not a report's
    // The script is held by reference into the scenario, which outlives this array.
    struct {
      KyObject *object;
      const std::string &script;
    } t_scripts[] = {{&front, s.front},     {button, s.button},         {&behavior, s.behavior},
                     {&group, s.group},     {&card, s.card},            {&background, s.background},
                     {&stack, s.stack},     {&in_use, s.in_use},        {&back, s.back}};
    // Empty scripts are set too: that is what removes the handlers the previous scenario gave the
    // object.
    for (auto &t_entry : t_scripts) ASSERT_TRUE(t_entry.object->setscript(t_entry.script.c_str()));
    UseBehavior(!s.behavior.empty());
    if (!s.front.empty()) AddScript(Kyfrontscripts, &front);
    if (!s.back.empty()) AddScript(Kybackscripts, &back);
    dispatcher.m_in_use.clear();
    if (!s.in_use.empty()) dispatcher.m_in_use.push_back(&in_use);

    EXPECT_EQ(Send(button, "mouseUp"), s.status);
    EXPECT_EQ(Log(), s.log);

    // The two failing scenarios can leave entries in the execution errors and an object in
    // Kyerrorobject. Both are dropped here, along with the front and back scripts, which would
    // otherwise pile up from pass to pass.
    Kyerrorsignored = false;
    Kyfrontscripts.clear();
    Kybackscripts.clear();
    if (Kyexecerrors != nullptr) Kyexecerrors->clear();
    Kyerrorobject = nullptr;
  }
  // The loop resets this only at the top of a pass, so the last pass needs its own reset.
  Kyexittop = false;
}

// Target and default stack are given values a send to the button would not choose itself, so
// finding them unchanged afterwards shows they were restored.
TEST_F(MessagePathTest, SendRestoresTargetAndDefaultStackAndClearsResult) {
  button->setscript(Logger("btn", "mouseUp", "return 5").c_str());
  Kytarget = &card;
  // Stands in as a stack pointer; the test itself only compares its address.
  KyStack *t_other = reinterpret_cast<KyStack *>(&in_use);
  Kydefaultstack = t_other;
  EXPECT_EQ(Send(button, "mouseUp"), kKyExecStatusNormal);
  EXPECT_EQ(Kytarget, &card);
  EXPECT_EQ(Kydefaultstack, t_other);
  // A plain send clears the result a handler left.
  KyEvalContext t_result;
  Kyresult->getvalue().fetch(t_result, false);
  EXPECT_TRUE(t_result.isempty());
}

// Five conditions refuse a send: locked messages, a disabled object, messages not allowed, a
// pending exit to top, and an object outside the tree. Each is undone before the next is set, so
// that one condition alone explains each refusal.
TEST_F(MessagePathTest, RefusedSendsChangeNothing) {
  button->setscript(L("btn").c_str());
  KyEvalContext t_value;
  t_value.copycstring("kept");
  // A send that goes ahead clears the result, so "kept" still being there shows that the refused
  // one returned before that step.
  Kyresult->setvalue(t_value, false);

  Kylockmessages = true;
  EXPECT_EQ(Send(button, "mouseUp"), kKyExecStatusNotHandled);
  Kylockmessages = false;
  KyEvalContext t_result;
  Kyresult->getvalue().fetch(t_result, false);
  ASSERT_TRUE(t_result.ensurestring());
  EXPECT_EQ(std::string(t_result.getstring().chars, t_result.getstring().length), "kept");

  button->setflag(true, kKyObjectFlagDisabled);
  EXPECT_EQ(Send(button, "mouseUp"), kKyExecStatusNotHandled);
  // A sender that handles errors itself reaches a disabled object.
  EXPECT_EQ(button->message(Name("mouseUp"), nullptr, true, true, false), kKyExecStatusNormal);
  button->setflag(false, kKyObjectFlagDisabled);

  button->allowmessages(false);
  EXPECT_EQ(Send(button, "mouseUp"), kKyExecStatusNotHandled);
  button->allowmessages(true);

  Kyexittop = true;
  EXPECT_EQ(Send(button, "mouseUp"), kKyExecStatusNotHandled);
  Kyexittop = false;

  // It has a handler that would log, so not handled here means the send was refused and not that
  // no handler was found.
  PathObject t_orphan(kKyObjectTypeButton, "button");
  t_orphan.setscript(L("orphan").c_str());
  EXPECT_EQ(Send(&t_orphan, "mouseUp"), kKyExecStatusNotHandled);

  // The single entry comes from the direct message call on the disabled button.
  EXPECT_EQ(Log(), "btn:mouseUp ");
}

// A command or function missing from the button's script is looked up along the path: foo 7
// reaches the card and bar(2) the stack, which returns 2 * 10. The private helper can be called
// from within its own script. The first send logs "card:foo 7 " and "20" without a space, the
// second adds "helper ".
TEST_F(MessagePathTest, CommandsAndFunctionsLeaveTheScriptAlongThePath) {
  button->setscript(
      "on mouseUp\nglobal gLog\nfoo 7\nput bar(2) after gLog\nend mouseUp\n"
      "private on helper\nglobal gLog\nput \"helper \" after gLog\nend helper\n"
      "on other\nhelper\nend other\n");
  card.setscript("on foo x\nglobal gLog\nput \"card:foo \" & x & \" \" after gLog\nend foo\n");
  stack.setscript("function bar y\nreturn y * 10\nend bar\n");
  EXPECT_EQ(Send(button, "mouseUp"), kKyExecStatusNormal);
  EXPECT_EQ(Send(button, "other"), kKyExecStatusNormal);
  EXPECT_EQ(Log(), "card:foo 7 20helper ");
}

// Deleting the running object only queues it. The handler goes on, logs "after " and passes the
// message to the card, and the button is destroyed later by DestroyDeleted, which also leaves the
// pointer null.
TEST_F(MessagePathTest, HandlerDeletingItsOwnObject) {
  button->setscript(Logger("btn", "mouseUp", "deleteMe\nput \"after \" after gLog\npass mouseUp").c_str());
  card.setscript(L("card").c_str());
  EXPECT_EQ(Send(button, "mouseUp"), kKyExecStatusNormal);
  EXPECT_EQ(Log(), "btn:mouseUp after card:mouseUp ");
  // Asserted because the next step relies on the button being the one queued.
  ASSERT_EQ(Kyobjectstodelete.head(), button);
  DestroyDeleted();
  EXPECT_EQ(button, nullptr);
}

// The first send tries to parse, reports the failure and marks the script. The second finds the
// mark and goes straight on, so there is one report but two runs of the card's handler.
TEST_F(MessagePathTest, ParseFailureIsReportedOnceAndSkipped) {
  button->setscript("on mouseUp\nput\nend mouseUp\n");
  card.setscript(("on scriptParsingError p\nglobal gLog, gParse\nput \"parse:\" after gLog\nput p after gParse\n"
                  "end scriptParsingError\n" +
                  L("card"))
                     .c_str());
  EXPECT_EQ(Send(button, "mouseUp"), kKyExecStatusNormal);
  EXPECT_EQ(Send(button, "mouseUp"), kKyExecStatusNormal);
  EXPECT_NE(button->getscriptbits() & kKyScriptBitParseFailed, 0);
  EXPECT_EQ(button->gethandlers(), nullptr);
  EXPECT_TRUE(Kyparseerrors->isempty());
  std::string t_log = Log();
  // Position 0 means the report came before the card got the message; the next search starts at 1
  // to find a second report, if there were one.
  EXPECT_EQ(t_log.find("parse:"), 0u) << t_log;
  EXPECT_EQ(t_log.find("parse:", 1), std::string::npos) << t_log;
  EXPECT_NE(t_log.find("card:mouseUp card:mouseUp "), std::string::npos) << t_log;
  std::string t_parse = harness.global("gParse");
  // The error text has a line naming the object by its chain of owners, which is how a reader
  // finds the script at fault.
  EXPECT_NE(t_parse.find("\n1,0,0,button id 1005 of group id 1004 of card id 1002 of stack \"Main\""),
            std::string::npos)
      << t_parse;
}

// Parsing records in bits which of certain messages a script handles, so that frequent ones can be
// skipped cheaply. A before handler sets its bit, as closeControl shows; a private one does not,
// as idle shows.
TEST_F(MessagePathTest, ScriptBitsAndConditionalMessages) {
  button->setscript("on mouseWithin\nglobal gLog\nput \"within \" after gLog\nend mouseWithin\n"
                    "private on idle\nend idle\nbefore closeControl\nend closeControl\n");
  ASSERT_TRUE(button->parsescript(false, false));
  EXPECT_EQ(button->getscriptbits(), kKyScriptBitMouseWithin | kKyScriptBitCloseControl);
  EXPECT_EQ(button->conditionalmessage(kKyScriptBitMouseWithin, Name("mouseWithin")), kKyExecStatusNormal);
  // No script in the chain has it: answered without a send.
  card.setscript(Logger("card", "mouseStillDown").c_str());
  // The card's handler does not count, and the answer is still normal, so a caller can't tell from
  // the status whether a handler ran. The log, unchanged below, is what shows it.
  EXPECT_EQ(button->conditionalmessage(kKyScriptBitMouseStillDown, Name("mouseStillDown")), kKyExecStatusNormal);
  EXPECT_EQ(Log(), "within ");
  // A behavior's handler counts.
  behavior.setscript(Logger("bhv", "mouseStillDown").c_str());
  UseBehavior(true);
  EXPECT_EQ(button->conditionalmessage(kKyScriptBitMouseStillDown, Name("mouseStillDown")), kKyExecStatusNormal);
  EXPECT_EQ(Log(), "within bhv:mouseStillDown ");
  EXPECT_TRUE(button->handlesmessage(Name("mouseStillDown")));
  EXPECT_FALSE(button->handlesmessage(Name("idle")));
}

// Each delivered pending message, in order.
void DeliverAll(KyScreen *p_screen) {
  // Bounded, so a handler that keeps posting messages can't hang the test; it stops sooner once
  // nothing more is delivered.
  for (int i = 0; i < 8; i++) {
    double t_now = 1e12;
    double t_next = 1e12;
    if (!p_screen->handlemessages(t_now, t_next, true)) break;
  }
}

TEST_F(MessagePathTest, TimedMessagesNobodyTookRunAsCommandText) {
  // "put" is no handler anywhere, so the name and its parameter run as
  // the command text put "1,2" into $gTimed in the button.
  KyParameter *t_parameters = nullptr;
  ASSERT_TRUE(KyMessagePathNewTextParameters("\"1,2\" into $gTimed", nullptr, t_parameters));
  button->timer(Name("put"), t_parameters);
  // The caller still owns the parameters after the timer call and frees them itself.
  KyParameterFreeList(t_parameters);
  EXPECT_EQ(harness.global("$gTimed"), "1,2");

  // A private handler of the name keeps the text from running (it would
  // call that handler).
  button->setscript(Logger("private", "foo", "", "private on").c_str());
  button->timer(Name("foo"), nullptr);
  EXPECT_EQ(Log(), "");
  // A passed message is not run again as a command.
  button->setscript(Logger("btn", "foo", "pass foo").c_str());
  card.setscript(Logger("card", "bar").c_str());
  // If the passed message were run as command text, foo would find the button's handler again and
  // the log would hold "btn:foo " twice.
  button->timer(Name("foo"), nullptr);
  EXPECT_EQ(Log(), "btn:foo ");
  // A disabled object still gets its timed messages.
  button->setflag(true, kKyObjectFlagDisabled);
  harness.setglobal("gLog", "");
  button->timer(Name("foo"), nullptr);
  EXPECT_EQ(Log(), "btn:foo ");
  EXPECT_EQ(screen->getmessagecount(), 0u);
}

// The report is not delivered during the send but queued for the button, and travels up to the
// card's errorDialog handler when the messages are run.
TEST_F(MessagePathTest, FailedSendPostsErrorDialog) {
  button->setscript(L("btn", "nosuchcommand").c_str());
  card.setscript("on errorDialog e, p\nglobal gLog\nput e & \"#\" & p after gLog\nend errorDialog\n");
  EXPECT_EQ(Send(button, "mouseUp"), kKyExecStatusError);
  ASSERT_EQ(screen->getmessagecount(), 1u);
  EXPECT_EQ(screen->getmessages()[0].target, button);
  EXPECT_TRUE(KyNameIsEqualToCString(screen->getmessages()[0].name, "errorDialog"));
  // The error list is already empty here, before delivery: the queued message carries its own
  // text.
  EXPECT_TRUE(Kyexecerrors->isempty());
  EXPECT_EQ(Kyerrorobject, nullptr);
  harness.setglobal("gLog", "");
  DeliverAll(screen);
  std::string t_log = Log();
  EXPECT_NE(t_log.find("353,0,0,button id 1005 of group id 1004 of card id 1002 of stack \"Main\""),
            std::string::npos)
      << t_log;
  // The second parameter holds the parse errors. There are none, so nothing follows the separator.
  EXPECT_EQ(t_log.back(), '#') << t_log;
}

// Two objects play different parts: the message goes to Kyerrorreportobject, the card, while the
// closing line of the parse errors names Kyerrorobject, the group. The button that is asked to
// report appears in neither.
TEST_F(MessagePathTest, ParseAndExecutionErrorsReportedTogether) {
  Kyparseerrors->addsimple(170, 3, 4);
  Kyparseerrors->addsimple(168, 5, 1);
  Kyexecerrors->addsimple(573, 2, 1);
  Kyerrorobject = &group;
  Kyerrorreportobject = &card;
  button->reporterror();
  ASSERT_EQ(screen->getmessagecount(), 1u);
  const KyPendingMessage &t_message = screen->getmessages()[0];
  EXPECT_EQ(t_message.target, &card);
  ASSERT_NE(t_message.parameters, nullptr);
  ASSERT_NE(t_message.parameters->getnext(), nullptr);
  KyEvalContext t_first;
  KyEvalContext t_second;
  ASSERT_TRUE(t_message.parameters->getvalue(t_first) && t_first.ensurestring());
  ASSERT_TRUE(t_message.parameters->getnext()->getvalue(t_second) && t_second.ensurestring());
  EXPECT_EQ(std::string(t_first.getstring().chars, t_first.getstring().length), "573,2,1");
  std::string t_parse(t_second.getstring().chars, t_second.getstring().length);
  EXPECT_EQ(t_parse, "170,3,4\n168,5,1\n1,0,0,group id 1004 of card id 1002 of stack \"Main\"");
  EXPECT_TRUE(Kyparseerrors->isempty());
  EXPECT_TRUE(Kyexecerrors->isempty());
}

TEST_F(MessagePathTest, WithoutUserInterfaceOneLineGoesToStandardError) {
  Kynoui = true;
  button->setscript("on mouseUp\n\n  nosuchcommand\nend mouseUp\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(Send(button, "mouseUp"), kKyExecStatusError);
  std::string t_err = testing::internal::GetCapturedStderr();
  EXPECT_NE(t_err.find(": Script execution error at line 3, column "), std::string::npos) << t_err;
  EXPECT_EQ(screen->getmessagecount(), 0u);
}

// A script that does not parse is reported there too, unless a handler of
// "scriptParsingError" takes it.
TEST_F(MessagePathTest, WithoutUserInterfaceAnUntakenParseFailureGoesToStandardError) {
  Kynoui = true;
  for (bool t_taken : {true, false}) {
    SCOPED_TRACE(t_taken);
    card.setscript(t_taken ? "on scriptParsingError\nend scriptParsingError\n" : "");
    // Set again on each pass: a script that has failed to parse is not reported a second time, so
    // the second case would otherwise print nothing. The text "  put 1 +" has 9 characters, so
    // column 10 is just past its end.
    button->setscript("on mouseUp\n  put 1 +\nend mouseUp\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(Send(button, "mouseUp"), kKyExecStatusNotHandled);
    std::string t_err = testing::internal::GetCapturedStderr();
    if (t_taken)
      EXPECT_EQ(t_err, "");
    else
      EXPECT_NE(t_err.find(": Script parse error 114 at line 2, column 10\n"), std::string::npos) << t_err;
  }
}

// The watch message goes out before the handler it announces, as the order in the log shows.
// Running messageHandled is not itself announced, or the log would hold more than one watch entry.
TEST_F(MessagePathTest, MessageWatchingReportsHandlersRun) {
  button->setscript(L("btn").c_str());
  card.setscript(
      "on messageHandled k, m\nglobal gLog\nput \"watch:\" & k & \",\" & m & \" \" after gLog\nend messageHandled\n");
  Kymessagemessages = true;
  EXPECT_EQ(Send(button, "mouseUp"), kKyExecStatusNormal);
  EXPECT_TRUE(Kymessagemessages);
  EXPECT_EQ(Log(), "watch:message,mouseUp btn:mouseUp ");
}

TEST_F(MessagePathTest, RunawayRecursionStopsWithError2) {
  button->setscript("on loop\nloop\nend loop\n");
  void *t_saved_base = Kystackbase;
  uint32_t t_saved_limit = Kyrecursionlimit;
  // Measuring from this frame makes the limit cover only the stack the recursion uses, so the
  // engine stops it well before the real stack runs out.
  Kystackbase = __builtin_frame_address(0);
  Kyrecursionlimit = 512 * 1024;
  Kytrydepth = 1;  // keeps the errors from being reported and cleared
  EXPECT_EQ(Send(button, "loop"), kKyExecStatusError);
  Kytrydepth = 0;
  Kystackbase = t_saved_base;
  Kyrecursionlimit = t_saved_limit;
  std::string t_errors(Kyexecerrors->gettext().chars, Kyexecerrors->gettext().length);
  EXPECT_EQ(t_errors.find("2,0,0"), 0u) << t_errors.substr(0, 300);
  // Back at 0, so each nested call was counted out again while the error unwound.
  EXPECT_EQ(button->gethandlerdepth(), 0);
}

// Parameters not supplied are empty, so three strings give "xyz " and the external send without
// parameters gives just a space. That is why the expected log ends with two.
TEST_F(MessagePathTest, SendExternalAndVariantsPassTheirParameters) {
  button->setscript("on m a, b, c, d\nglobal gLog\nput a & b & c & d & \" \" after gLog\nend m\n");
  KyName *t_m = Name("m");
  EXPECT_EQ(button->messagewithfournumbers(t_m, 1, 2, 3, 4), kKyExecStatusNormal);
  EXPECT_EQ(button->messagewiththreestrings(t_m, KyStringSliceFromCString("x"), KyStringSliceFromCString("y"),
                                            KyStringSliceFromCString("z")),
            kKyExecStatusNormal);
  EXPECT_EQ(button->messagewithtwonames(t_m, Name("p"), Name("q")), kKyExecStatusNormal);
  // The external send skips the disabled test and reports nothing.
  button->setflag(true, kKyObjectFlagDisabled);
  EXPECT_EQ(button->sendexternal(kKyHandlerKindMessage, t_m, nullptr), kKyExecStatusNormal);
  EXPECT_EQ(Log(), "1234 xyz pq  ");
}

}  // namespace

namespace {

// Parsing a script with an idle handler while its object is open queues one idle message;
// delivering it queues the next. An error breaks that chain, so a faulty handler does not report
// again and again.
TEST_F(MessagePathTest, IdleRunsWhileOpenAndStopsAfterAnError) {
  button->open();
  button->setscript(Logger("btn", "idle").c_str());
  ASSERT_TRUE(button->parsescript(false, false));
  ASSERT_EQ(screen->getmessagecount(), 1u);  // queued by the parse
  button->timer(Name("idle"), nullptr);
  EXPECT_EQ(Log(), "btn:idle ");
  EXPECT_EQ(screen->getmessagecount(), 1u);  // queued again, replacing the first

  button->setscript(Logger("btn", "idle", "nosuchcommand").c_str());
  ASSERT_TRUE(button->parsescript(false, false));
  // Parsing has just queued an idle again. It is removed so that whatever is pending afterwards
  // was put there by the timer call.
  screen->cancelmessages(button, Name("idle"));
  button->timer(Name("idle"), nullptr);
  // Only the error report is pending: no further idle.
  ASSERT_EQ(screen->getmessagecount(), 1u);
  EXPECT_TRUE(KyNameIsEqualToCString(screen->getmessages()[0].name, "errorDialog"));
  screen->cancelmessages(button, nullptr);
  button->close();
}

}  // namespace
