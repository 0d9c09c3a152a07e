// The stack's card operations run from script text on an open stack
// without a user interface: the order of the close and open messages of a
// card change, handlers that refuse it, adding, deleting, moving, showing,
// finding, marking and sorting cards, and background editing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "builtins/control.h"
#include "builtins/functions.h"
#include "builtins/put.h"
#include "builtins/sort.h"
#include "builtins/text_functions.h"
#include "core/engine_start.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/event_loop.h"
#include "core/names.h"
#include "core/redraw.h"
#include "core/screen.h"
#include "core/variable.h"
#include "objects/card.h"
#include "objects/card_list.h"
#include "objects/dispatcher.h"
#include "objects/group.h"
#include "objects/message_path.h"
#include "objects/stack.h"
#include "objects/stack_open.h"
#include "script/chunk.h"
#include "script/cursor.h"
#include "script/expression.h"
#include "support/script_harness.h"
#include "support/test_text.h"

namespace {

// Builds a handler that logs "who:message " and then runs p_tail. The entry is written before the
// tail, so a handler that ends in a throw still shows up in the log.
std::string Logger(const std::string &p_who, const std::string &p_message, const std::string &p_tail = "") {
  return "on " + p_message + "\nglobal gLog\nput \"" + p_who + ":" + p_message + " \" after gLog\n" + p_tail +
         "\nend " + p_message + "\n";
}

// The card messages of a change, logged by each card under its name.
std::string CardLogger(const std::string &p_who) {
  std::string t_script;
  // The list goes beyond the messages a plain card change sends. An unexpected newCard, deleteCard
  // or mouseEnter would appear in the log and fail the comparison. Each handler passes its message
  // on after logging it.
  for (const char *t_message : {"closeCard", "closeBackground", "preOpenCard", "preOpenBackground", "openCard",
                                "openBackground", "newCard", "deleteCard", "mouseEnter"})
    t_script += Logger(p_who, t_message, "pass " + std::string(t_message));
  return t_script;
}

std::string GroupLogger(const std::string &p_who) {
  // These handlers do not pass the message, so it ends at the group that logged it.
  std::string t_script;
  for (const char *t_message : {"closeControl", "preOpenControl", "openControl"})
    t_script += Logger(p_who, t_message);
  return t_script;
}

// Drives a stack that is open without a window. Cards and groups carry logging scripts, and the
// tests compare the whole text in gLog, so a message that is missing, added or out of order fails
// them.
class StackCardsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The statements and functions are registered before any script is parsed, as the scripts
    // below use them.
    KyControlRegisterStatements();
    KyPutRegisterStatements();
    KyFunctionsRegister();
    KyTextFunctionsRegister();
    KySortRegisterStatement();
    m_screen = new KyScreen;
    Kyscreen = m_screen;
    Kynoui = true;
    Kydispatcher = new KyDispatcher();
    // A failed ASSERT in SetUp keeps the test body from running, but TearDown is still called.
    ASSERT_TRUE(KyCardListsInitialize());
    m_stack = new KyStack();
    m_stack->setname("Main");
    m_stack->setparent(Kydispatcher);
    Kydispatcher->appendstack(m_stack);
    Kydefaultstack = m_stack;
    m_harness.setglobal("gLog", "");
  }

  void TearDown() override {
    // Cards that were deleted during a test have left the stack, so they are freed here by hand.
    for (KyCard *t_card : m_extra) delete t_card;
    delete Kydispatcher;
    Kydispatcher = nullptr;
    KyCardListsFinalize();
    Kyobjectstodelete.clear();
    Kydefaultstack = Kyhomestack = nullptr;
    // The global is cleared before the screen is deleted, so it does not point to a dead object in
    // between.
    Kyscreen = nullptr;
    delete m_screen;
    Kynoui = false;
    Kyerrorobject = nullptr;
    Kytarget = nullptr;
  }

  // Appends a named card with an id from the stack. Its script logs under that same name, which is
  // how the expected logs tell the cards apart.
  KyCard *addcard(const char *p_name) {
    KyCard *t_card = new KyCard();
    t_card->setname(p_name);
    t_card->setidfield(m_stack->newid());
    t_card->setscript(CardLogger(p_name).c_str());
    m_stack->appendcard(t_card);
    return t_card;
  }
  // Makes a group once for the stack and then places it on each given card. The flag says that a
  // group is not a background, so p_background is inverted. A group on more than one card is
  // marked as shared.
  KyGroup *group(const char *p_name, bool p_background, std::vector<KyCard *> p_cards) {
    KyGroup *t_group = new KyGroup();
    t_group->setname(p_name);
    t_group->setidfield(m_stack->newid());
    t_group->setflag(!p_background, kKyGroupFlagNotBackground);
    t_group->setflag(p_cards.size() > 1, kKyGroupFlagShared);
    t_group->setrect(KyRectangle{0, 0, 10, 10});
    t_group->setscript(GroupLogger(p_name).c_str());
    m_stack->appendcontrol(t_group);
    for (KyCard *t_card : p_cards) t_card->newcontrol(t_group);
    // Control messages go only to groups whose parsed script handles them.
    t_group->parsescript(false, true);
    return t_group;
  }
  void open() {
    ASSERT_TRUE(KyStackOpenWithoutWindow(m_stack, kKyStackModeCurrent));
    // Opening sends messages of its own; they are dropped here so that a test's log starts empty.
    m_harness.setglobal("gLog", "");
  }

  // Wraps the body in a handler named t and calls it. A body that does not parse is reported as a
  // test failure along with its parse errors, and an empty outcome is returned in place of a call.
  KyScriptOutcome run(const std::string &p_body) {
    if (!m_harness.load("global gLog, g\non t\n" + p_body + "\nend t\n")) {
      ADD_FAILURE() << "does not parse: " << p_body << "\n" << m_harness.parseerrors();
      return KyScriptOutcome{};
    }
    return m_harness.call("t");
  }
  // Evaluates an expression by way of the global g. A new script is loaded for every call.
  std::string get(const std::string &p_expression) {
    KyScriptOutcome t_out = run("put " + p_expression + " into g");
    EXPECT_EQ(t_out.status, kKyExecStatusNormal) << p_expression << " " << t_out.execerrors;
    return m_harness.global("g");
  }
  // Takes the text and leaves the global empty, unlike a plain read. A bare log() is therefore how
  // a test discards the messages so far.
  std::string log() { return m_harness.takeglobal("gLog"); }
  // A property that cannot be read becomes "<error>", which a comparison with real text will not
  // match.
  static std::string prop(KyObject *p_object, KyPropertyCode p_which) {
    KyEvalContext t_value;
    if (p_object->getprop(0, p_which, t_value, false) != kKyExecStatusNormal) return "<error>";
    return Text(t_value.getstring());
  }
  std::string current() { return KyNameGetCString(m_stack->getcurrentcard()->getname()); }
  std::string order() { return get("the cardNames of stack \"Main\""); }

  // Parsed once, owned by the test.
  KyExpression *expression(const std::string &p_text) {
    m_texts.push_back(p_text);
    KyScriptCursor t_cursor(nullptr, &m_harness.handlers(), m_texts.back().c_str());
    std::unique_ptr<KyExpression> t_root;
    EXPECT_EQ(t_cursor.parseexpression(false, false, t_root), kKyParseStatusNormal) << p_text;
    // The vector holds pointers, so adding more expressions does not move the ones already handed
    // out.
    m_expressions.push_back(std::move(t_root));
    return m_expressions.back().get();
  }

  KyScriptHarness m_harness;
  KyScreen *m_screen = nullptr;
  KyStack *m_stack = nullptr;
  std::vector<KyCard *> m_extra;
  std::vector<std::string> m_texts;
  std::vector<std::unique_ptr<KyExpression>> m_expressions;
};

