// KyTwoCardStackTest: a stack of two cards as the default stack, the first
// card current, writing records of the current stack-file version, for
// tests of controls and their records without a screen. The test deletes
// the stack, and every control placed on it, in TearDown.
#ifndef KY_TESTS_SUPPORT_TWO_CARD_STACK_H
#define KY_TESTS_SUPPORT_TWO_CARD_STACK_H

#include <gtest/gtest.h>

#include "core/error_list.h"
#include "core/typed_io.h"
#include "objects/card.h"
#include "objects/object.h"
#include "objects/stack.h"
#include "script/global_settings.h"

class KyTwoCardStackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Kyswapbytes = true;
    Kystackfileversion = 5500;
    m_stack = new KyStack();
    m_stack->setname(stackname());
    Kydefaultstack = m_stack;
    for (KyCard *&t_card : m_cards) {
      t_card = new KyCard();
      t_card->setidfield(m_stack->newid());
      m_stack->appendcard(t_card);
    }
    m_stack->setcurrentcardonly(m_cards[0]);
    if (Kyexecerrors != nullptr) Kyexecerrors->clear();
  }
  void TearDown() override {
    delete m_stack;
    Kydefaultstack = nullptr;
  }
  virtual const char *stackname() const { return "Stack"; }

  KyStack *m_stack = nullptr;
  KyCard *m_cards[2] = {};
};

#endif
