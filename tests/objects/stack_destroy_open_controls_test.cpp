// A stack deleted while one of its cards is still open (a closeCard or
// closeStack handler went on to another card, a card opened on its own):
// its buttons close as they are deleted, and their closing still finds the
// stack's mnemonic table alive. Run under the sanitizer build, a freed
// table read here is a failure.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "controls/button.h"
#include "core/eval_context.h"
#include "objects/card.h"
#include "objects/stack.h"
#include "objects/stack_list.h"
#include "script/global_settings.h"
#include "support/script_harness.h"

namespace {

KyButton *AddButton(KyStack *p_stack, KyCard *p_card, const char *p_label) {
  KyButton *t_button = new KyButton();
  t_button->setidfield(p_stack->newid());
  t_button->setrect(KyRectangle{10, 10, 80, 20});
  t_button->setparent(p_stack);
  p_stack->appendcontrol(t_button);
  p_card->newcontrol(t_button);
  KyEvalContext t_value;
  t_value.copychars(p_label, static_cast<uint32_t>(strlen(p_label)));
  EXPECT_EQ(t_button->setprop(0, kKyPropertyLabel, t_value, false), kKyExecStatusNormal);
  KyEvalContext t_index;
  t_index.copychars("1", 1);
  EXPECT_EQ(t_button->setprop(0, kKyPropertyMnemonic, t_index, false), kKyExecStatusNormal);
  return t_button;
}

TEST(StackDestroyOpenControlsTest, ButtonsStillOpenWhenTheirStackGoesCloseAgainstItsLiveTables) {
  KyScriptHarness t_harness;
  KyStackList t_stacks;
  KyStackList *t_saved_stacks = Kystacks;
  Kystacks = &t_stacks;
  for (bool t_stack_listed : {false, true}) {
    KyStack *t_stack = new KyStack();
    t_stack->setname("Doomed");
    KyCard *t_card = new KyCard();
    t_card->setidfield(t_stack->newid());
    t_stack->appendcard(t_card);
    t_stack->setcurrentcardonly(t_card);
    if (t_stack_listed) t_stacks.add(t_stack);
    t_card->setrect(KyRectangle{0, 0, 200, 100});
    t_card->open();
    KyButton *t_first = AddButton(t_stack, t_card, "Alpha");
    AddButton(t_stack, t_card, "Beta");
    AddButton(t_stack, t_card, "Gamma");
    ASSERT_TRUE(t_first->isopen());
    ASSERT_EQ(t_stack->findmnemonic('b') != nullptr, true);
    delete t_stack;
    EXPECT_EQ(t_stacks.findmnemonic('a'), nullptr) << "no row outlives its button";
  }
  Kystacks = t_saved_stacks;
}

}  // namespace
