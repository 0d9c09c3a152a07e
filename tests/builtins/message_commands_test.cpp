// send, call, dispatch, cancel, insert and remove run as script text in the
// objects of the chunk fixture (the main stack "Main" with its cards
// Alpha, Beta, Gamma and Delta and the button OK, which runs the tests).
#include "builtins/message_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/error_list.h"
#include "core/screen.h"
#include "objects/selection.h"
#include "objects/stack.h"
#include "objects/undo_list.h"
#include "objects/stack_open.h"
#include "objects/control.h"
#include "objects/tools.h"
#include "objects/interface_state.h"
#include "objects/undo_record.h"
#include "core/memory.h"
#include "core/scoped_restore.h"
#include "script/global_settings.h"
#include "core/variable.h"
#include "objects/card_list.h"
#include "objects/message_path.h"
#include "objects/script_lists.h"
#include "script/chunk_fixture.h"
#include "services/system.h"
#include "core/engine_start.h"
#include "core/event_loop.h"

namespace {

using chunktest::ChunkFixture;

// Adds to the chunk fixture a screen that holds queued messages, the card lists that push and pop
// use, and an empty gLog. The commands also change globals such as the tool and the script lists,
// so TearDown puts those back for the next test.
class MessageCommandsTest : public ChunkFixture {
 protected:
  // The base goes first, since m_harness is used below.
  void SetUp() override {
    ChunkFixture::SetUp();
    screen = new KyScreen;
    Kyscreen = screen;
    ASSERT_TRUE(KyCardListsInitialize());
    m_harness.setglobal("gLog", "");
  }
  void TearDown() override {
    // Disabling comes before the purge, which takes out disabled entries. Both come before the
    // base's TearDown because the entries hold pointers to the fixture's objects.
    KyScriptListDisableAll(Kyfrontscripts);
    KyScriptListDisableAll(Kybackscripts);
    KyScriptListsPurge();
    // The global is cleared before the screen is deleted, so it does not point at freed memory
    // while the rest is torn down.
    Kyscreen = nullptr;
    delete screen;
    Kytarget = nullptr;
    Kytool = kKyToolBrowse;
    ChunkFixture::TearDown();
    KyCardListsFinalize();
  }

  // Runs the body as handler "t" of button OK; the answer is the status.
  KyExecStatus run(const std::string &p_body, const std::string &p_more = "") {
    // Replaces the button's whole script on each call. The extra text stands after "end t",
    // outside the globals declared there, so handlers passed in it declare their own.
    m_ok->setscript(("on t\nglobal gLog, gId\n" + p_body + "\nend t\n" + p_more).c_str());
    return chunktest::SendToObject(m_ok, "t");
  }
  std::string log() { return m_harness.global("gLog"); }
  // Gives an empty string when there is no result variable or its value cannot be fetched, so it
  // cannot tell those apart from an empty result.
  std::string result() {
    KyEvalContext t_value;
    if (Kyresult == nullptr || !Kyresult->getvalue().fetch(t_value, false)) return "";
    return Text(t_value.gettextorempty());
  }

