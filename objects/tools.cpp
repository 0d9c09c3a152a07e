#include "objects/tools.h"

#include "core/error_add.h"
#include "core/eval_context.h"
#include "core/event_loop.h"
#include "core/names.h"
#include "core/pending.h"
#include "core/screen.h"
#include "objects/interface_state.h"
#include "objects/object.h"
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

  // The paint edit, the undo list, the selection and the paint selection
  // belong to images and the pointer tool, which come later; nothing of
  // theirs can be pending before them.
  Kytool = t_index;
  // A field being edited loses the focus when its stack leaves browsing.
  if (Kyactivefield != nullptr) {
    KyStack *t_stack = Kyactivefield->getstack();
    if (t_stack != nullptr && t_stack->gettool(Kyactivefield) != kKyToolBrowse) Kyactivefield = nullptr;
  }
  if (t_index == kKyToolBrowse) RestartIdle();
  if (Kytopstack != nullptr && Kyscreen != nullptr) Kyscreen->updatemenubar(false);
  KyObject *t_object = x_context.getobject();
  if (t_object != nullptr)
    t_object->messagewithstring(Kyname_newTool, KyStringSliceFromCString(KyToolGetName(t_index)));
  return true;
}

void KyCursorBeginBusy(KyStack *) {
  if (!Kylockcursor) Kybusycursor = true;
}

void KyCursorEndBusy(KyStack *) {
  if (!Kylockcursor) Kybusycursor = false;
}
