#include "objects/stack_update.h"

#include "core/redraw.h"
#include "objects/card.h"
#include "objects/stack.h"
#include "objects/stack_list.h"

void KyStacksDirtyAll() {
  if (Kystacks == nullptr || Kystacks->getnodes() == nullptr) {
    KyRedrawScheduleUpdate();
    return;
  }
  KyStackListNode *t_first = Kystacks->getnodes();
  KyStackListNode *t_node = t_first->previousnode();
  for (;;) {
    t_node->stack->viewdirtyall();
    if (t_node == t_first) break;
    t_node = t_node->previousnode();
  }
}

bool KyStacksUpdateWindows() {
  if (Kystacks == nullptr || Kystacks->getnodes() == nullptr) return true;
  KyStackListNode *t_first = Kystacks->getnodes();
  KyStackListNode *t_node = t_first->previousnode();
  for (;;) {
    KyStack *t_stack = t_node->stack;
    if (t_stack->getstate(kKyStackStateRecreateWindow)) {
      // The request is taken before reopening, so a reopen that asks again
      // is seen as a new request.
      t_stack->setstate(false, kKyStackStateRecreateWindow);
      t_stack->syncwindowrect();
      t_stack->openrect(t_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0);
      // An open stack is only brought forward by that; the new window is
      // drawn whole.
      t_stack->viewdirtyall();
      return false;
    }
    t_stack->updatewindow();
    if (t_node == t_first) break;
    t_node = t_node->previousnode();
  }
  return true;
}

// ---------------------------------------------------------------------------
// The stack's rectangle from its window

void KyStack::syncwindowrect() {
  if (haswindow()) viewsync(false);
}