  // The same object as Kyscreen, created in SetUp and deleted in TearDown.
  KyScreen *screen = nullptr;
};

// foo writes its two parameters and their count, so a parameter that was not sent can be told from
// an empty one: "5||1" is one parameter, "||0" none. passer logs and then passes the message on.
const char kLogger[] =
    "on foo a, b\nglobal gLog\nput a & \"|\" & b & \"|\" & the paramCount after gLog\nend foo\n"
    "on passer\nglobal gLog\nput \"passer \" after gLog\npass passer\nend passer\n";

TEST_F(MessageCommandsTest, SendCutsItsParametersAndEvaluatesEachPiece) {
  m_beta->setscript(kLogger);
  struct Case {
    const char *body;
    const char *log;
  };
  // In the first case the text is cut at its comma into "1+1" and "2"; the first piece evaluates
  // to 2, so foo logs "2|2|2".
  const Case kCases[] = {
      {"send \"foo 1+1,2\" to card \"Beta\"", "2|2|2"},
      // A piece that does not evaluate goes as its text; quotes keep commas.
      {"send \"foo 1+,\" & quote & \"a,b\" & quote to card \"Beta\"", "1+|a,b|2"},
      {"send \"foo\" to card \"Beta\"", "||0"},
      {"send \"foo 5\" to card \"Beta\"", "5||1"},
      // call reaches the same handler.
      {"call \"foo 3,4\" of card \"Beta\"", "3|4|2"},
  };
  for (const Case &t_case : kCases) {
    // The logger appends, so without this a case would also see the text of those before it.
    m_harness.setglobal("gLog", "");
    EXPECT_EQ(run(t_case.body), kKyExecStatusNormal) << t_case.body << "\n" << execerrors();
    EXPECT_EQ(log(), t_case.log) << t_case.body;
  }
}

TEST_F(MessageCommandsTest, AnUnhandledSendRunsAsACommandUnlessTheHandlerIsPrivate) {
  // Nobody handles "put": the target runs "put 7" (the first parameter only).
  m_harness.setglobal("msg", "");
  // "put" with no destination writes to the message box, whose text is the global msg. The 8 after
  // the comma is dropped.
  EXPECT_EQ(run("send \"put 7,8\" to card \"Gamma\""), kKyExecStatusNormal) << execerrors();
  EXPECT_EQ(m_harness.global("msg"), "7");

  // A private handler is not reached from another object, but its presence still rules out the
  // fallback to a command: the error is 529 and not the 573 of a text that is no command.
  m_delta->setscript("private command foo\nglobal gLog\nput \"private\" into gLog\nend foo\n");
  EXPECT_EQ(run("send \"foo\" to card \"Delta\""), kKyExecStatusError);
  EXPECT_EQ(log(), "");
  EXPECT_EQ(execerrors().substr(0, 4), "529,");

  // A text that is no command fails as a command.
  EXPECT_EQ(run("send \"nosuchthing 1\" to card \"Gamma\""), kKyExecStatusError);
  // Searched for anywhere in the list, as other errors may stand before it.
  EXPECT_NE(execerrors().find("573,"), std::string::npos) << execerrors();

  EXPECT_EQ(run("send \"foo\" to card \"Nowhere\""), kKyExecStatusError);
  EXPECT_NE(execerrors().find("532,"), std::string::npos) << execerrors();
}

TEST_F(MessageCommandsTest, SendMakesTheReceiverTheTargetAndCallDoesNot) {
  m_beta->setscript("on who\nglobal gLog\nput the short name of the target after gLog\nend who\n");
  EXPECT_EQ(run("send \"who\" to card \"Beta\"\ncall \"who\" of card \"Beta\""), kKyExecStatusNormal)
      << execerrors();
  // send makes Beta the target, while under call it stays OK, the button whose handler is running.
  // The two names run together because the handler appends them without a separator.
  EXPECT_EQ(log(), "BetaOK");
}

TEST_F(MessageCommandsTest, ADelayedSendIsQueuedOnTheEngineClockAndCanBeCancelled) {
  struct Case {
    const char *clause;
    double seconds;
  };
  // Without a unit the number counts ticks, sixty to the second, so 30 is half a second. The
  // quoted "1.5" shows that a string holding a number will do.
  const Case kCases[] = {
      {"in 30", 0.5},
      {"in 30 ticks", 0.5},
      {"in 30 seconds", 30},
      {"in 30 milliseconds", 0.03},
      {"in \"1.5\" secs", 1.5},
  };
  for (const Case &t_case : kCases) {
    // The clock is read before and after the script, and the due time less the delay must fall
    // between the two readings, so the check does not depend on how fast the script runs.
    double t_before = static_cast<double>(KySystemGetTime());
    ASSERT_EQ(run(std::string("send \"foo 1,2\" to card \"Beta\" ") + t_case.clause + "\nput the result into gId"),
              kKyExecStatusNormal)
        << t_case.clause << "\n"
        << execerrors();
    double t_after = static_cast<double>(KySystemGetTime());
    ASSERT_EQ(screen->getmessagecount(), 1u) << t_case.clause;
    // A reference into the screen's own queue, so it is used up before the cancel below takes the
    // message out.
    const KyPendingMessage &t_message = screen->getmessages()[0];
    EXPECT_EQ(std::to_string(t_message.id), m_harness.global("gId")) << t_case.clause;
    EXPECT_EQ(t_message.target, static_cast<KyObject *>(m_beta));
    EXPECT_GE(t_message.due, t_before + t_case.seconds - 1e-9) << t_case.clause;
    EXPECT_LE(t_message.due, t_after + t_case.seconds + 1e-9) << t_case.clause;
    // gId holds the id that send left in the result. Cancelling 0, which names no message, is not
    // an error.
    EXPECT_EQ(run("cancel gId\ncancel 0"), kKyExecStatusNormal) << execerrors();
    EXPECT_EQ(screen->getmessagecount(), 0u) << t_case.clause;
  }
  // A delay that is no number fails when the line runs, with 530.
  EXPECT_EQ(run("send \"foo\" to card \"Beta\" in \"soon\""), kKyExecStatusError);
  EXPECT_EQ(execerrors().substr(0, 4), "530,");
  EXPECT_EQ(run("cancel \"x\""), kKyExecStatusError);
  EXPECT_EQ(execerrors().substr(0, 3), "58,");
}

TEST_F(MessageCommandsTest, DispatchTellsInItHowTheMessageWent) {
  m_beta->setscript((std::string(kLogger) + "on bump @x\nput x + 1 into x\nend bump\n").c_str());
  struct Case {
    const char *body;
    const char *it;
    const char *log;
  };
  // foo is written as a command handler, so asking for a function of that name finds nothing.
  // Unlike send, a dispatch that nobody handles raises no error and is reported in it.
  const Case kCases[] = {
      {"dispatch \"foo\" to card \"Beta\" with 1, 2", "handled", "1|2|2"},
      {"dispatch \"passer\" to card \"Beta\"", "passed", "passer "},
      {"dispatch \"nobodyhandlesthis\" to card \"Beta\"", "unhandled", ""},
      {"dispatch function \"foo\" to card \"Beta\"", "unhandled", ""},
  };
  for (const Case &t_case : kCases) {
    m_harness.setglobal("gLog", "");
    ASSERT_EQ(run(std::string(t_case.body) + "\nput it into gId"), kKyExecStatusNormal) << t_case.body << "\n"
                                                                                        << execerrors();
    EXPECT_EQ(m_harness.global("gId"), t_case.it) << t_case.body;
    EXPECT_EQ(log(), t_case.log) << t_case.body;
  }
  // A variable is passed by reference.
  ASSERT_EQ(run("put 41 into gLog\ndispatch \"bump\" to card \"Beta\" with gLog"), kKyExecStatusNormal)
      << execerrors();
  // bump adds 1 to its @x parameter, here gLog itself, so 41 becomes 42; a copy would have left
  // 41.
  EXPECT_EQ(log(), "42");
}

TEST_F(MessageCommandsTest, FrontAndBackScriptsTakeTheirPlacesOnThePath) {
  // The three handlers differ in the word they log and each passes the message on, so the log
  // shows the order of the path. One that failed to pass would cut off the words after it.
  m_beta->setscript("on passer\nglobal gLog\nput \"beta \" after gLog\npass passer\nend passer\n");
  m_gamma->setscript("on passer\nglobal gLog\nput \"front \" after gLog\npass passer\nend passer\n");
  m_delta->setscript("on passer\nglobal gLog\nput \"back \" after gLog\npass passer\nend passer\n");
  // Gamma goes into front twice on purpose, yet "front" must be logged once.
  ASSERT_EQ(run("insert the script of card \"Gamma\" into front\ninsert script of card \"Delta\" into back\n"
                "insert the script of card \"Gamma\" into front\nsend \"passer\" to card \"Beta\""),
            kKyExecStatusNormal)
      << execerrors();
  EXPECT_EQ(log(), "front beta back ");
  ASSERT_EQ(run("put the frontScripts & \"|\" & the backScripts into gId"), kKyExecStatusNormal);
  KyEvalContext t_gamma, t_delta;
  ASSERT_TRUE(KyObjectGetNameProp(m_gamma, kKyPropertyLongId, t_gamma));
  ASSERT_TRUE(KyObjectGetNameProp(m_delta, kKyPropertyLongId, t_delta));
  EXPECT_EQ(m_harness.global("gId"), Text(t_gamma.getstring()) + "|" + Text(t_delta.getstring()));

  // Inserting twice left one enabled entry, the newest at the head.
  uint32_t t_enabled = 0;
  // The list is a ring: next() from the last entry leads back to the head. The walk is therefore a
  // do loop, since a test made before the first step would end it at once, and the head is checked
  // for null first.
  KyScriptListEntry *t_entry = Kyfrontscripts.head();
  ASSERT_NE(t_entry, nullptr);
  EXPECT_EQ(t_entry->object, static_cast<KyObject *>(m_gamma));
  EXPECT_EQ(t_entry->disabled, 0);
  do {
    if (t_entry->disabled == 0) t_enabled++;
    t_entry = static_cast<KyScriptListEntry *>(t_entry->next());
  } while (t_entry != Kyfrontscripts.head());
  EXPECT_EQ(t_enabled, 1u);

  m_harness.setglobal("gLog", "");
  // The second "remove all scripts from back" finds nothing left to remove and must still succeed.
  ASSERT_EQ(run("remove the script of card \"Gamma\" from front\nremove all scripts from back\n"
                "remove all scripts from back\nsend \"passer\" to card \"Beta\""),
            kKyExecStatusNormal)
      << execerrors();
  EXPECT_EQ(log(), "beta ");
  // Removed entries stay until the event ends.
  EXPECT_FALSE(Kyfrontscripts.empty());
  // Called by hand to take the disabled entries out, which leaves both lists empty.
  KyScriptListsPurge();
  EXPECT_TRUE(Kyfrontscripts.empty());
  EXPECT_TRUE(Kybackscripts.empty());
}

TEST_F(MessageCommandsTest, RemovingAGroupTakesItOffTheCardOnly) {
  // A group placed inside Tools, so its owner is another group and not the card; removing it from
  // the card is refused with 721.
  KyGroup *t_inner = new KyGroup();
  t_inner->setname("Inner");
  t_inner->setidfield(m_main->newid());
  m_tools->appendcontrol(t_inner);
  EXPECT_EQ(run("remove group \"Inner\" from card \"Alpha\""), kKyExecStatusError);
  // The newline put in front lets the search match the code only at the start of a line, the first
  // line included.
  EXPECT_NE(("\n" + execerrors()).find("\n721,"), std::string::npos) << execerrors();
  ASSERT_EQ(run("remove group \"Tools\" from card \"Alpha\""), kKyExecStatusNormal) << execerrors();
  // The card has lost its reference, but the group object still exists and is now marked as
  // shared.
  EXPECT_EQ(m_alpha->findref(m_tools), nullptr);
  EXPECT_TRUE(m_tools->getflag(kKyGroupFlagShared));
  struct Case {
    const char *body;
    const char *error;
  };
  // The codes separate three faults: an object that is no group (484), a group that cannot be
  // found (483) and a place that is not a card (485).
  const Case kCases[] = {
      {"remove button \"OK\" from card \"Alpha\"", "484,"},
      {"remove group \"Nowhere\" from card \"Alpha\"", "483,"},
      {"remove group \"Frame\" from button \"OK\"", "485,"},
  };
  for (const Case &t_case : kCases) {
    EXPECT_EQ(run(t_case.body), kKyExecStatusError) << t_case.body;
    // The chunk's own error may come first.
    EXPECT_NE(("\n" + execerrors()).find(std::string("\n") + t_case.error), std::string::npos) << t_case.body << "\n"
                                                                                      << execerrors();
  }
}

TEST_F(MessageCommandsTest, TheInterApplicationFormsAnswerNotSupported) {
  struct Case {
    const char *body;
    KyExecStatus status;
    const char *error;
  };
  // The text after "with" in the program form must have exactly 8 characters: "abcdefgh" is
  // accepted, while 7 and 9 characters both give 529.
  const Case kCases[] = {
      {"send \"x\" to program \"other\" with \"abcdefgh\"", kKyExecStatusNormal, ""},
      {"send \"x\" to program \"other\" with \"abcdefg\"", kKyExecStatusError, "529,"},
      {"send \"x\" to program \"other\" with \"abcdefghi\"", kKyExecStatusError, "529,"},
      {"send \"x\" to application \"other\" without reply", kKyExecStatusNormal, ""},
      {"reply \"x\" with keyword \"k\"", kKyExecStatusNormal, ""},
      {"request \"x\" from program \"other\"", kKyExecStatusNormal, ""},
      {"request appleevent data", kKyExecStatusNormal, ""},
  };
  for (const Case &t_case : kCases) {
    // Otherwise "not supported" left by the case before could satisfy the check for this one.
    if (Kyresult != nullptr) Kyresult->clear();
    EXPECT_EQ(run(t_case.body), t_case.status) << t_case.body << "\n" << execerrors();
    if (t_case.status == kKyExecStatusNormal)
      EXPECT_EQ(result(), "not supported") << t_case.body;
    else
      EXPECT_EQ(execerrors().substr(0, 4), t_case.error) << t_case.body;
  }
}

// Parse forms and their errors, through the script parser.
TEST_F(MessageCommandsTest, FormsParseAndBadOnesReportTheirErrors) {
  struct Case {
    const char *line;
    const char *error;  // empty: parses
  };
  const Case kCases[] = {
      {"accept connections on port 8080 with message \"got\" with verification", ""},
      {"accept datagrams on port 8080 with message \"got\" without verification", ""},
      {"accept connections on port 8080 with message \"got\" with nothing", "259,"},
      {"insert script of me into middle", "200,"},
      {"insert script me into front", "201,"},
      {"remove script of me", "316,"},
      {"remove all scripts from middle", "317,"},
      {"breakpoint", ""},
      {"cancel printing", ""},
      {"request ae nothing", "348,"},
  };
  // The lines are parsed and not run, so no port is opened and no script list changes.
  for (const Case &t_case : kCases) {
    m_ok->setscript((std::string("on t\n") + t_case.line + "\nend t\n").c_str());
    // The parse error list is global, so the codes of an earlier case have to be cleared before
    // the first four characters are compared.
    Kyparseerrors->clear();
    bool t_parsed = m_ok->parsescript(false, true);
    std::string t_errors = Text(Kyparseerrors->gettext());
    if (*t_case.error == '\0')
      EXPECT_TRUE(t_parsed) << t_case.line << "\n" << t_errors;
    else
      EXPECT_EQ(t_errors.substr(0, 4), t_case.error) << t_case.line << "\n" << t_errors;
  }
}

// choose sends "newTool" to the object that chose, only when the tool
// changes; names are matched by their first three letters.
TEST_F(MessageCommandsTest, ChooseChangesTheToolAndSaysSo) {
  const std::string kWatcher = "on newTool p_tool\nglobal gLog\nput p_tool & \" \" after gLog\nend newTool\n";
  // Five choices follow the first line's change to pointer or repeat it, but four words are
  // logged: the second pointer is already the tool, so it sends nothing. A number works as well as
  // a name, and 1 is browse.
  ASSERT_EQ(run("choose pointer tool\nchoose pointer\nchoose the spray can tool\nchoose \"Rectangle\"\n"
                "choose 1\nput the tool into gId",
                kWatcher),
            kKyExecStatusNormal)
      << execerrors();
  EXPECT_EQ(log(), "pointer spray rectangle browse ");
  EXPECT_EQ(m_harness.global("gId"), "browse tool");
  EXPECT_EQ(Kyoldtool, 18u);

  m_harness.setglobal("gLog", "");
  // Two letters are too few to match a tool, so this fails with 61 and leaves browse in place.
  EXPECT_EQ(run("choose \"po\"", kWatcher), kKyExecStatusError);
  EXPECT_EQ(execerrors().substr(0, 3), "61,");
  // "browser" matches browse by its first three letters, and as that is already the tool no
  // message is sent. "Pointer" shows that case does not matter, and it logs the one word expected.
  ASSERT_EQ(run("set the tool to \"browser\"\nset the tool to \"Pointer\"", kWatcher), kKyExecStatusNormal)
      << execerrors();
  EXPECT_EQ(Kytool, kKyToolPointer);
  EXPECT_EQ(log(), "pointer ");
}

// A change of tool clears the undo list and, unless the tool is pointer,
// the selection (the control deselected last hears of it). The cursor it
// shows is seen in a real window (stack_cursor_test).

TEST_F(MessageCommandsTest, ChangingTheToolSettlesSelectionUndoAndCursor) {
  // The handler sits in the stack's script, where the message arrives from whichever control it
  // was sent to; the target's name tells which one.
  m_main->setscript(
      "on selectedObjectChanged\nglobal gLog\nput the short name of the target & \" \" after gLog\nend "
      "selectedObjectChanged\n");
  // The order matters: OK is added last, so it is the one expected to hear of the change at the
  // end.
  Kyselected->add(m_save, false);
  Kyselected->add(m_ok, false);
  auto AddUndo = [this]() { Kyundos->add(m_ok, KyUndoRecordMove(1, 1)); };
  AddUndo();
  // Going to pointer empties the undo list but keeps both controls selected, so no message is
  // logged yet.
  ASSERT_EQ(run("choose pointer tool"), kKyExecStatusNormal) << execerrors();
  EXPECT_TRUE(m_ok->getstate(kKyObjectStateSelected));
  EXPECT_TRUE(m_save->getstate(kKyObjectStateSelected));
  EXPECT_TRUE(Kyundos->isempty());
  EXPECT_EQ(log(), "");

  AddUndo();
  ASSERT_EQ(run("choose pointer tool"), kKyExecStatusNormal);
  // The same tool again changes nothing.
  EXPECT_FALSE(Kyundos->isempty());
  ASSERT_EQ(run("choose browse tool"), kKyExecStatusNormal) << execerrors();
  EXPECT_FALSE(m_ok->getstate(kKyObjectStateSelected));
  EXPECT_FALSE(m_save->getstate(kKyObjectStateSelected));
  EXPECT_TRUE(Kyundos->isempty());
  // One message, to the control deselected last (the last selected).
  EXPECT_EQ(log(), "OK ");
}

// A current sound that can no longer play ends when the sound is asked
// for: the card of the stack that started it hears "playStopped".
TEST_F(MessageCommandsTest, TheSoundEndsAFinishedClipAndSaysSo) {
  m_alpha->setscript("on playStopped p\nglobal gLog\nput \"stopped \" & p after gLog\nend playStopped\n");
  // The button Save stands in as the current sound. It is no playing clip, so asking for the sound
  // finds it finished.
  KyScopedRestore<KyObject *> t_sound(Kycurrentsound, m_save);
  KyScopedRestore<KyStack *> t_stack(Kysoundstack, m_main);
  // The sound is asked for twice: the first time ends the clip and sends the message, the second
  // finds no sound. Both answer "done", and the log holds "stopped Save" once.
  ASSERT_EQ(run("put the sound into gId\nput the sound after gId"), kKyExecStatusNormal) << execerrors();
  EXPECT_EQ(m_harness.global("gId"), "donedone");
  EXPECT_EQ(log(), "stopped Save");
  EXPECT_EQ(Kycurrentsound, nullptr);
  EXPECT_EQ(Kysoundstack, nullptr);
}

TEST_F(MessageCommandsTest, PushedCardsComeBackNewestFirst) {
  // The plain "push card" pushes Alpha, the current card, and Beta goes on top, so Beta is popped
  // first. With "into" or "after", pop hands over the card's long id and does not go there, which
  // is why Alpha is still current for the third pop.
  ASSERT_EQ(run("push card\npush card \"Beta\"\npop card into gLog\nput return after gLog\n"
                "pop card after gLog\npop card into gId"),
            kKyExecStatusNormal)
      << execerrors();
  KyEvalContext t_beta, t_alpha;
  ASSERT_TRUE(KyObjectGetNameProp(m_beta, kKyPropertyLongId, t_beta));
  ASSERT_TRUE(KyObjectGetNameProp(m_alpha, kKyPropertyLongId, t_alpha));
  EXPECT_EQ(log(), Text(t_beta.getstring()) + "\n" + Text(t_alpha.getstring()));
  // Nothing pushed: the current card of the first main stack.
  EXPECT_EQ(m_harness.global("gId"), Text(t_alpha.getstring()));
  // Only cards can be pushed; a button gives 463.
  EXPECT_EQ(run("push button \"OK\""), kKyExecStatusError);
  EXPECT_EQ(execerrors().substr(0, 4), "463,");
  // Going there opens the card's stack: with a user interface that needs a
  // window, which this test has none of; without one it opens windowless.
  ASSERT_EQ(run("push card \"Beta\"\npush card \"Beta\""), kKyExecStatusNormal);
  // Beta was pushed twice because two pops follow, this one that fails and the one below.
  EXPECT_EQ(run("pop card"), kKyExecStatusError);
  // Kynoui is set back by hand two lines down. The check between them is an EXPECT, which carries
  // on after a failure; an ASSERT would return and leave the flag set.
  Kynoui = true;
  EXPECT_EQ(run("pop card"), kKyExecStatusNormal) << execerrors();
  Kynoui = false;
  EXPECT_EQ(m_main->getcurrentcard(), m_beta);
  EXPECT_TRUE(m_main->isopen());
  EXPECT_EQ(Kydefaultstack, m_main);
}

TEST_F(MessageCommandsTest, PopCardGoesBackAsAVisit) {
  KyScopedRestore<bool> t_noui(Kynoui, true);
  // The stack is already open here, so the pops only change its card.
  ASSERT_TRUE(KyStackOpenWithoutWindow(m_main, kKyStackModeToplevel));
  // The first pop goes to Beta and the second to Gamma, the reverse of the pushes, so Gamma ends
  // up as the current card.
  ASSERT_EQ(run("push card \"Gamma\"\npush card \"Beta\"\npop card\npop card"), kKyExecStatusNormal)
      << execerrors();
  EXPECT_EQ(m_main->getcurrentcard(), m_gamma);
  // Each pop is a visit: the newest recent card first.
  EXPECT_EQ(Kyrecentcards->getrel(0), m_gamma);
  EXPECT_EQ(Kyrecentcards->getrel(-1), m_beta);
  // Popping takes a card off the list, so two pushes and two pops leave nothing.
  EXPECT_EQ(Kypushedcards->getcount(), 0);
}

}  // namespace
