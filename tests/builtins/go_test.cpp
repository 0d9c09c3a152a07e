// go and the window-mode commands run as script text in stacks whose windows
// open on an X server of the test's own: the card messages in their order,
// the recent cards, the results left for the script, the screen lock and
// card-search restrictions given back on every way out, and a modal stack
// that holds its opener until a script closes it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "builtins/builtins.h"
#include "builtins/go.h"
#include "core/error_list.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/redraw.h"
#include "core/screen.h"
#include "core/variable.h"
#include "objects/card.h"
#include "objects/card_list.h"
#include "objects/dispatcher.h"
#include "objects/message_path.h"
#include "objects/stack.h"
#include "objects/stack_list.h"
#include "platform/windows/stack_window.h"
#include "platform/windows/windows_screen.h"
#include "script/global_settings.h"
#include "support/file_bytes.h"
#include "support/script_harness.h"
#include "support/x11_screenshot.h"
#include "support/x11_engine_fixture.h"

namespace {

// Each card says who it is when it opens or closes.
std::string CardScript(const std::string &p_name) {
  // The trailing space separates entries, so opening card one logs "one:preOpenCard one:openCard
  // ". Each handler passes its message on, so logging does not stop it from reaching objects
  // further along the message path.
  std::string t_script;
  for (const char *t_message : {"preOpenCard", "openCard", "closeCard"})
    t_script += std::string("on ") + t_message + "\nglobal gLog\nput \"" + p_name + ":" + t_message +
                " \" after gLog\npass " + t_message + "\nend " + t_message + "\n";
  return t_script;
}

// The tests script against two stacks, Main with four cards and Other with two. Cards made by
// newstack write to the global gLog, run() executes script lines inside a stack, and takelog()
// reads what the messages left. Tests that need different messages replace a card's script after
// newstack has set it.
class GoTest : public KyX11EngineTest {
 protected:
  void SetUp() override {
    KyX11EngineTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be checked
    // here before any stack is built on a fixture that did not come up.
    if (HasFatalFailure()) return;
    m_main = newstack("Main", {"one", "two", "three", "four"}, KyRectangle{40, 40, 320, 240});
    m_other = newstack("Other", {"o1", "o2"}, KyRectangle{420, 40, 200, 150});
    // Main is both the default and the home stack, which is what the tests of "go home" and of the
    // unchanged default stack compare against.
    Kydefaultstack = Kyhomestack = m_main;
  }

  // Each card logs its open and close messages.
  KyStack *newstack(const char *p_name, const std::vector<std::string> &p_cards, KyRectangle p_rect) {
    KyStack *t_stack = new KyStack();
    t_stack->setname(p_name);
    t_stack->setparent(Kydispatcher);
    Kydispatcher->appendstack(t_stack);
    for (const std::string &t_name : p_cards) {
      KyCard *t_card = new KyCard();
      t_card->setidfield(t_stack->newid());
      t_card->setname(t_name.c_str());
      t_card->setscript(CardScript(t_name).c_str());
      t_stack->appendcard(t_card);
    }
    t_stack->setrect(p_rect);
    t_stack->setstate(true, kKyStackStatePositioned);
    return t_stack;
  }

  // Runs the lines as a handler of the stack's script.
  KyExecStatus run(KyStack *p_stack, const std::string &p_lines) {
    std::string t_script = "on test\n" + p_lines + "\nend test\n";
    p_stack->setscript(t_script.c_str());
    // Errors and the result are cleared first, so that what a test reads afterwards comes from
    // this run and not from an earlier command in the same loop.
    if (Kyexecerrors != nullptr) Kyexecerrors->clear();
    KyResultClear();
    KyName *t_name = nullptr;
    if (!KyNameCreateWithCString("test", t_name)) return kKyExecStatusError;
    // The name is released after the message whatever the status, which is why the status is kept
    // in a variable and not returned directly.
    KyExecStatus t_status = p_stack->message(t_name, nullptr, true, true, false);
    KyNameRelease(t_name);
    return t_status;
  }

