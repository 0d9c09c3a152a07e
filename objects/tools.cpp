#include "objects/tools.h"


#include "core/error_add.h"
#include "core/eval_context.h"
#include "core/event_loop.h"
#include "core/names.h"
#include "core/pending.h"
#include "core/seam.h"
#include "core/screen.h"
#include "objects/control.h"
#include "objects/dispatcher.h"
#include "objects/interface_state.h"
#include "objects/object.h"
#include "objects/paint_editing.h"
#include "objects/selection.h"
#include "objects/stack.h"
#include "objects/stack_list.h"
#include "script/global_settings.h"

namespace {

// Every open stack and its current card get their idle messages again.
void RestartIdle() {
  if (Kystacks == nullptr || Kystacks->isempty() || Kyscreen == nullptr) return;
  KyStackListNode *t_node = Kystacks->getnodes();
  do {
    KyObject *t_card = t_node->stack->getcurrentcard();
    Kyscreen->addtimer(t_node->stack, Kyname_idle, Kyidlerate);
    if (t_card != nullptr) Kyscreen->addtimer(t_card, Kyname_idle, Kyidlerate);
    t_node = t_node->nextnode();
  } while (t_node != Kystacks->getnodes());
}

// The stack's cursor worked out again for the tool and the busy state; a
// field's request for the text cursor stands while the pointer is over it.
void ResetCursor(KyStack *p_stack) {
  if (p_stack != nullptr) p_stack->resetcursor(false);
}

}  // namespace

bool KyToolSet(KyEvalContext &x_context, uint32_t p_index, uint16_t p_line, uint16_t p_column) {
  Kyoldtool = Kytool;
  uint32_t t_index = p_index;
  if (t_index != 0 && t_index < kKyToolCount) {
    x_context.setstaticcstring(KyToolGetName(t_index));
  } else {
    KyStringSlice t_text = x_context.gettextorempty();
    t_index = KyToolLookup(t_text.chars, t_text.length);
    if (t_index == kKyToolCount) {
      KyExecErrorAdd(kKyErrorBadTool, p_line, p_column, t_text);
      return false;
    }
  }
  if (t_index == Kytool) return true;

  KySeam<KyPaintEditing>().toolchanging(Kytool, t_index);
  KyControlUndoClear();
  Kytool = t_index;
  if (t_index != kKyToolPointer) Kyselected->clear(true);
  // A field being edited loses the focus when its stack leaves browsing,
  // hearing "closeField" or "exitField" as any focus loss sends; it is no
  // longer the active field even where it keeps a selection.
  if (Kyactivefield != nullptr) {
    KyStack *t_stack = Kyactivefield->getstack();
    if (t_stack != nullptr && t_stack->gettool(Kyactivefield) != kKyToolBrowse) {
      t_stack->killfocus();
      Kyactivefield = nullptr;
    }
  }
  KyObject *t_object = x_context.getobject();
  ResetCursor(t_object != nullptr ? t_object->getstack() : nullptr);
  if (t_index == kKyToolBrowse) RestartIdle();
  if (Kytopstack != nullptr && Kyscreen != nullptr) Kyscreen->updatemenubar(false);
  // Players would re-sync their movie windows here; there is no player
  // class yet, so no movie window can be showing.
  if (t_object != nullptr)
    t_object->messagewithstring(Kyname_newTool, KyStringSliceFromCString(KyToolGetName(t_index)));
  return true;
}

namespace {

// The stack given, else the one under the mouse, else the default stack.
KyStack *BusyStack(KyStack *p_stack) {
  if (p_stack != nullptr) return p_stack;
  return Kymousestack != nullptr ? Kymousestack : Kydefaultstack;
}

}  // namespace

void KyCursorBeginBusy(KyStack *p_stack) {
  if (Kylockcursor) return;
  Kybusycursor = true;
  ResetCursor(BusyStack(p_stack));
}

void KyCursorEndBusy(KyStack *p_stack) {
  if (Kylockcursor) return;
  Kybusycursor = false;
  ResetCursor(BusyStack(p_stack));
}