// ---------------------------------------------------------------------------
// Going to a card

TEST_F(StackCardsTest, ACardChangeClosesTheOldCardAndOpensTheNewOneInOrder) {
  KyCard *a = addcard("A");
  KyCard *b = addcard("B");
  // Four kinds of group: a background on both cards, one on each card alone, and a plain group on
  // A. The expected log below depends on this mix.
  group("shared", true, {a, b});
  group("onlyA", true, {a});
  group("onlyB", true, {b});
  group("own", false, {a});
  open();

  EXPECT_EQ(run("set the currentCard of stack \"Main\" to \"B\"").status, kKyExecStatusNormal);
  // The plain group closes before its card and the background after it. All of the preOpen
  // messages come before the first open message. The shared group is silent because it is on both
  // cards and stays open through the change.
  EXPECT_EQ(log(),
            "own:closeControl A:closeCard onlyA:closeControl A:closeBackground "
            "B:preOpenBackground onlyB:preOpenControl B:preOpenCard "
            "B:openBackground onlyB:openControl B:openCard ");
  EXPECT_EQ(current(), "B");
  EXPECT_TRUE(b->isopen());
  EXPECT_FALSE(a->isopen());

  // The current card again: nothing is sent.
  EXPECT_TRUE(m_stack->setcard(b, true, false));
  // Asking for the card that is already current counts as success, though nothing happens.
  EXPECT_EQ(log(), "");
  // By number, and a card that is not there changes nothing.
  run("set the currentCard of stack \"Main\" to 1");
  EXPECT_EQ(current(), "A");
  log();
  run("set the currentCard of stack \"Main\" to \"nowhere\"");
  EXPECT_EQ(current(), "A");
  EXPECT_EQ(log(), "");

  // Under an outer screen lock the change still sends every message, and
  // the lock stays as it was.
  KyRedrawLockScreen();
  EXPECT_TRUE(m_stack->setcard(b, true, false));
  // A count of 1 is the test's own lock, so the change released as many locks as it took.
  EXPECT_EQ(KyRedrawGetLockCount(), 1u);
  KyRedrawUnlockScreen();
  EXPECT_EQ(log(),
            "own:closeControl A:closeCard onlyA:closeControl A:closeBackground "
            "B:preOpenBackground onlyB:preOpenControl B:preOpenCard "
            "B:openBackground onlyB:openControl B:openCard ");
  // The change must not leave messages locked, or later ones would be lost.
  EXPECT_FALSE(Kylockmessages);
}