  // Reading also empties the log: the loops compare each command's messages alone, without
  // clearing gLog between cases.
  std::string takelog() { return m_harness.takeglobal("gLog"); }

  static std::string result() {
    if (Kyresult == nullptr) return "";
    KyStringSlice t_text = Kyresult->getvalue().getstring();
    return std::string(t_text.chars, t_text.length);
  }

  static std::string cardname(KyStack *p_stack) {
    KyObject *t_card = p_stack->getcurrentcard();
    return t_card != nullptr && t_card->getname() != nullptr ? KyNameGetCString(t_card->getname()) : "";
  }

  std::string recentnames() {
    // The property holds one card name per line, newest first. The line breaks become commas so
    // that an expected list fits in one string, such as "three,one". A failed read gives
    // "<failed>", which matches no expected list.
    KyEvalContext t_value;
    if (m_main->getprop(0, kKyPropertyRecentNames, t_value, false) != kKyExecStatusNormal || !t_value.ensurestring())
      return "<failed>";
    std::string t_text(t_value.gettextorempty().chars, t_value.gettextorempty().length);
    for (char &c : t_text)
      if (c == '\n') c = ',';
    return t_text;
  }

  void openmain() {
    // Opening Main logs the open messages of card one. They are dropped here, so a test starts
    // with an empty log and card one current.
    ASSERT_TRUE(m_main->openrect(m_main->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
    takelog();
  }

  KyStack *m_main = nullptr;
  KyStack *m_other = nullptr;
};

// ---------------------------------------------------------------------------
// The forms, in one walk over the cards

TEST_F(GoTest, EachFormGoesToItsCardWithTheMessagesInOrderAndKeepsTheRecentCards) {
  openmain();
  ASSERT_EQ(recentnames(), "one");
  // Card ids are handed out by newid(), so the id of the third card is looked up and not written
  // into the table.
  std::string t_three_id = std::to_string(m_main->getcard(kKyChunkFormThird, KyStringSliceMake("", 0), 45)->getid());
  struct Case {
    std::string command;
    std::string log;
    std::string card;
    std::string recent;  // empty: not checked
  };
  // The rows depend on their order, as each starts on the card where the row before ended. The
  // recent list keeps duplicates: one, three, four and back to three gives "three,four,three,one".
  // The two unchecked moves that follow add one and four, which is why "go card two" ends with
  // seven names.
  const Case t_cases[] = {
      {"go to card 3", "one:closeCard three:preOpenCard three:openCard ", "three", "three,one"},
      {"go next card", "three:closeCard four:preOpenCard four:openCard ", "four", "four,three,one"},
      {"go prev", "four:closeCard three:preOpenCard three:openCard ", "three", "three,four,three,one"},
      {"go to the first card", "three:closeCard one:preOpenCard one:openCard ", "one", ""},
      {"go last", "one:closeCard four:preOpenCard four:openCard ", "four", ""},
      {"go card \"two\"", "four:closeCard two:preOpenCard two:openCard ", "two", "two,four,one,three,four,three,one"},
      // Back and forth walk the list without adding to it.
      {"go back", "two:closeCard four:preOpenCard four:openCard ", "four", "four,one,three,four,three,one,two"},
      {"go forth", "four:closeCard two:preOpenCard two:openCard ", "two", "two,four,one,three,four,three,one"},
      {"go back 2", "two:closeCard one:preOpenCard one:openCard ", "one", ""},
      {"go recent card", "one:closeCard three:preOpenCard three:openCard ", "three", ""},
      {"go start", "three:closeCard one:preOpenCard one:openCard ", "one", ""},
      {"go to card id " + t_three_id, "one:closeCard three:preOpenCard three:openCard ", "three", ""},
      {"go this card", "", "three", ""},
      {"go \"card 2\"", "three:closeCard two:preOpenCard two:openCard ", "two", ""},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.command);
    EXPECT_EQ(run(m_main, t_case.command), kKyExecStatusNormal);
    EXPECT_EQ(takelog(), t_case.log);
    EXPECT_EQ(cardname(m_main), t_case.card);
    EXPECT_EQ(result(), "");
    // "go back" turns the list round: its first name moves to the end, so "two,four,one,..."
    // becomes "four,one,...,two", and "go forth" turns it the other way. The length stays at
    // seven.
    if (!t_case.recent.empty()) {
      EXPECT_EQ(recentnames(), t_case.recent);
    }
    EXPECT_EQ(KyRedrawGetLockCount(), 0);
  }
}

// Going to a stack that is not open leaves the current one open, so Main's card gets no closeCard.
// Other opens directly on card 2, and its first card o1 gets no messages on the way.
TEST_F(GoTest, AnotherStackOpensInItsOwnWindowAndBecomesTheDefaultStack) {
  openmain();
  ASSERT_EQ(run(m_main, "go to card 2 of stack \"Other\""), kKyExecStatusNormal);
  EXPECT_EQ(takelog(), "o2:preOpenCard o2:openCard ");
  EXPECT_TRUE(m_other->isopen());
  EXPECT_TRUE(m_other->haswindow());
  EXPECT_EQ(m_other->getmode(), kKyStackModeToplevel);
  EXPECT_TRUE(m_main->isopen());
  EXPECT_EQ(Kydefaultstack, m_other);

  // Home is the first main stack; the default stack it leaves (the stack
  // running the go) is closed.
  ASSERT_EQ(run(m_other, "go home"), kKyExecStatusNormal);
  EXPECT_FALSE(m_other->isopen());
  EXPECT_EQ(Kydefaultstack, m_main);

  // Invisible: the stack opens with its window hidden.
  ASSERT_EQ(run(m_main, "go invisible stack \"Other\""), kKyExecStatusNormal);
  EXPECT_TRUE(m_other->isopen());
  // The stack counts as open although it is hidden, so the visible flag is what tells this case
  // from a plain go.
  EXPECT_FALSE(m_other->getflag(kKyObjectFlagVisible));
}

TEST_F(GoTest, WhatCannotBeFoundIsLeftInTheResultAndTheHandlerGoesOn) {
  openmain();
  struct Case {
    const char *command;
    KyExecStatus status;
    const char *result;
  };
  // The result is compared exactly, including the capital: a missing stack gives "no such card",
  // while the other misses give "No such card".
  const Case t_cases[] = {
      {"go card \"nonesuch\"", kKyExecStatusNormal, "No such card"},
      {"go to stack \"nonesuch\"", kKyExecStatusNormal, "no such card"},
      {"go help", kKyExecStatusNormal, "No such card"},
      {"go to card 9", kKyExecStatusNormal, "No such card"},
      {"go next marked card", kKyExecStatusNormal, "No such card"},
      {"go to card 1 of bg 1", kKyExecStatusNormal, "No such card"},
      // First stack is no form a stack level takes: error, no entry.
      {"go first stack", kKyExecStatusError, ""},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.command);
    // A target that is not found is no script error, so the status stays normal and the statements
    // after the go still run. Only the form that a stack cannot take ends the handler with an
    // error.
    EXPECT_EQ(run(m_main, std::string(t_case.command) + "\nput \"after\" into gAfter\nglobal gAfter"),
              t_case.status == kKyExecStatusNormal ? kKyExecStatusNormal : kKyExecStatusError);
    if (t_case.status == kKyExecStatusNormal) {
      EXPECT_EQ(result(), t_case.result);
    }
    EXPECT_EQ(cardname(m_main), "one");
    EXPECT_EQ(takelog(), "");
    // "go next marked card" and "go to card 1 of bg 1" narrow the card search while they look for
    // a target. If a failed search left that restriction behind, later moves in the stack would
    // see only some of its cards.
    EXPECT_FALSE(m_main->getmarkedonly());
    EXPECT_EQ(m_main->getbackgroundfilter(), 0u);
  }
}

// ---------------------------------------------------------------------------
// Locks and restrictions on every way out

TEST_F(GoTest, EveryWayOutOfGoGivesBackTheScreenLocksItTook) {
  openmain();
  // Other is open as well, so that its window can be named and its cards searched. Both stacks
  // stay in use through the whole list, and a command starts from the state the one before it
  // left.
  ASSERT_TRUE(m_other->openrect(m_other->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
  // A window that cannot be taken, a menu mode without a button, a failing
  // close handler, an expression that fails, and plain moves.
  m_main->getcurrentcard()->setscript("on closeCard\nput 1 / \"x\" into y\nend closeCard\n");
  const char *t_commands[] = {
      "go to card 2",
      "go stack \"Other\" as popup",
      "go stack (1 / \"x\")",
      "go to stack \"Other\" in window \"nonesuch\"",
      "go card \"nonesuch\"",
      "go next card of stack \"Other\"",
      "go to stack \"Other\" in window \"Main\"",
  };
  // Starting from zero locks shows a lock that was not given back. Starting from two also shows a
  // release too many, since the count must come back to two and not merely to zero.
  for (uint16_t t_held : {0, 2}) {
    for (const char *t_command : t_commands) {
      SCOPED_TRACE(std::string(t_command) + " with locks held: " + std::to_string(t_held));
      for (uint16_t i = 0; i < t_held; i++) KyRedrawLockScreen();
      // The status is ignored because some of these commands are meant to fail. What counts is the
      // state afterwards.
      run(m_main, t_command);
      EXPECT_EQ(KyRedrawGetLockCount(), t_held);
      EXPECT_FALSE(m_main->getmarkedonly());
      EXPECT_FALSE(m_other->getmarkedonly());
      // Drops the locks taken above, and any that a failing case left, so that one bad command
      // does not upset the counts of the next.
      KyRedrawForceUnlockScreen();
    }
  }
}

TEST_F(GoTest, ErrorsOfGoAreReportedAtTheStatement) {
  openmain();
  struct Case {
    const char *command;
    const char *error;
  };
  // The statement's own entry follows its cause's.
  const Case t_cases[] = {
      {"go stack \"Other\" as popup", "230,3,1"},
      {"go stack (1 / \"x\")", "228,3,1"},
      {"go to stack \"Other\" in window \"nonesuch\"", "229,3,1"},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.command);
    EXPECT_EQ(run(m_main, std::string("\n") + t_case.command), kKyExecStatusError);
    KyStringSlice t_list = Kyexecerrors != nullptr ? Kyexecerrors->gettext() : KyStringSliceMake("", 0);
    // Line breaks around both the list and the wanted entry make the search match whole entries
    // only. "230,3,1" is then not found inside "230,3,12".
    std::string t_errors = "\n" + std::string(t_list.chars, t_list.length) + "\n";
    EXPECT_NE(t_errors.find(std::string("\n") + t_case.error + "\n"), std::string::npos) << t_errors;
  }
}

// ---------------------------------------------------------------------------
// Windows

TEST_F(GoTest, InAWindowTheStackTakesTheOtherStacksWindow) {
  openmain();
  // Main's window is noted before the go, because Main is closed by it and the same window must
  // then belong to Other.
  KyWindow t_window = m_main->getwindow();
  m_other->getcards()->setscript(
      "on resizeStack w, h, ow, oh\nglobal gLog\nput \"resize:\" & w & \",\" & h & \",\" & ow & \",\" & oh & \" \" after "
      "gLog\nend resizeStack\n");
  ASSERT_EQ(run(m_main, "go to stack \"Other\" in window \"Main\""), kKyExecStatusNormal);
  EXPECT_EQ(m_other->getwindow(), t_window);
  EXPECT_FALSE(m_main->isopen());
  EXPECT_TRUE(m_other->isopen());
  // The new size comes first: 320,240 is the size of Main's window and 200,150 is Other's own size
  // before it moved in. The card's usual script was replaced above, so Other's open messages are
  // not in the log.
  EXPECT_EQ(takelog(), "one:closeCard resize:320,240,200,150 ");
  EXPECT_EQ(KyRedrawGetLockCount(), 0);
  // The window now shows the other stack: its title and its card.
  KyRedrawUpdateScreen();
  // Lets the X events of the change be handled before the title is read back from the server.
  m_screen->wait(0.1, true, false);
  Display *t_display = m_screen->getxdisplay();
  Window t_x = static_cast<Window>(t_window->handle);
  char *t_title = nullptr;
  // XFetchName returns zero when the window has no name. The string it hands back belongs to the
  // caller and is freed with XFree.
  ASSERT_NE(XFetchName(t_display, t_x, &t_title), 0);
  EXPECT_STREQ(t_title, "Other");
  XFree(t_title);
  // Only the taking of the picture is tested. What it shows is left for a person to look at.
  EXPECT_TRUE(KyX11Screenshot(t_display, DefaultRootWindow(t_display), "/tmp/qor_go_in_window.png"));
}

TEST_F(GoTest, TheTargetsOwnWindowChangesNothingAndAModalWindowCannotBeTaken) {
  openmain();
  ASSERT_TRUE(m_other->openrect(m_other->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
  KyWindow t_window = m_other->getwindow();
  m_other->getcards()->setscript("on resizeStack\nglobal gLog\nput \"resize \" after gLog\nend resizeStack\n");
  // Drops the messages logged when Other was opened, so the empty log below means that the go
  // itself caused neither a resize nor a card message.
  takelog();
  ASSERT_EQ(run(m_main, "go to stack \"Other\" in window \"Other\""), kKyExecStatusNormal);
  EXPECT_EQ(m_other->getwindow(), t_window);
  EXPECT_TRUE(m_main->isopen());
  EXPECT_EQ(takelog(), "");

  // From inside a modal stack's open handler, its window is not to be had.
  KyStack *t_dialog = newstack("Dialog", {"d1"}, KyRectangle{100, 100, 160, 100});
  // The try block keeps the refusal from ending the handler, so it can store the error and then
  // close the stack. Without that close, the modal command would go on waiting and the test would
  // not return.
  t_dialog->getcards()->setscript(
      "on openCard\nglobal gErr\ntry\ngo to stack \"Other\" in window \"Dialog\"\ncatch e\nput line 1 of e into "
      "gErr\nend try\nclose this stack\nend openCard\n");
  ASSERT_EQ(run(m_main, "modal stack \"Dialog\""), kKyExecStatusNormal);
  // The first line of the caught error is its first entry, and 229 is the code that a window which
  // does not exist gives too.
  EXPECT_EQ(m_harness.global("gErr").substr(0, 4), "229,");
  EXPECT_FALSE(t_dialog->isopen());
  EXPECT_EQ(m_other->getwindow(), t_window);
  EXPECT_EQ(KyRedrawGetLockCount(), 0);
}

TEST_F(GoTest, ModalReturnsOnceTheScriptClosesTheStack) {
  openmain();
  KyStack *t_dialog = newstack("Dialog", {"d1"}, KyRectangle{100, 100, 160, 100});
  // The close comes from a message sent 50 milliseconds later, after openCard has ended, so the
  // command must handle pending messages while it waits. In the test above, the stack closes while
  // it is still opening.
  t_dialog->getcards()->setscript(
      "on openCard\nglobal gLog\nput \"d1:openCard \" after gLog\nsend \"finish\" to me in 50 milliseconds\nend "
      "openCard\non finish\nglobal gLog\nput \"d1:finish \" after gLog\nclose this stack\nend finish\n");
  for (const char *t_command : {"modal stack \"Dialog\"", "go stack \"Dialog\" as modal"}) {
    SCOPED_TRACE(t_command);
    ASSERT_EQ(run(m_main, std::string(t_command) + "\nglobal gLog\nput \"returned\" after gLog"),
              kKyExecStatusNormal);
    // "returned" comes after "d1:finish", which shows that the statement after the modal command
    // did not run until the stack was closed. Both ways of writing the command must give the same
    // log.
    EXPECT_EQ(takelog(), "d1:openCard d1:finish returned");
    EXPECT_FALSE(t_dialog->isopen());
    EXPECT_EQ(KyRedrawGetLockCount(), 0);
  }
  // A mode command leaves the default stack where it was.
  EXPECT_EQ(Kydefaultstack, m_main);
}

TEST_F(GoTest, ModeCommandsOpenTheStackInTheirMode) {
  openmain();
  struct Case {
    const char *command;
    uint32_t mode;
  };
  const Case t_cases[] = {
      {"palette stack \"Other\"", kKyStackModePalette},
      {"modeless \"Other\"", kKyStackModeModeless},
      {"toplevel stack \"Other\"", kKyStackModeToplevel},
      {"drawer stack \"Other\" at \"left,bottom\" in stack \"Main\"", kKyStackModeDrawer},
  };
  // Other is not closed between the rows, so from the second row on the command changes the mode
  // of a stack that is already open.
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.command);
    ASSERT_EQ(run(m_main, t_case.command), kKyExecStatusNormal);
    EXPECT_TRUE(m_other->isopen());
    EXPECT_EQ(m_other->getmode(), t_case.mode);
    EXPECT_EQ(Kydefaultstack, t_case.mode == kKyStackModeToplevel ? m_other : m_main);
    // The toplevel row makes Other the default stack. Main is put back so that the drawer row
    // again starts from Main.
    Kydefaultstack = m_main;
  }
  // The position is split at its comma: "left" gives the edge 6 and "bottom" the alignment 10.
  // With an aligned clause of "top", the edge stays 6 and the alignment becomes 6 as well, though
  // the two are separate settings.
  EXPECT_EQ(m_other->getdraweredge(), 6);
  EXPECT_EQ(m_other->getdraweralignment(), 10);
  // An aligned clause replaces what follows the comma.
  ASSERT_EQ(run(m_main, "drawer stack \"Other\" at \"left,bottom\" in stack \"Main\" aligned to \"top\""),
            kKyExecStatusNormal);
  EXPECT_EQ(m_other->getdraweredge(), 6);
  EXPECT_EQ(m_other->getdraweralignment(), 6);
  // A plain name is looked up by the command itself, which reports a miss in the result and goes
  // on.
  ASSERT_EQ(run(m_main, "palette \"nonesuch\""), kKyExecStatusNormal);
  EXPECT_EQ(result(), "can't find stack");
  // A stack reference that names nothing does not evaluate.
  EXPECT_EQ(run(m_main, "palette stack \"nonesuch\""), kKyExecStatusError);
}

// ---------------------------------------------------------------------------
// A stack given as data

TEST_F(GoTest, TextIsAStackOnlyWhenItBeginsWithAStackFileHeader) {
  openmain();
  // mkdtemp writes the final name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char t_folder[] = "/tmp/qor-go-XXXXXX";
  ASSERT_NE(mkdtemp(t_folder), nullptr);
  std::string t_path = std::string(t_folder) + "/built.ky";
  KyStack *t_saved = newstack("Built", {"b1"}, KyRectangle{60, 60, 120, 90});
  ASSERT_EQ(Kydispatcher->savestack(t_saved, t_path.c_str()), kKyDispatcherFileDone);
  // Removing a stack from the dispatcher does not free it, so the delete follows. With Built gone
  // from memory, finding it by name later proves that it came from the data or the file.
  Kydispatcher->removestack(t_saved);
  delete t_saved;
  std::string t_bytes = ReadFileBytes(t_path);
  ASSERT_EQ(t_bytes.substr(0, 4), "KALO");
  m_harness.setglobal("gData", t_bytes);

  // The header further in names nothing.
  ASSERT_EQ(run(m_main, "global gData\ngo \"x\" & gData"), kKyExecStatusNormal);
  EXPECT_NE(result(), "");
  EXPECT_EQ(Kydispatcher->getstacks()->findstackbyname(KyStringSliceFromCString("Built")), nullptr);

  ASSERT_EQ(run(m_main, "global gData\ngo gData"), kKyExecStatusNormal);
  EXPECT_EQ(result(), "");
  KyStack *t_built = m_main->findstackbyname(KyStringSliceFromCString("Built"));
  ASSERT_NE(t_built, nullptr);
  EXPECT_TRUE(t_built->isopen());
  EXPECT_EQ(takelog(), "b1:preOpenCard b1:openCard ");

  // A stack file given by its path.
  ASSERT_EQ(Kydispatcher->savestack(t_built, t_path.c_str()), kKyDispatcherFileDone);
  // The stack is closed before it is removed and deleted, because it has a window by now. The log
  // is then emptied of its close messages, so the last check sees only those of the reopened
  // stack.
  t_built->close();
  takelog();
  Kydispatcher->removestack(t_built);
  delete t_built;
  ASSERT_EQ(run(m_main, "go to stack \"" + t_path + "\""), kKyExecStatusNormal);
  t_built = m_main->findstackbyname(KyStringSliceFromCString("Built"));
  ASSERT_NE(t_built, nullptr);
  EXPECT_TRUE(t_built->isopen());
  EXPECT_EQ(takelog(), "b1:preOpenCard b1:openCard ");

  // The text form needs its first line as well as the "# Pellisar" line. For the binary form,
  // "KALO2700" alone is not accepted, and the tag must be in capitals.
  EXPECT_TRUE(KyGoIsStackData(KyStringSliceFromCString("#!/bin/sh\n# Pellisar 2.4 stack\n")));
  EXPECT_FALSE(KyGoIsStackData(KyStringSliceFromCString("KALO2700")));
  EXPECT_FALSE(KyGoIsStackData(KyStringSliceFromCString("kalo27000000")));
  EXPECT_FALSE(KyGoIsStackData(KyStringSliceFromCString("text\n# Pellisar 2.4 stack\n")));
  // rmdir removes only an empty directory, so the file has to go first.
  unlink(t_path.c_str());
  rmdir(t_folder);
}

// ---------------------------------------------------------------------------
// Parsing

TEST(GoParse, BadReferencesAreParseErrors) {
  // There is no engine fixture here, so the test registers the commands itself. The lines are
  // loaded but not run, so the stacks and windows they name need not exist.
  KyBuiltinsRegister();
  KyScriptHarness t_harness;
  struct Case {
    const char *line;
    const char *error;  // the code, or empty: parses
  };
  // The limit of "as" with a number lies between two rows: 15 parses and 16 is error 161.
  const Case t_cases[] = {
      {"go", "160"},
      {"go to", "160"},
      {"go stack \"a\" card 1", "152"},
      {"go button 1", "150"},
      {"go card 1 as 16", "161"},
      {"go card 1 as 15", ""},
      {"go as modal", "156"},
      {"go cards", "159"},
      {"go next", ""},
      {"go back 3", ""},
      {"go to card 2 of stack \"x\" as palette", ""},
      {"go stack \"x\" in a new window", ""},
      {"go stack \"x\" in window \"y\"", ""},
      {"go stack \"x\" in the window of this stack", ""},
      {"go to stack \"x\" without dialog", ""},
      {"go invisible marked card 2", ""},
      {"modal stack \"x\"", ""},
      {"drawer \"x\" at \"left\" in stack \"y\" aligned to \"top\"", ""},
      {"popup stack \"x\" at \"10,20\"", ""},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.line);
    // An empty code means that the line must load, so one comparison covers the good and the bad
    // rows.
    bool t_loaded = t_harness.load(std::string("on t\n") + t_case.line + "\nend t\n");
    EXPECT_EQ(t_loaded, t_case.error[0] == '\0') << t_harness.parseerrors();
    // The comma is compared along with the code, so that "160" matches only the whole number at
    // the start of the first entry.
    if (!t_loaded) {
      EXPECT_EQ(t_harness.parseerrors().substr(0, strlen(t_case.error) + 1), std::string(t_case.error) + ",");
    }
  }
}

}  // namespace
