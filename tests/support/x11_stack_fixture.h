// KyX11StackTest: KyX11EngineTest with one stack of one card ready to open
// (m_stack, the default stack), the card template, controls placed on
// cards, XTest pointer moves and presses, and pumps that go on until every
// queued event was handled.
#ifndef KY_TESTS_SUPPORT_X11_STACK_FIXTURE_H
#define KY_TESTS_SUPPORT_X11_STACK_FIXTURE_H

#include "objects/card.h"
#include "objects/stack.h"
#include "support/x11_engine_fixture.h"

class KyX11StackTest : public KyX11EngineTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Puts the control on the stack's current card.
  template <typename T>
  T *place(KyStack *p_stack, T *p_control, const char *p_name, const KyRectangle &p_rect) {
    p_control->setname(p_name);
    p_control->setidfield(p_stack->newid());
    p_control->setrect(p_rect);
    p_stack->appendcontrol(p_control);
    static_cast<KyCard *>(p_stack->getcurrentcard())->newcontrol(p_control);
    return p_control;
  }

  // Waits, then goes on until every event the server sent so far was
  // handled, those the engine held back while a script ran too (a wait may
  // handle one event a pass and end early on a loaded machine); then the
  // update pass.
  void pump(double p_seconds);
  // The pointer to a point of the screen, or its button down or up, and
  // the events handled.
  void moveto(int p_x, int p_y);
  void press(bool p_down);
  // The pointer to a point of m_stack's card.
  void movetocard(int p_x, int p_y);
  // The stack's window, 0 while it has none.
  Window windowof(KyStack *p_stack);
  bool mapped(Window p_window);
  // Pumps up to two seconds until the stack's window shows (or goes).
  bool waitformapped(KyStack *p_stack, bool p_mapped);

  KyStack *m_stack = nullptr;
  KyCard *m_card = nullptr;
};

#endif
