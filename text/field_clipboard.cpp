// Selecting a range of a field and moving its text through the clipboard:
// select, copy, cut, paste and delete of field text. The clipboard gets the
// text form; the styled forms come with the styled-text holder.
#include "core/eval_context.h"
#include "core/install_hook.h"
#include "objects/interface_state.h"
#include "objects/stack.h"
#include "script/chunk_services.h"
#include "script/shared_data.h"
#include "script/transfer.h"
#include "text/field.h"
#include "text/paragraph.h"
#include "text/paragraph_ring.h"

KyField *KyField::getactive() {
  KyObject *t_active = Kyactivefield;
  return t_active != nullptr && t_active->gettype() == kKyObjectTypeField ? static_cast<KyField *>(t_active)
                                                                           : nullptr;
}

void KyField::dropselection() {
  const bool t_list = getflag(kKyFieldFlagListBehavior);
  if (m_paragraphs != nullptr && !t_list) {
    KyParagraphRingForEach(m_paragraphs, [](KyParagraph *p) {
      if (p->isselected()) p->setselectionrange(kKyParagraphNoIndex, kKyParagraphNoIndex, false, false);
    });
  }
  m_start_paragraph = m_end_paragraph = nullptr;
  if (isopen()) invalidateall();
}

bool KyField::seltext(uint32_t p_start, uint32_t p_end, bool p_focus, bool p_show) {
  if (!isopen() || !getflag(kKyObjectFlagTraversalOn) || m_paragraphs == nullptr) return false;
  KyField *t_active = getactive();
  if (t_active != nullptr) {
    // The previous field leaves its focus before the new selection is made.
    if (p_focus && t_active != this && (m_state & kKyControlStateFocused) == 0) t_active->focusout();
    t_active->dropselection();
    Kyactivefield = nullptr;
  }
  dropselection();
  Kyactivefield = this;
  hidecaret();
  if (p_end < p_start) p_end = p_start;
  uint32_t t_start = p_start, t_end = p_end;
  KyParagraph *t_first = locaterange(m_paragraphs, t_start, t_end, nullptr);
  if (t_first == nullptr) return false;
  const bool t_list = getflag(kKyFieldFlagListBehavior);
  if (t_list) KyParagraphRingForEach(m_paragraphs, [](KyParagraph *p) { p->sethilite(false); });
  // The offsets of paragraphs count from the text's top margin.
  int32_t t_y = m_top_margin;
  for (KyParagraph *p = m_paragraphs; p != t_first; p = p->next()) t_y += p->getheight(m_fixed_height);
  KyParagraph *p = t_first;
  int32_t t_first_y = t_y;
  uint32_t t_offset = t_start;
  // t_end counts from the first paragraph's start.
  for (;;) {
    const uint32_t t_length = p->gettextlength();
    const bool t_from_previous = p != t_first;
    const bool t_to_next = t_end > t_length && p->next() != m_paragraphs;
    const uint32_t t_stop = t_end < t_length ? t_end : t_length;
    if (t_list)
      p->sethilite(true);
    else
      p->setselectionrange(t_offset, t_stop, t_from_previous, t_to_next);
    if (!t_to_next) break;
    t_end -= t_length + 1;
    t_offset = 0;
    t_y += p->getheight(m_fixed_height);
    p = p->next();
  }
  m_focus_paragraph = p;
  m_focus_y = t_y;
  if (p != t_first) {
    m_start_paragraph = t_first;
    m_start_y = t_first_y;
    m_end_paragraph = p;
  }
  if (p_focus || p_show) invalidateall();
  placecaret(true, false);
  return true;
}

bool KyField::copytext() {
  uint32_t t_start = 0, t_end = 0;
  if (!selectedrange(false, t_start, t_end, false) || t_start == t_end) return true;
  KyEvalContext t_text;
  if (!exportplaintext(0, t_text, t_start, t_end, false, false)) return false;
  KySharedData *t_item = KySharedDataCreate(t_text.gettextorempty());
  if (t_item == nullptr || Kyclipboarddata == nullptr) {
    KySharedDataRelease(t_item);
    return false;
  }
  Kyclipboarddata->open();
  bool t_written = Kyclipboarddata->store(kKyTransferTypeText, t_item);
  t_written = Kyclipboarddata->close() && t_written;
  KySharedDataRelease(t_item);
  return t_written;
}

bool KyField::cuttext() {
  uint32_t t_start = 0, t_end = 0;
  if (!selectedrange(false, t_start, t_end, false) || t_start == t_end) {
    // Nothing selected: the text and the clipboard stay as they were.
    return true;
  }
  if (!copytext()) return false;
  deletetext(t_start, t_end);
  m_state |= kKyFieldStateEdited;
  textchanged();
  return true;
}

bool KyField::deletetext(uint32_t p_start, uint32_t p_end) {
  if (!settextindex(0, p_start, p_end, KyStringSlice{}, false)) return false;
  seltext(p_start, p_start, false, false);
  return true;
}

bool KyField::copyrange(uint32_t p_part_id, uint32_t p_start, uint32_t p_end) {
  if (!isopen() || (p_part_id != 0 && p_part_id != currentcardid())) return true;
  if (!seltext(p_start, p_end, false, false)) return true;
  return copytext();
}

bool KyField::cutrange(uint32_t p_part_id, uint32_t p_start, uint32_t p_end) {
  if (!isopen() || (p_part_id != 0 && p_part_id != currentcardid())) return true;
  if (!seltext(p_start, p_end, false, false)) return true;
  return cuttext();
}

bool KyField::pastetext() {
  KyStack *t_stack = getstack();
  if (getflag(kKyFieldFlagLockText) || (t_stack != nullptr && t_stack->cantmodify()) || !isopen()) return false;
  if (Kyclipboarddata == nullptr) return false;
  KySharedData *t_item = Kyclipboarddata->fetch(kKyTransferTypeText);
  if (t_item == nullptr) return false;
  uint32_t t_start = 0, t_end = 0;
  if (!selectedrange(false, t_start, t_end, true)) t_start = t_end = 0;
  const KyStringSlice t_text = KySharedDataGetSlice(*t_item);
  const bool t_done = settextindex(0, t_start, t_end, t_text, false);
  KySharedDataRelease(t_item);
  if (!t_done) return false;
  m_state |= kKyFieldStateEdited;
  // The caret goes after the pasted text.
  const uint32_t t_after = t_start + t_text.length;
  seltext(t_after, t_after, false, false);
  return true;
}

namespace {

bool SelText(KyObject *p_object, int32_t p_start, int32_t p_end, bool p_focus) {
  if (p_object == nullptr || p_object->gettype() != kKyObjectTypeField || p_start < 0) return false;
  KyField *t_field = static_cast<KyField *>(p_object);
  uint32_t t_start = 0, t_end = 0;
  t_field->charrangetobytes(0, p_start, p_end, t_start, t_end);
  // A field that cannot hold a selection (closed, or traversalOn false)
  // is left alone.
  t_field->seltext(t_start, t_end, p_focus, false);
  return true;
}

}  // namespace

void KyFieldInstallSelectionHooks() { KyInstallHook(Kychunkfieldhooks.seltext, &SelText); }
