// Recent and pushed cards: the 33/32 trimming, the order of names, going
// back and forth, and what deleting a card or a stack removes.
#include "objects/card_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/eval_context.h"
#include "core/event_loop.h"
#include "objects/card.h"
#include "objects/dispatcher.h"
#include "objects/stack.h"
#include "support/deleted_objects.h"
#include "core/scoped_restore.h"
#include "support/script_harness.h"
#include "support/test_text.h"

namespace {

class CardListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Kydispatcher = new KyDispatcher();
    m_stack = stack("Main");
    m_other = stack("Other");
    for (int i = 0; i < 40; i++) m_cards.push_back(card(m_stack, "c" + std::to_string(i)));
    m_elsewhere = card(m_other, "elsewhere");
  }
  void TearDown() override {
    m_list.clear();
    Kylockrecent = false;
    while (m_stack->isopen()) m_stack->KyObject::close();
    delete Kydispatcher;
    Kydispatcher = nullptr;
    DestroyDeletedObjects();
  }
  KyStack *stack(const char *p_name) {
    KyStack *t_stack = KyStackNew();
    t_stack->setname(p_name);
    t_stack->setparent(Kydispatcher);
    Kydispatcher->appendstack(t_stack);
    return t_stack;
  }
  KyCard *card(KyStack *p_stack, const std::string &p_name) {
    KyCard *t_card = new KyCard();
    t_card->setidfield(p_stack->newid());
    t_card->setname(p_name.c_str());
    p_stack->appendcard(t_card);
    return t_card;
  }
  std::string names(KyStack *p_filter = nullptr) {
    KyEvalContext t_value;
    EXPECT_TRUE(m_list.getnames(kKyPropertyShortName, p_filter, t_value));
    std::string t_text = Text(t_value.gettextorempty());
    for (char &c : t_text)
      if (c == '\n') c = ' ';
    return t_text;
  }

  KyScriptHarness m_harness;
  KyScopedRestore<KyStack *> m_default_stack{Kydefaultstack};
  KyCardList m_list;
  KyStack *m_stack = nullptr;
  KyStack *m_other = nullptr;
  std::vector<KyCard *> m_cards;
  KyCard *m_elsewhere = nullptr;
};

TEST_F(CardListTest, ThirtyThreeAreHeldAndReadingTrimsToThirtyTwo) {
  struct Case {
    int visits;
    uint16_t held;
  };
  // 34 visits trim to 32, the 35th makes 33 again.
  const Case kCases[] = {{1, 1}, {32, 32}, {33, 33}, {34, 32}, {35, 33}, {36, 32}};
  for (const Case &t_case : kCases) {
    m_list.clear();
    for (int i = 0; i < t_case.visits; i++) ASSERT_TRUE(m_list.addcard(m_cards[i]));
    EXPECT_EQ(m_list.getcount(), t_case.held) << t_case.visits;
    EXPECT_EQ(m_list.getcurrent(), m_cards[t_case.visits - 1]) << t_case.visits;
  }
  // 33 held: the names read are the newest 32, newest first.
  ASSERT_EQ(m_list.getcount(), 32u);
  ASSERT_TRUE(m_list.addcard(m_cards[36]));
  ASSERT_EQ(m_list.getcount(), 33u);
  std::string t_expected;
  for (int i = 36; i >= 5; i--) t_expected += (t_expected.empty() ? "c" : " c") + std::to_string(i);
  EXPECT_EQ(names(), t_expected);
  EXPECT_EQ(m_list.getcount(), 32u);
}

TEST_F(CardListTest, RepeatsAndLockRecentAddNothing) {
  m_list.addcard(m_cards[0]);
  m_list.addcard(m_cards[0]);
  m_list.addcard(m_cards[1]);
  EXPECT_EQ(m_list.getcount(), 2u);
  Kylockrecent = true;
  m_list.addcard(m_cards[2]);
  EXPECT_EQ(m_list.getcount(), 2u);
  Kylockrecent = false;
  EXPECT_EQ(names(), "c1 c0");
  EXPECT_EQ(m_list.getanchor(), m_cards[0]);
}

TEST_F(CardListTest, StepsGoToOlderAndNewerCardsAndShowThem) {
  std::vector<KyObject *> t_shown;
  auto t_show = [&]() { t_shown.push_back(m_stack->getcurrentcard()); };
  // Open as a stack without a window is (this test has no screen).
  m_stack->KyObject::open();
  for (int i = 0; i < 4; i++) m_list.addcard(m_cards[i]);
  // Next runs from the newest to the oldest and wraps; a positive step
  // goes the other way.
  EXPECT_EQ(m_list.getrel(0), m_cards[3]);
  EXPECT_EQ(m_list.getrel(-1), m_cards[2]);
  EXPECT_EQ(m_list.getrel(1), m_cards[0]);
  EXPECT_TRUE(m_list.gorel(2));
  EXPECT_EQ(m_list.getcurrent(), m_cards[1]);
  t_show();
  EXPECT_TRUE(m_list.gorel(-1));
  EXPECT_EQ(m_list.getcurrent(), m_cards[0]);
  t_show();
  EXPECT_TRUE(m_list.goend(false));
  EXPECT_EQ(m_list.getcurrent(), m_cards[3]);
  t_show();
  EXPECT_TRUE(m_list.goend(true));
  EXPECT_EQ(m_list.getcurrent(), m_cards[0]);
  t_show();
  // Showing a card makes its stack the default stack.
  EXPECT_EQ(Kydefaultstack, m_stack);
  EXPECT_EQ(t_shown, (std::vector<KyObject *>{m_cards[1], m_cards[0], m_cards[3], m_cards[0]}));
  KyCardList t_empty;
  EXPECT_FALSE(t_empty.gorel(1));
  EXPECT_EQ(t_empty.getrel(0), nullptr);
}

TEST_F(CardListTest, DeletingACardOrAStackRemovesAllItsEntries) {
  m_list.addcard(m_cards[0]);
  m_list.addcard(m_cards[1]);
  m_list.addcard(m_elsewhere);
  m_list.addcard(m_cards[0]);
  m_list.addcard(m_elsewhere);
  m_list.removecard(m_cards[0]);
  EXPECT_EQ(names(), "elsewhere elsewhere c1");
  // The first card added is gone: the entry after it (the newest) is the
  // anchor.
  EXPECT_EQ(m_list.getanchor(), m_elsewhere);
  EXPECT_EQ(names(m_stack), "c1");
  m_list.removestack(m_other);
  EXPECT_EQ(names(), "c1");
  m_list.removestack(m_stack);
  EXPECT_EQ(m_list.getcount(), 0u);
  EXPECT_EQ(m_list.getcurrent(), nullptr);
}

TEST_F(CardListTest, PopGivesBackWhatWasPushedNewestFirst) {
  EXPECT_TRUE(m_list.push(nullptr));
  EXPECT_EQ(m_list.getcount(), 0u);
  m_list.push(m_cards[0]);
  m_list.push(m_cards[1]);
  EXPECT_EQ(m_list.pop(), m_cards[1]);
  EXPECT_EQ(m_list.pop(), m_cards[0]);
  // Nothing pushed: the current card of the first main stack.
  EXPECT_EQ(m_list.pop(), m_stack->getcurrentcard());
}

}  // namespace
