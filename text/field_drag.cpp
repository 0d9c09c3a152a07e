// Dragging a field's selected text out and dropping text into a field.
//
// Rules kept here:
// - a press inside the selection of the active, unlocked field leaves the
//   selection alone (state kKyFieldStatePendingDrag); the drag start then
//   puts the selection on the drag board as styles and plain text, and
//   marks the field as the source of a text drag;
// - while a drag is over a field that takes text the drop caret follows
//   the pointer and its index is Kydropindex;
// - a drop inside the dragged selection itself changes nothing: its index
//   would lie inside the text that moves. It still hears "dragDrop" and
//   the source "dragEnd";
// - a move within one field is one edit (movetext, one undo record); a
//   move to another field inserts there and deletes the noted range from
//   the source after its "dragEnd", unless a handler took either message.
#include "core/names.h"
#include "core/scoped_restore.h"
#include "core/screen.h"
#include "objects/dispatcher.h"
#include "objects/interface_state.h"
#include "objects/stack.h"
#include "objects/undo_list.h"
#include "core/eval_context.h"
#include "script/global_properties.h"
#include "script/global_settings.h"
#include "script/transfer.h"
#include "text/field.h"
#include "text/field_seams.h"
#include "text/paragraph.h"
#include "text/paragraph_ring.h"

namespace {

KyField *AsField(KyObject *p_object) {
  return p_object != nullptr && p_object->gettype() == kKyObjectTypeField ? static_cast<KyField *>(p_object)
                                                                          : nullptr;
}

bool Handled(KyExecStatus p_status) { return p_status == kKyExecStatusNormal; }

KyExecStatus Send(KyObject *p_object, KyName *p_name) {
  if (p_object == nullptr || p_name == nullptr) return kKyExecStatusNotHandled;
  return p_object->message(p_name, nullptr, true, false, false);
}

// The drop caret is off: the field's cursor and its stack's follow.
void LeaveDropCaret(KyField *p_field) {
  if (p_field == nullptr) return;
  p_field->showdropcaret(false);
  p_field->setcursorshape();
  KyStack *t_stack = p_field->getstack();
  if (t_stack != nullptr) t_stack->resetcursor(true);
}

// The drop into the destination field at the drop index: moved within
// the source field, or the board's paragraphs inserted.
void InsertDrop(KyField *p_field, bool p_move) {
  KyParagraphRing t_ring = p_field->transferparagraphs(Kydragdata);
  if (t_ring.empty()) return;
  if (p_move) {
    p_field->movetext(std::move(t_ring), Kydropindex);
  } else {
    p_field->selectindices(Kydropindex, Kydropindex);
    p_field->insertparagraphs(std::move(t_ring));
    // The inserted text is selected, as a paste leaves it for a drop.
    KyUndoRecord *t_record = Kyundos != nullptr ? Kyundos->getrecord() : nullptr;
    if (t_record != nullptr && Kyundos->getobject() == p_field && t_record->kind == kKyUndoFieldTyping)
      p_field->selectindices(t_record->data.field.index, t_record->data.field.index + t_record->data.field.length);
  }
  p_field->textchanged();
}

}  // namespace

void KyField::dragstart() {
  m_state &= ~kKyFieldStateTextDrag;
  if ((m_state & (kKyControlStateHScrollbarPressed | kKyControlStateVScrollbarPressed)) != 0) return;
  const bool t_inside = (m_state & kKyFieldStatePendingDrag) != 0;
  if (!getflag(kKyFieldFlagLockText) && !t_inside) return;
  const KyExecStatus t_status = Send(this, Kyname_dragStart);
  Kydragstartobject = this;
  if (Handled(t_status) || !t_inside || Kydragdata == nullptr) return;
  m_state &= ~kKyFieldStatePendingDrag;
  KySharedData *t_styles = pickleselection();
  KyEvalContext t_text;
  uint32_t s = 0, e = 0;
  KySharedData *t_item = selectedrange(false, s, e, true) && exportplaintext(0, t_text, s, e, false, false)
                             ? KySharedDataCreate(t_text.gettextorempty())
                             : nullptr;
  if (t_styles != nullptr && t_item != nullptr) {
    Kydragdata->open();
    Kydragdata->store(kKyTransferTypeStyles, t_styles);
    Kydragdata->store(kKyTransferTypeText, t_item);
    Kydragdata->close();
    Kyallowabledragactions = kKyDragActionCopy | kKyDragActionMove;
    m_state |= kKyFieldStateTextDrag;
  }
  KySharedDataRelease(t_styles);
  KySharedDataRelease(t_item);
}

