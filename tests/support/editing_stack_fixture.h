// KyEditingStackTest: KyClipboardStackTest with the object templates made,
// no user interface, and an open stack "Edits" of two 400 x 300 cards
// (m_stack, m_cards), for script tests of creating, copying and pasting
// objects.
#ifndef KY_TESTS_SUPPORT_EDITING_STACK_FIXTURE_H
#define KY_TESTS_SUPPORT_EDITING_STACK_FIXTURE_H

#include "builtins/object_edit.h"
#include "core/engine_start.h"
#include "core/geometry.h"
#include "objects/group.h"
#include "objects/selection.h"
#include "objects/templates.h"
#include "support/clipboard_stack_fixture.h"

class KyEditingStackTest : public KyClipboardStackTest {
 protected:
  void SetUp() override {
    m_saved_noui = Kynoui;
    Kynoui = true;
    KySelectionListsReset();
    KyClipboardStackTest::SetUp();
    if (HasFatalFailure()) return;
    Kytemplatestack = new KyStack();
    Kytemplatecard = new KyCard();
    Kytemplategroup = new KyGroup();
    KyObjectEditMakeTemplates();
    m_stack = newstack("Edits", m_cards);
    m_stack->setrect(KyRectangleSet(0, 0, 400, 300));
    for (KyCard *t_card : m_cards) t_card->setrect(KyRectangleSet(0, 0, 400, 300));
    m_stack->setmode(kKyStackModeToplevel);
    m_stack->KyObject::open();
  }

  void TearDown() override {
    KySelectionListsReset();
    KyObjectEditDestroyTemplates();
    delete Kytemplatestack;
    delete Kytemplatecard;
    delete Kytemplategroup;
    Kytemplatestack = nullptr;
    Kytemplatecard = nullptr;
    Kytemplategroup = nullptr;
    KyClipboardStackTest::TearDown();
    Kynoui = m_saved_noui;
  }

  bool m_saved_noui = false;
  KyStack *m_stack = nullptr;
  KyCard *m_cards[2] = {};
};

#endif