TEST_F(StackCardsTest, AFailingCloseOrPreOpenHandlerStopsTheChange) {
  KyCard *a = addcard("A");
  KyCard *b = addcard("B");
  open();

  a->setscript((Logger("A", "closeCard", "throw \"stay\"")).c_str());
  // The old card stays current: a throw in closeCard stops the change before the new card hears
  // anything.
  EXPECT_FALSE(m_stack->setcard(b, true, false));
  EXPECT_EQ(current(), "A");
  EXPECT_EQ(log(), "A:closeCard ");

  // A preOpen failure leaves the new card current, without open messages.
  a->setscript(CardLogger("A").c_str());
  // The openCard logger is there to show that the message is not sent after preOpenCard has
  // failed.
  b->setscript((Logger("B", "preOpenCard", "throw \"half\"") + Logger("B", "openCard")).c_str());
  EXPECT_FALSE(m_stack->setcard(b, true, false));
  // The answer is false and yet the card has changed, so a caller cannot take false to mean that
  // nothing moved.
  EXPECT_EQ(current(), "B");
  EXPECT_EQ(log(), "A:closeCard B:preOpenCard ");

  // A close handler that goes elsewhere itself: its change stands.
  b->setscript(
      "on closeCard\nglobal gLog, gAway\nif gAway is not empty then exit closeCard\nput 1 into gAway\n"
      "put \"B:away \" after gLog\nset the currentCard of stack \"Main\" to \"C\"\nend closeCard\n");
  // Must be there before the change, because the handler of B goes to it by name. Going to C
  // closes B again and runs the same handler a second time; gAway makes that second run leave at
  // once, so "B:away" is logged once.
  addcard("C");
  // The answer is true although the card asked for was A. A gets no message at all, and C, where
  // the handler went, stays current.
  EXPECT_TRUE(m_stack->setcard(a, true, false));
  EXPECT_EQ(current(), "C");
  EXPECT_EQ(log(), "B:away C:preOpenCard C:openCard ");
}