void KyField::showdropcaret(bool p_show) {
  if (p_show) {
    m_state |= kKyControlStateDropCaret;
    trackdrop();
    return;
  }
  m_state &= ~kKyControlStateDropCaret;
  if (Kyfieldcaret.field == this) hidecaret();
  // The caret of the selection comes back where the field has the focus.
  if ((m_state & kKyControlStateFocused) != 0) placecaret(false, false);
}

void KyField::trackdrop() {
  if (!isopen() || m_paragraphs == nullptr) return;
  if (Kyfieldcaret.field == this) hidecaret();
  uint32_t s = 0, e = 0;
  if (!rangeatpoint(Kymouseloc.x, Kymouseloc.y, false, false, s, e)) return;
  Kydropindex = s;
  uint32_t t_local = s, t_ignored = s;
  KyParagraph *p = indextoparagraph(m_paragraphs, t_local, t_ignored);
  if (p != nullptr)
    setcaret(true, false, p->getcursorrect(static_cast<int32_t>(t_local), m_fixed_height, false), paragraphy(p));
  const bool t_local_drag = Kydispatcher != nullptr && Kydispatcher->islocaldrag();
  const bool t_moves = (Kyallowabledragactions & kKyDragActionMove) != 0;
  if (t_local_drag)
    Kydragaction = (Kymodifierstate & kKyModifierStateControl) == 0 && t_moves ? kKyDragActionMove : kKyDragActionCopy;
  else
    Kydragaction = (Kymodifierstate & kKyModifierStateAlt) != 0 && t_moves ? kKyDragActionMove : kKyDragActionCopy;
}

void KyField::droptext(KyObject *p_source) {
  KyField *t_source = AsField(p_source);
  const bool t_text_drag = t_source != nullptr && (t_source->getstate() & kKyFieldStateTextDrag) != 0;
  const bool t_takes = (m_state & kKyControlStateDropCaret) != 0;
  Kydropfield = this;
  Kydropindex = 0;
  uint32_t t_ignored = 0;
  if (t_takes && !rangeatpoint(Kymouseloc.x, Kymouseloc.y, false, false, Kydropindex, t_ignored)) Kydropindex = 0;
  if (t_source != nullptr) t_source->setstate(false, kKyFieldStateTextDrag);
  uint32_t s = 0, e = 0;
  const bool t_selected = t_text_drag && t_source->selectedrange(false, s, e, true) && e > s;
  if (t_text_drag && t_takes && t_source == this) {
    if (t_selected && Kydropindex >= s && Kydropindex < e) {
      // Onto its own selection: nothing moves.
      Send(this, Kyname_dragDrop);
      LeaveDropCaret(this);
      Send(this, Kyname_dragEnd);
      return;
    }
    if (!Handled(Send(this, Kyname_dragDrop))) InsertDrop(this, Kydragaction == kKyDragActionMove && t_selected);
    LeaveDropCaret(this);
    Send(this, Kyname_dragEnd);
    return;
  }
  if (!Handled(Send(this, Kyname_dragDrop)) && t_takes) InsertDrop(this, false);
  LeaveDropCaret(this);
  if (p_source == nullptr) return;
  const bool t_end_handled = Handled(Send(p_source, Kyname_dragEnd));
  if (t_selected && !t_end_handled && Kydragaction == kKyDragActionMove) {
    // The moved text leaves its field: the noted range, as it was. The
    // insertion's record stays beside the deletion's, so one undo takes
    // the text out of this field and puts it back in the source.
    {
      KyScopedRestore<bool> t_keep(Kykeepundos, true);
      t_source->deletetext(s, e);
    }
    t_source->textchanged();
  }
}

// ---------------------------------------------------------------------------
// The dispatcher's seam

void KyFieldDropServices::showdropcaret(KyControl *p_control, bool p_show) {
  if (KyField *t_field = AsField(p_control)) t_field->showdropcaret(p_show);
}

bool KyFieldDropServices::islocked(KyControl *p_field) { return p_field->getflag(kKyFieldFlagLockText); }

bool KyFieldDropServices::drop(KyObject *p_source, KyObject *p_destination) {
  Kydropfield = nullptr;
  KyField *t_field = AsField(p_destination);
  if (t_field == nullptr) return false;
  t_field->droptext(p_source);
  return true;
}
