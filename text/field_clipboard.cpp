// Selecting a range of a field and moving its text through the clipboard:
// select, copy, cut, paste, delete and move of field text. Text leaves as
// copies of its paragraphs in a styled-text holder (its pickle is the
// boards' "styles", with plain text beside it) and comes back as a ring
// spliced in at the caret. Every user edit leaves one undo record: an
// insert takes over the record of the selection it replaced, so undoing a
// paste brings that text back too.
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/scoped_restore.h"
#include "objects/interface_state.h"
#include "objects/stack.h"
#include "objects/undo_list.h"
#include "text/field_chunk_services.h"
#include "script/shared_data.h"
#include "script/transfer.h"
#include "text/field.h"
#include "text/field_range.h"
#include "text/paragraph.h"
#include "text/paragraph_ring.h"
#include "text/styled_text.h"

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
  // Offsets count from the top of what is shown, as scrolling keeps them.
  int32_t t_y = paragraphy(t_first);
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
  // A selection that takes the focus is the system selection too.
  if (p_focus) publishselection();
  placecaret(true, false);
  return true;
}

// ---------------------------------------------------------------------------
// Styled copies of the selection

KyParagraphRing KyField::copyrangeparagraphs(uint32_t p_start, uint32_t p_end) {
  KyParagraphRing t_ring;
  if (m_paragraphs == nullptr || p_end < p_start) return t_ring;
  uint32_t t_start = p_start, t_end = p_end;
  KyParagraph *p = locaterange(m_paragraphs, t_start, t_end, nullptr);
  if (p == nullptr) return t_ring;
  // t_end counts from the first paragraph's start.
  uint32_t t_offset = t_start;
  for (;;) {
    const uint32_t t_length = p->gettextlength();
    std::unique_ptr<KyParagraph> t_copy = p->copystring(t_offset, t_end < t_length ? t_end : t_length);
    if (t_copy == nullptr) return KyParagraphRing();
    t_ring.append(std::move(t_copy));
    if (t_end <= t_length || p->next() == m_paragraphs) break;
    t_end -= t_length + 1;
    t_offset = 0;
    p = p->next();
  }
  return t_ring;
}

KyParagraphRing KyField::copyselection() {
  if (m_paragraphs == nullptr) return KyParagraphRing();
  if (getflag(kKyFieldFlagListBehavior)) {
    // Every hilited line, whole, also lines apart from each other.
    KyParagraphRing t_ring;
    bool t_failed = false;
    KyParagraphRingForEach(m_paragraphs, [&](KyParagraph *p) {
      if (t_failed || !p->gethilite()) return;
      std::unique_ptr<KyParagraph> t_copy = p->copystring(0, p->gettextlength());
      if (t_copy == nullptr)
        t_failed = true;
      else
        t_ring.append(std::move(t_copy));
    });
    if (t_failed) return KyParagraphRing();
    return t_ring;
  }
  uint32_t t_start = 0, t_end = 0;
  if (!selectedrange(false, t_start, t_end, true) || t_start == t_end) return KyParagraphRing();
  return copyrangeparagraphs(t_start, t_end);
}

KySharedData *KyField::pickleselection() { return KyStyledTextPickle(this, copyselection()); }

bool KyField::copytext() {
  KyParagraphRing t_copy = copyselection();
  if (t_copy.empty()) return true;
  KyEvalContext t_text;
  uint32_t t_start = 0, t_end = 0;
  const bool t_have_text = getflag(kKyFieldFlagListBehavior) ? selectedvalue(kDescribeText, t_text, true)
                                                             : selectedrange(false, t_start, t_end, true) &&
                                                                   exportplaintext(0, t_text, t_start, t_end, false,
                                                                                   false);
  KySharedData *t_styles = KyStyledTextPickle(this, std::move(t_copy));
  KySharedData *t_item = t_have_text ? KySharedDataCreate(t_text.gettextorempty()) : nullptr;
  if (t_styles == nullptr || t_item == nullptr || Kyclipboarddata == nullptr) {
    KySharedDataRelease(t_styles);
    KySharedDataRelease(t_item);
    return false;
  }
  // The styles come first: a paste here takes them; the text is there for
  // programs (and builds) that cannot read styles.
  Kyclipboarddata->open();
  bool t_written = Kyclipboarddata->store(kKyTransferTypeStyles, t_styles);
  t_written = Kyclipboarddata->store(kKyTransferTypeText, t_item) && t_written;
  t_written = Kyclipboarddata->close() && t_written;
  KySharedDataRelease(t_styles);
  KySharedDataRelease(t_item);
  return t_written;
}