TEST_F(StackCardsTest, VisitedCardsJoinTheRecentCardsUnlessAsked) {
  KyCard *a = addcard("A");
  KyCard *b = addcard("B");
  KyCard *c = addcard("C");
  open();
  // The second argument says whether to record the visit. B and C are visited with true, A and the
  // second visit to B with false, which leaves C and B in the list.
  m_stack->setcard(b, true, false);
  m_stack->setcard(a, false, false);
  m_stack->setcard(c, true, false);
  m_stack->setcard(b, false, false);
  // Newest first; the windowless open itself records none.
  EXPECT_EQ(prop(m_stack, kKyPropertyRecentNames), "C\nB");
  m_stack->setflag2(true, kKyStackFlag2NoRecentCards);
  m_stack->setcard(c, true, false);
  EXPECT_EQ(prop(m_stack, kKyPropertyRecentNames), "C\nB");

  // Going back through the list shows the card without recording it again.
  log();
  // One step back from the newest entry, C, is B.
  ASSERT_TRUE(Kyrecentcards->gorel(1));
  EXPECT_EQ(current(), "B");
  EXPECT_EQ(log(), "C:closeCard B:preOpenCard B:openCard ");
  EXPECT_EQ(Kydefaultstack, m_stack);
}

// ---------------------------------------------------------------------------
// Adding, deleting and moving

TEST_F(StackCardsTest, ANewCardGoesAfterTheCurrentOneAndIsGoneTo) {
  addcard("A");
  addcard("B");
  open();
  KyCard *t_new = new KyCard();
  t_new->setname("N");
  // The id is taken from the stack before the card is added to it.
  t_new->setidfield(m_stack->newid());
  t_new->setscript(CardLogger("N").c_str());
  ASSERT_TRUE(m_stack->newcard(t_new));
  EXPECT_EQ(order(), "A\nN\nB");
  EXPECT_EQ(current(), "N");
  // The newCard message comes last, when the card is already current and open.
  EXPECT_EQ(log(), "A:closeCard N:preOpenCard N:openCard N:newCard ");
}

TEST_F(StackCardsTest, DeletingTheCurrentCardGoesToTheNextAndTheLastLeavesAFreshCard) {
  addcard("A");
  KyCard *b = addcard("B");
  addcard("C");
  open();
  m_stack->setcard(b, true, false);
  log();
  ASSERT_TRUE(b->deleteobject());
  // The stack has let go of the card, so it is kept for TearDown to delete.
  m_extra.push_back(b);
  EXPECT_EQ(order(), "A\nC");
  // The next card in order, C, takes over, not the previous one.
  EXPECT_EQ(current(), "C");
  // The card said its closeCard before deleteCard; the change sends no
  // second one.
  EXPECT_EQ(log(), "B:closeCard B:deleteCard C:preOpenCard C:openCard ");
  // B had been recorded when it was visited. Deleting it removes its entry, and going to C adds
  // one.
  EXPECT_EQ(prop(m_stack, kKyPropertyRecentNames), "C");

  // Down to the only card: a fresh one takes its place.
  KyObject *a = m_stack->getcards();
  // A and C are the two cards left. The pointer to C is fetched before A is deleted, while the two
  // are still linked.
  KyCard *c = static_cast<KyCard *>(a->next());
  ASSERT_TRUE(static_cast<KyCard *>(a)->deleteobject());
  m_extra.push_back(static_cast<KyCard *>(a));
  ASSERT_TRUE(c->deleteobject());
  m_extra.push_back(c);
  ASSERT_NE(m_stack->getcards(), nullptr);
  // The fresh card is the only one in its ring, and it is current and open without a further call.
  EXPECT_TRUE(m_stack->getcards()->isalone());
  EXPECT_EQ(m_stack->getcurrentcard(), m_stack->getcards());
  EXPECT_TRUE(m_stack->getcurrentcard()->isopen());
  // The fresh card has no name, so it is listed by id. The entry for C went away with the card.
  EXPECT_EQ(prop(m_stack, kKyPropertyRecentNames), "card id " + std::to_string(m_stack->getcards()->getid()));
}

