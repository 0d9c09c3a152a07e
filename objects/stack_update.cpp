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
      return false;
    }
    t_stack->updatewindow();
    if (t_node == t_first) break;
    t_node = t_node->previousnode();
  }
  return true;
}

// ---------------------------------------------------------------------------
// Stand-ins for window operations whose own file comes with the stack
// windows: each does the least the update pass and the view need.

void KyStack::updatewindow() {
  releaseeffectsnapshot();
  redrawdirty();
  if (haswindow() && m_opacity != m_applied_opacity) {
    m_applied_opacity = m_opacity;
    setwindowopacity(static_cast<uint8_t>(uint32_t{m_opacity} * 255 / 100));
  }
}

void KyStack::syncwindowrect() {
  if (haswindow()) viewsync(false);
}

// Opening again in the current mode re-applies the view to the window that
// is there and redraws it whole; making a new window (new decorations) is
// the stack windows' own work.
bool KyStack::openrect(const KyRectangle &p_rect, uint32_t, KyStack *, int32_t, int32_t) {
  setrequestedrect(p_rect);
  viewdirtyall();
  return true;
}

void KyStack::applycomputedrect(bool) {
  if (KyRedrawIsScreenLocked() || !isopen() || !haswindow()) return;
  const KyRectangle &t_computed = getviewrect();
  const bool t_resized = t_computed.width != m_rect.width || t_computed.height != m_rect.height;
  m_rect.x = t_computed.x;
  m_rect.y = t_computed.y;
  if (!t_resized) return;
  m_rect.width = t_computed.width;
  m_rect.height = t_computed.height;
  KyObject *t_card = m_current_card;
  if (t_card != nullptr && t_card->gettype() == kKyObjectTypeCard)
    static_cast<KyCard *>(t_card)->resizeandinvalidate(m_rect.width, m_rect.height);
}