bool KyField::cuttext() {
  uint32_t t_start = 0, t_end = 0;
  if (!selectedrange(false, t_start, t_end, true) || t_start == t_end) {
    // Nothing selected: the text and the clipboard stay as they were.
    return true;
  }
  if (!copytext()) return false;
  hidecaret();
  KyControlUndoClear();
  if (!deleteselection(false)) return true;
  m_state |= kKyFieldStateEdited;
  placecaret(true, true);
  textchanged();
  return true;
}

bool KyField::deletetext(uint32_t p_start, uint32_t p_end) {
  if (!isopen()) return settextindex(0, p_start, p_end, KyStringSlice{}, false);
  // Selected first, so the delete leaves its record; the text selection
  // stays where it was (a move's source loses text after the drop).
  KyScopedRestore<KyObject *> t_active(Kyactivefield);
  selectindices(p_start, p_end);
  KyControlUndoClear();
  if (p_end > p_start) deleteselection(false);
  selectindices(p_start, p_start);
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

// ---------------------------------------------------------------------------
// Splicing paragraphs in, with undo

namespace {

// Edits of the user keep the undo list that settextindex would clear.
uint32_t RingLength(const KyParagraphRing &p_ring) {
  uint32_t t_length = 0;
  for (KyParagraph *p : p_ring) t_length += p->gettextlength() + 1u;
  return t_length == 0 ? 0 : t_length - 1;
}

// The newest record when it is this field's delete (the selection an
// insert replaces), else a fresh one at the index.
KyUndoRecord *TakeOverRecord(KyField *p_field, uint32_t p_index) {
  KyUndoRecord *t_newest = Kyundos != nullptr ? Kyundos->getrecord() : nullptr;
  if (t_newest != nullptr && Kyundos->getobject() == p_field && t_newest->kind == kKyUndoFieldDelete)
    return t_newest;
  KyUndoRecord t_record{};
  t_record.kind = kKyUndoFieldTyping;
  t_record.data.field.index = p_index;
  Kyundos->add(p_field, t_record);
  t_newest = Kyundos->getrecord();
  return t_newest != nullptr && Kyundos->getobject() == p_field ? t_newest : nullptr;
}

}  // namespace

bool KyField::spliceparagraphs(uint32_t p_index, KyParagraphRing p_ring) {
  if (p_ring.empty() || m_paragraphs == nullptr) return false;
  for (KyParagraph *p : p_ring) {
    p->setparent(this);
    p->open(gettextfont());
  }
  {
    // The selection and the caret go before the rings change under them.
    KyScopedRestore<bool> t_keep(Kykeepundos, true);
    if (!settextindex(0, p_index, p_index, KyStringSlice{}, false)) return false;
  }
  if (!KyFieldSpliceRing(*this, m_paragraphs, p_index, std::move(p_ring), true)) return false;
  resetselection();
  relayout(true);
  resetscrollbars(true);
  invalidateall();
  return true;
}

bool KyField::insertparagraphs(KyParagraphRing p_ring) {
  KyStack *t_stack = getstack();
  const bool t_refused = getflag(kKyFieldFlagLockText) || (t_stack != nullptr && t_stack->cantmodify()) ||
                         !isopen() || p_ring.empty() || m_focus_paragraph == nullptr;
  if (t_refused) return false;
  hidecaret();
  KyControlUndoClear();
  deleteselection(false);
  const uint32_t t_index = getcaretindex();
  const uint32_t t_length = RingLength(p_ring);
  KyUndoRecord *t_record = TakeOverRecord(this, t_index);
  if (t_record != nullptr) {
    t_record->kind = kKyUndoFieldTyping;
    t_record->data.field.length = t_length;
  }
  if (!spliceparagraphs(t_index, std::move(p_ring))) return false;
  m_state |= kKyFieldStateEdited;
  selectindices(t_index + t_length, t_index + t_length);
  placecaret(true, true);
  return true;
}

bool KyField::movetext(KyParagraphRing p_ring, uint32_t p_destination) {
  KyStack *t_stack = getstack();
  uint32_t t_start = 0, t_end = 0;
  const bool t_refused = getflag(kKyFieldFlagLockText) || (t_stack != nullptr && t_stack->cantmodify()) ||
                         !isopen() || p_ring.empty() || !selectedrange(false, t_start, t_end, true);
  if (t_refused) return false;
  // The destination counts in the text without the selection.
  if (p_destination > t_start) p_destination = p_destination >= t_end ? p_destination - (t_end - t_start) : t_start;
  hidecaret();
  KyControlUndoClear();
  deleteselection(false);
  const uint32_t t_length = RingLength(p_ring);
  KyUndoRecord *t_record = TakeOverRecord(this, t_start);
  if (t_record != nullptr) {
    // The moved text is still in the field: the record needs no copy.
    KyMemoryFree(t_record->data.field.saved);
    t_record->data.field.saved = nullptr;
    t_record->data.field.saved_length = 0;
    t_record->kind = kKyUndoFieldMove;
    t_record->data.field.old_index = t_start;
    t_record->data.field.index = p_destination;
    t_record->data.field.length = t_length;
  }
  if (!spliceparagraphs(p_destination, std::move(p_ring))) return false;
  m_state |= kKyFieldStateEdited;
  selectindices(p_destination, p_destination + t_length);
  placecaret(true, true);
  return true;
}

void KyField::undomove(KyUndoRecord *p_record) {
  auto &f = p_record->data.field;
  if (!isopen()) return;
  hidecaret();
  KyParagraphRing t_moved = copyrangeparagraphs(f.index, f.index + f.length);
  if (t_moved.empty()) return;
  {
    KyScopedRestore<bool> t_keep(Kykeepundos, true);
    settextindex(0, f.index, f.index + f.length, KyStringSlice{}, false);
  }
  // Back where it came from; undoing again moves it forth.
  const uint32_t t_back = f.old_index;
  if (!spliceparagraphs(t_back, std::move(t_moved))) return;
  f.old_index = f.index;
  f.index = t_back;
  m_state |= kKyFieldStateEdited;
  selectindices(t_back, t_back + f.length);
  placecaret(true, true);
  textchanged();
}

bool KyField::pastetext() {
  KyStack *t_stack = getstack();
  if (getflag(kKyFieldFlagLockText) || (t_stack != nullptr && t_stack->cantmodify()) || !isopen()) return false;
  if (Kyclipboarddata == nullptr) return false;
  KyParagraphRing t_ring = transferparagraphs(Kyclipboarddata);
  if (t_ring.empty()) return false;
  if (m_focus_paragraph == nullptr) selectindices(0, 0);
  // Every paste of the user (the command and the key alike) tells the
  // field's script, as a cut does.
  if (!insertparagraphs(std::move(t_ring))) return false;
  textchanged();
  return true;
}

KyParagraphRing KyField::transferparagraphs(KyTransferData *p_board) {
  // Styles keep what they carry; plain text comes in with no run styles.
  KyParagraphRing t_ring;
  if (p_board == nullptr) return t_ring;
  if (p_board->contains(kKyTransferTypeStyles, true)) {
    KySharedData *t_styles = p_board->fetch(kKyTransferTypeStyles);
    const bool t_read = KyStyledTextUnpickle(t_styles, this, this, t_ring);
    KySharedDataRelease(t_styles);
    if (t_read) return !t_ring.empty() ? std::move(t_ring) : texttoparagraphs(KyStringSliceMake("", 0), false);
  }
  const bool t_unicode = p_board->contains(kKyTransferTypeUnicode, false);
  KySharedData *t_item = p_board->fetch(t_unicode ? kKyTransferTypeUnicode : kKyTransferTypeText);
  if (t_item == nullptr) return KyParagraphRing();
  t_ring = texttoparagraphs(KySharedDataGetSlice(*t_item), t_unicode);
  KySharedDataRelease(t_item);
  return t_ring;
}

bool KyFieldChunkServices::seltext(KyObject *p_object, int32_t p_start, int32_t p_end, bool p_focus) {
  if (p_object == nullptr || p_object->gettype() != kKyObjectTypeField || p_start < 0) return false;
  KyField *t_field = static_cast<KyField *>(p_object);
  uint32_t t_start = 0, t_end = 0;
  t_field->charrangetobytes(0, p_start, p_end, t_start, t_end);
  // A field that cannot hold a selection (closed, or traversalOn false)
  // is left alone.
  t_field->seltext(t_start, t_end, p_focus, false);
  return true;
}