TEST_F(StackCardsTest, CardNumbersMoveCardsAndShowingRunsThroughThem) {
  for (const char *t_name : {"A", "B", "C", "D"}) addcard(t_name);
  open();
  run("set the number of card \"D\" of stack \"Main\" to 1");
  EXPECT_EQ(order(), "D\nA\nB\nC");
  // A number beyond the last card puts the card at the end: 99 among four cards makes D the
  // fourth.
  run("set the number of card \"D\" of stack \"Main\" to 99");
  EXPECT_EQ(order(), "A\nB\nC\nD");
  log();

  // Showing zero cards sends nothing and leaves the current card alone.
  m_stack->showcards(0);
  EXPECT_EQ(log(), "");
  // Each step is a full card change with its own close and open messages: from A to B, then from B
  // to C.
  m_stack->showcards(2);
  EXPECT_EQ(current(), "C");
  EXPECT_EQ(log(), "A:closeCard B:preOpenCard B:openCard B:closeCard C:preOpenCard C:openCard ");

  // With the marked filter only marked cards are shown; none marked ends
  // the run rather than going round for ever.
  run("set the mark of card \"A\" of stack \"Main\" to true");
  m_stack->setmarkedonly();
  // A is the one marked card, so the run cannot find three different ones. It still ends, on A,
  // having passed over the unmarked cards.
  m_stack->showcards(3);
  EXPECT_EQ(current(), "A");
  EXPECT_TRUE(m_stack->getmarkedonly());
  run("set the mark of card \"A\" of stack \"Main\" to false");
  log();
  m_stack->setmarkedonly();
  // No card is marked any more, so there is nowhere to go: the card stays and no message is sent.
  m_stack->showcards(1);
  EXPECT_EQ(current(), "A");
  EXPECT_EQ(log(), "");
  m_stack->clearmarkedonly();
}

// ---------------------------------------------------------------------------
// Sorting, finding and marking

TEST_F(StackCardsTest, SortingReordersTheCardsAndGoesToTheFirst) {
  // The names mix numbers and a word, so that numeric and text order come out differently.
  for (const char *t_name : {"10", "x", "9", "2"}) addcard(t_name);
  open();
  // The second card, x, is made current because the first sort puts it in front, which then needs
  // no card change.
  m_stack->setcard(static_cast<KyObject *>(m_stack->getcards()->next()), true, false);
  log();
  EXPECT_EQ(run("sort cards numeric by the short name of this card").status, kKyExecStatusNormal);
  // A key that is not a number is the lowest.
  EXPECT_EQ(order(), "x\n2\n9\n10");
  EXPECT_EQ(current(), "x");
  EXPECT_EQ(log(), "");  // x was current already
  // Compared as text, "10" is the lowest because its first character is below "2". Descending
  // order therefore ends with it and starts with x.
  EXPECT_EQ(run("sort cards descending text by the short name of this card").status, kKyExecStatusNormal);
  EXPECT_EQ(order(), "x\n9\n2\n10");
  // A failing key sorts first and reports nothing.
  EXPECT_EQ(run("sort cards by the short name of card 99").status, kKyExecStatusNormal);
  // There is no card 99, so the key fails for all four cards alike. With nothing to tell them
  // apart they keep the order they had.
  EXPECT_EQ(order(), "x\n9\n2\n10");
}

TEST_F(StackCardsTest, FindingWithoutFieldsAnswersNotFoundAndKeepsTheCard) {
  addcard("A");
  KyCard *b = addcard("B");
  open();
  m_stack->setcard(b, true, false);
  log();
  // Without a field to search, the outcome is reported in the result, and the search causes no
  // card change or messages.
  m_stack->findtext(kKyFindNormal, KyStringSliceFromCString("hello world"), nullptr);
  EXPECT_EQ(Text(Kyresult->getvalue().getstring()), "not found");
  EXPECT_EQ(current(), "B");
  EXPECT_EQ(log(), "");
  // Marking by a search that finds nothing leaves the mark of A at false.
  m_stack->markbyfinding(kKyFindNormal, KyStringSliceFromCString("hello"), nullptr, true);
  EXPECT_EQ(get("the mark of card \"A\" of stack \"Main\""), "false");
}

TEST_F(StackCardsTest, MarkingByAConditionEvaluatesItOnEachCard) {
  for (const char *t_name : {"A", "B", "C"}) addcard(t_name);
  open();
  KyEvalContext t_context;
  // The condition asks about "this card", so it has to be evaluated with each card in turn. A and
  // C match and are marked; B is not.
  m_stack->markwhere(t_context, expression("the short name of this card is not \"B\""), true);
  EXPECT_EQ(get("the mark of card \"A\" of stack \"Main\" & the mark of card \"B\" of stack \"Main\""),
            "truefalse");
  // Going through the cards for the condition does not change which one is current afterwards.
  EXPECT_EQ(current(), "A");
  // Errors in the condition count as false and are not reported.
  m_stack->markwhere(t_context, expression("the short name of card 99 is empty"), false);
  // A was marked by the first call and is still marked: a condition that fails matches no card, so
  // nothing is unmarked.
  EXPECT_EQ(get("the mark of card \"A\" of stack \"Main\""), "true");
  EXPECT_EQ(Text(Kyexecerrors->gettext()), "");
  // A null condition stands for every card. C, marked by the first call, loses its mark.
  m_stack->markwhere(t_context, nullptr, false);
  EXPECT_EQ(get("the mark of card \"C\" of stack \"Main\""), "false");
}

