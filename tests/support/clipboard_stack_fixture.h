// KyClipboardStackTest: the engine without a user interface over a
// KyClipboardScreen, with the transfer boards, the dispatcher and the stack
// lists made, for script tests of editing and the clipboard. A fixture
// makes its stack with newstack from its own SetUp, after this one's:
//
//   void SetUp() override {
//     KyClipboardStackTest::SetUp();
//     if (HasFatalFailure()) return;
//     m_stack = newstack("Main", m_cards);
//   }
#ifndef KY_TESTS_SUPPORT_CLIPBOARD_STACK_FIXTURE_H
#define KY_TESTS_SUPPORT_CLIPBOARD_STACK_FIXTURE_H

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "builtins/builtins.h"
#include "core/screen.h"
#include "graphics/gfx.h"
#include "objects/card.h"
#include "objects/dispatcher.h"
#include "objects/stack.h"
#include "objects/stack_list.h"
#include "script/transfer.h"
#include "support/clipboard_screen.h"
#include "support/script_harness.h"
#include "text/fonts.h"

class KyClipboardStackTest : public testing::Test {
 protected:
  static void TearDownTestSuite() {
    KyFontFinalize();
    KyGfxFinalize();
  }

  void SetUp() override {
    KyBuiltinsRegister();
    m_saved_screen = Kyscreen;
    Kyscreen = &m_screen;
    ASSERT_TRUE(KyTransferBoardsCreate());
    Kydispatcher = new KyDispatcher();
    KyStackListsInitialize();
  }

  void TearDown() override {
    delete Kydispatcher;
    Kydispatcher = nullptr;
    KyStackListsFinalize();
    Kydefaultstack = nullptr;
    KyTransferBoardsDestroy();
    Kyscreen = m_saved_screen;
  }

  // The default stack, named, with a new card for each slot of p_cards;
  // the first is its current card.
  template <size_t N>
  KyStack *newstack(const char *p_name, KyCard *(&p_cards)[N]) {
    return newstack(p_name, p_cards, N);
  }
  KyStack *newstack(const char *p_name, KyCard **p_cards, size_t p_count) {
    KyStack *t_stack = new KyStack();
    t_stack->setname(p_name);
    t_stack->setparent(Kydispatcher);
    Kydispatcher->appendstack(t_stack);
    Kydefaultstack = t_stack;
    for (size_t i = 0; i < p_count; i++) {
      p_cards[i] = new KyCard();
      p_cards[i]->setidfield(t_stack->newid());
      t_stack->appendcard(p_cards[i]);
    }
    t_stack->setcurrentcardonly(p_cards[0]);
    return t_stack;
  }

  // Runs the statements as a handler with the global g.
  KyScriptOutcome run(const std::string &p_statements) {
    EXPECT_TRUE(m_harness.load("on runit\nglobal g\n" + p_statements + "\nend runit\n")) << m_harness.parseerrors();
    return m_harness.call("runit");
  }

  KyScriptHarness m_harness;
  KyClipboardScreen m_screen;
  KyScreen *m_saved_screen = nullptr;
};

#endif
