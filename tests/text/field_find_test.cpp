// The find command in an open stack: going to the card that holds the text
// keeps the found text of a field its background group shows on both
// cards, although the field opens again for the new card.
#include <gtest/gtest.h>

#include <string>

#include "core/engine_start.h"
#include "core/eval_context.h"
#include "core/screen.h"
#include "objects/card.h"
#include "objects/card_list.h"
#include "objects/dispatcher.h"
#include "objects/group.h"
#include "objects/interface_state.h"
#include "objects/stack.h"
#include "objects/stack_open.h"
#include "support/script_harness.h"
#include "text/field.h"
#include "text_fixture.h"

namespace {

// Both cards show the same group, but the field's text is set for the second card only, so find
// has to change cards to reach it. The field must still hold the found range once that change is
// done.
TEST(FieldFindTest, TheFoundTextOfABackgroundFieldSurvivesGoingToItsCard) {
  KyScriptHarness t_harness;
  KyScreen t_screen;
  // The globals are set up before any stack exists, and the stack is attached to the dispatcher
  // before cards are added.
  Kyscreen = &t_screen;
  Kynoui = true;
  Kydispatcher = new KyDispatcher();
  ASSERT_TRUE(KyCardListsInitialize());
  KyStack *t_stack = new KyStack();
  t_stack->setname("Main");
  t_stack->setparent(Kydispatcher);
  Kydispatcher->appendstack(t_stack);
  Kydefaultstack = t_stack;
  KyCard *t_cards[2];
  for (KyCard *&t_card : t_cards) {
    t_card = new KyCard();
    // Ids come from the stack, so cards, group and field draw on one sequence.
    t_card->setidfield(t_stack->newid());
    t_stack->appendcard(t_card);
  }
  KyGroup *t_group = new KyGroup();
  t_group->setidfield(t_stack->newid());
  // The group is marked shared before it is placed on each of the two cards below.
  t_group->setflag(true, kKyGroupFlagShared);
  t_group->setrect(KyRectangleSet(0, 0, 300, 200));
  t_stack->appendcontrol(t_group);
  for (KyCard *t_card : t_cards) ASSERT_NE(t_card->newcontrol(t_group), nullptr);
  KyField *t_field = new KyField();
  t_field->setidfield(t_stack->newid());
  t_field->setrect(KyRectangleSet(10, 10, 200, 100));
  t_group->appendcontrol(t_field);
  t_field->setparent(t_group);
  KyEvalContext t_text;
  t_text.copychars("far away", 8);
  // The card id selects whose text is set; the first card gets none.
  ASSERT_EQ(t_field->setprop(t_cards[1]->getid(), kKyPropertyText, t_text, false), kKyExecStatusNormal);
  ASSERT_TRUE(KyStackOpenWithoutWindow(t_stack, kKyStackModeCurrent));
  ASSERT_TRUE(t_field->isopen());

  ASSERT_TRUE(t_harness.load("on t\nfind \"away\"\nput the foundChunk into g\nend t\n"));
  KyScriptOutcome t_out = t_harness.call("t");
  EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(t_stack->getcurrentcard(), t_cards[1]);
  EXPECT_EQ(Kyfoundfield, t_field);
  // In "far away" the match begins after four characters, "far" and the space, and is four long.
  EXPECT_EQ(t_field->getfoundindex(), 4u);
  EXPECT_EQ(t_field->getfoundlength(), 4u);

  // The globals outlive the test, so each is put back. Kyscreen points to a local object and has
  // to be cleared before that goes out of scope.
  delete Kydispatcher;
  Kydispatcher = nullptr;
  KyCardListsFinalize();
  Kyobjectstodelete.clear();
  Kydefaultstack = nullptr;
  Kyscreen = nullptr;
  Kynoui = false;
  TextSuiteFinalize();
}

}  // namespace