// ---------------------------------------------------------------------------
// Background editing

TEST_F(StackCardsTest, EditingABackgroundShowsItsControlsOnACardWithTheCurrentId) {
  KyCard *a = addcard("A");
  KyGroup *bg = group("bg", true, {a});
  // The two children are themselves groups, kept out of the backgrounds by their flag. They go
  // into bg and not onto the card, so that editing has something to bring out.
  for (const char *t_name : {"one", "two"}) {
    KyGroup *t_child = new KyGroup();
    t_child->setname(t_name);
    t_child->setidfield(m_stack->newid());
    t_child->setflag(true, kKyGroupFlagNotBackground);
    bg->appendcontrol(t_child);
  }
  open();
  // Noted before the edit starts, to compare with the id that the card shown during the edit
  // reports.
  const std::string t_id = std::to_string(a->getid());

  EXPECT_EQ(run("set the editBackground of stack \"Main\" to true").status, kKyExecStatusNormal);
  EXPECT_EQ(get("the editBackground of stack \"Main\""), "true");
  EXPECT_EQ(get("the cardIds of stack \"Main\""), t_id);
  // The card shown during the edit is a different object that carries the same id as A.
  EXPECT_NE(m_stack->getcurrentcard(), a);
  EXPECT_EQ(prop(m_stack->getcurrentcard(), kKyPropertyControlNames), "one\ntwo");
  EXPECT_EQ(get("the backgroundNames of stack \"Main\""), "bg");
  // The children have moved to the temporary card and are not copied there, so the group is empty
  // while it is being edited.
  EXPECT_EQ(bg->peekchildren(), nullptr);

  EXPECT_EQ(run("set the editBackground of stack \"Main\" to false").status, kKyExecStatusNormal);
  EXPECT_EQ(get("the editBackground of stack \"Main\""), "false");
  // The very same card object comes back, open, and the children return to the group in their old
  // order.
  EXPECT_EQ(m_stack->getcurrentcard(), a);
  EXPECT_TRUE(a->isopen());
  EXPECT_EQ(get("the childControlNames of group \"bg\" of stack \"Main\""), "one\ntwo");
  // Not a boolean: refused without a message, nothing changes.
  KyScriptOutcome t_out = run("set the editBackground of stack \"Main\" to 7");
  // 7 is not a boolean, so the statement fails, and the setting read back below is still false.
  EXPECT_EQ(t_out.status, kKyExecStatusError);
  // The refusal adds no line of its own (no error 0).
  EXPECT_EQ(("\n" + t_out.execerrors).find("\n0,"), std::string::npos) << t_out.execerrors;
  EXPECT_EQ(get("the editBackground of stack \"Main\""), "false");
}

// The new card must not land in the temporary card's ring, which stopping
// the edit lets go of: it joins the stack's cards after the card the
// background was edited from.
TEST_F(StackCardsTest, ANewCardWhileABackgroundIsEditedJoinsTheStacksCards) {
  KyCard *a = addcard("A");
  addcard("B");
  group("bg", true, {a});
  open();
  // If the edit did not start, the rest would test an ordinary new card, so the test stops here.
  ASSERT_EQ(run("set the editBackground of stack \"Main\" to true").status, kKyExecStatusNormal);
  KyCard *t_new = new KyCard();
  t_new->setname("N");
  t_new->setidfield(m_stack->newid());
  // Adding the card ends the background edit by itself; no script turns it off.
  ASSERT_TRUE(m_stack->newcard(t_new));
  EXPECT_EQ(get("the editBackground of stack \"Main\""), "false");
  // N comes after A, the card the edit was started from, and in front of B.
  EXPECT_EQ(order(), "A\nN\nB");
  EXPECT_EQ(current(), "N");
  EXPECT_TRUE(t_new->isopen());
}

}  // namespace
