// Editing the open card's text from the keyboard: typing over the
// selection, deleting by unit, new paragraphs, and the undo records these
// leave.
//
// Rules kept here:
// - edits go through settextindex by byte index over the card's text; the
//   undo list is kept through them (a script's edit clears it, a user's
//   edit replaces or extends its own record);
// - typing right after the newest record's range extends it, so a run of
//   typing (with the selection it replaced) is undone in one step, and a
//   second undo redoes it;
// - a record keeps the text its edit removed as UTF-16, so undo restores
//   the characters (not their styles).
#include <cstring>

#include "core/memory.h"
#include "core/scoped_restore.h"
#include "core/eval_context.h"
#include "core/names.h"
#include "core/screen.h"
#include "objects/interface_state.h"
#include "objects/stack.h"
#include "objects/undo_list.h"
#include "text/field.h"
#include "text/paragraph.h"
#include "text/paragraph_ring.h"

namespace {

uint32_t Smaller(uint32_t a, uint32_t b) { return a < b ? a : b; }
uint32_t Larger(uint32_t a, uint32_t b) { return a < b ? b : a; }

}  // namespace

uint32_t KyField::getcaretindex() {
  if (m_focus_paragraph == nullptr || m_paragraphs == nullptr) return 0;
  uint32_t t_index = 0;
  for (KyParagraph *p = m_paragraphs; p != m_focus_paragraph; p = p->next()) {
    t_index += p->gettextlength() + 1u;
    if (p->next() == m_paragraphs) return 0;
  }
  const uint32_t t_focused = m_focus_paragraph->getfocusedindex();
  return t_index + Smaller(t_focused, m_focus_paragraph->gettextlength());
}

void KyField::selectindices(uint32_t p_anchor, uint32_t p_caret) {
  if (m_paragraphs == nullptr) return;
  KyParagraphRingForEach(m_paragraphs, [](KyParagraph *p) {
    if (p->isselected()) p->setselectionrange(kKyParagraphNoIndex, kKyParagraphNoIndex, false, false);
  });
  m_start_paragraph = m_end_paragraph = nullptr;
  const uint32_t t_start = Smaller(p_anchor, p_caret), t_end = Larger(p_anchor, p_caret);
  if (t_start != t_end) {
    uint32_t s = t_start, s_end = t_start;
    KyParagraph *t_first = indextoparagraph(m_paragraphs, s, s_end);
    uint32_t e = t_end, e_end = t_end;
    KyParagraph *t_last = indextoparagraph(m_paragraphs, e, e_end);
    if (t_first == t_last) {
      t_first->setselectionrange(s, e, false, false);
    } else {
      t_first->setselectionrange(s, t_first->gettextlength(), false, true);
      for (KyParagraph *p = t_first->next(); p != t_last; p = p->next())
        p->setselectionrange(0, p->gettextlength(), true, true);
      t_last->setselectionrange(0, e, true, false);
      m_start_paragraph = t_first;
      m_start_y = paragraphy(t_first);
      m_end_paragraph = t_last;
    }
  }
  uint32_t c = p_caret, c_end = p_caret;
  KyParagraph *t_focus = indextoparagraph(m_paragraphs, c, c_end);
  m_focus_paragraph = t_focus;
  m_focus_y = paragraphy(t_focus);
  t_focus->setfocusedindex(static_cast<uint16_t>(c));
  Kyactivefield = this;
  invalidateall();
}

// ---------------------------------------------------------------------------
// Replacing a range, keeping the undo list

namespace {

// The field's text over [start, end) as UTF-16, owned by the caller (null
// and 0 for an empty range or when memory runs out).
void CopyRange(KyField *p_field, uint32_t p_start, uint32_t p_end, char *&r_text, uint32_t &r_length) {
  r_text = nullptr;
  r_length = 0;
  if (p_end <= p_start) return;
  KyEvalContext t_text;
  if (!p_field->exportrange(0, t_text, p_start, p_end, true)) return;
  const KyStringSlice t_slice = t_text.gettextorempty();
  void *t_copy = nullptr;
  if (t_slice.length == 0 || !KyMemoryAllocateCopy(t_slice.chars, t_slice.length, t_copy)) return;
  r_text = static_cast<char *>(t_copy);
  r_length = t_slice.length;
}

}  // namespace

namespace {

uint32_t Replace(KyField *p_field, uint32_t p_start, uint32_t p_end, const KyStringSlice &p_text, bool p_utf16) {
  return p_field->replacekeepingundos(p_start, p_end, p_text, p_utf16);
}

void AddRecord(KyField *p_field, uint32_t p_kind, uint32_t p_index, uint32_t p_length, char *p_saved,
               uint32_t p_saved_length) {
  KyUndoRecord t_record{};
  t_record.kind = p_kind;
  t_record.data.field.index = p_index;
  t_record.data.field.length = p_length;
  t_record.data.field.saved = p_saved;
  t_record.data.field.saved_length = p_saved_length;
  KyControlUndoClear();
  Kyundos->add(p_field, t_record);
}

// Deletes [start, end) with a deletion record holding the text; the
// caret goes to the start.
void DeleteRange(KyField *p_field, uint32_t p_start, uint32_t p_end) {
  char *t_saved = nullptr;
  uint32_t t_saved_length = 0;
  CopyRange(p_field, p_start, p_end, t_saved, t_saved_length);
  Replace(p_field, p_start, p_end, KyStringSlice{}, false);
  AddRecord(p_field, kKyUndoFieldDelete, p_start, 0, t_saved, t_saved_length);
  p_field->selectindices(p_start, p_start);
}

}  // namespace

uint32_t KyField::replacekeepingundos(uint32_t p_start, uint32_t p_end, const KyStringSlice &p_text, bool p_utf16) {
  KyScopedRestore<bool> t_keep(Kykeepundos, true);
  const uint32_t t_before = gettextlength(0);
  if (!settextindex(0, p_start, p_end, p_text, p_utf16)) return 0;
  const uint32_t t_after = gettextlength(0);
  return t_after + (p_end - p_start) - t_before;
}

bool KyField::deleteselection(bool p_force) {
  if (m_focus_paragraph == nullptr) return false;
  uint32_t s = 0, e = 0;
  const bool t_selected = selectedrange(false, s, e, true) && e > s;
  if (!t_selected) return p_force;
  DeleteRange(this, s, e);
  m_state |= kKyFieldStateEdited;
  return true;
}

uint32_t KyField::typetext(const KyStringSlice &p_text, uint32_t, bool p_utf16) {
  if (p_text.length == 0 || !isopen() || m_focus_paragraph == nullptr) return 0;
  hidecaret();
  deleteselection(false);
  // The cursor was set for the text about to be typed.
  const uint16_t t_cursor = Kyfieldcomposition.cursor;
  removecomposition();
  Kyfieldcomposition.cursor = t_cursor;
  const uint32_t t_index = getcaretindex();
  const uint32_t t_count = Replace(this, t_index, t_index, p_text, p_utf16);
  m_state |= kKyFieldStateEdited;
  if (Kyfieldcomposition.composing) {
    // Provisional text: no undo step and no "textChanged" until it is
    // the result.
    Kyfieldcomposition.start = t_index;
    Kyfieldcomposition.length = static_cast<uint16_t>(t_count > 0xFFFF ? 0xFFFF : t_count);
    // The cursor counted two bytes a character; characters the native
    // encoding holds are stored in one.
    if (p_utf16) {
      uint32_t t_at = t_index, t_unused = t_index;
      chartoindex(0, t_at, t_unused, t_cursor / 2u, 0);
      const uint32_t t_bytes = t_at - t_index;
      Kyfieldcomposition.cursor = static_cast<uint16_t>(t_bytes < Kyfieldcomposition.length ? t_bytes
                                                                                       : Kyfieldcomposition.length);
    }
    selectindices(t_index + t_count, t_index + t_count);
    placecaret(true, true);
    return t_count;
  }
  KyUndoRecord *t_newest = Kyundos != nullptr ? Kyundos->getrecord() : nullptr;
  const bool t_extends = t_newest != nullptr && Kyundos->getobject() == this &&
                         (t_newest->kind == kKyUndoFieldDelete || t_newest->kind == kKyUndoFieldTyping) &&
                         t_newest->data.field.index + t_newest->data.field.length == t_index;
  if (t_extends) {
    t_newest->kind = kKyUndoFieldTyping;
    t_newest->data.field.length += t_count;
  } else {
    AddRecord(this, kKyUndoFieldTyping, t_index, t_count, nullptr, 0);
  }
  selectindices(t_index + t_count, t_index + t_count);
  placecaret(true, true);
  textchanged();
  return t_count;
}

bool KyField::deletekey(uint32_t p_function) {
  if (m_focus_paragraph == nullptr) return false;
  hidecaret();
  if (!deleteselection(false)) {
    const uint32_t t_caret = getcaretindex();
    // Where the matching caret move would go tells what goes.
    const uint16_t t_focused = m_focus_paragraph->getfocusedindex();
    uint32_t t_move = 0;
    switch (p_function) {
      case 1: t_move = 22; break;
      case 2: t_move = 23; break;
      case 3: t_move = 25; break;
      case 4: t_move = 26; break;
      case 8: t_move = 40; break;
      default: break;
    }
    const bool t_backward = p_function <= 2 || p_function == 5;
    const uint32_t t_edge = t_move != 0 ? m_focus_paragraph->movefocus(t_move) : 0;
    const uint32_t t_moved = p_function == 5 ? t_caret - (t_focused - m_focus_paragraph->caretlinestart(t_focused)) : getcaretindex();
    m_focus_paragraph->setfocusedindex(t_focused);
    uint32_t s = t_caret, e = t_caret;
    if (p_function == 5) {
      // To the start of the caret's line, never into the paragraph before.
      s = t_moved;
    } else if (t_move == 0) {
      // Nothing goes.
    } else if (t_edge != 0 && t_move != 40) {
      // At the paragraph's edge the line end between it and its neighbour
      // goes, when there is a neighbour.
      if (t_backward && m_focus_paragraph != m_paragraphs) s = t_caret - 1;
      if (!t_backward && m_focus_paragraph->next() != m_paragraphs) e = t_caret + 1;
    } else if (t_backward) {
      s = t_moved;
    } else {
      e = t_moved;
    }
    if (e > s) DeleteRange(this, s, e);
  }
  m_state |= kKyFieldStateEdited;
  placecaret(true, true);
  textchanged();
  return true;
}

void KyField::returnkey() {
  if (m_focus_paragraph == nullptr) return;
  if (getflag(kKyFieldFlagAutoTab) && Kyfieldcaret.field == this &&
      int32_t{Kyfieldcaret.y} + 2 * int32_t{Kyfieldcaret.height} > int32_t{m_rect.y} + getcontentheight()) {
    focuskey(18);
    return;
  }
  hidecaret();
  deleteselection(false);
  const uint32_t t_index = getcaretindex();
  Replace(this, t_index, t_index, KyStringSliceFromCString("\n"), false);
  selectindices(t_index + 1, t_index + 1);
  m_state |= kKyFieldStateEdited;
  placecaret(true, true);
  textchanged();
}

// ---------------------------------------------------------------------------
// Undo

void KyField::undo(KyUndoRecord *p_record) {
  if (p_record != nullptr && p_record->kind == kKyUndoFieldMove) return undomove(p_record);
  if (p_record == nullptr || p_record->kind < kKyUndoFieldDelete || p_record->kind > kKyUndoFieldTyping) {
    KyControl::undo(p_record);
    return;
  }
  if (!isopen()) return;
  // The restored text shows selected in the field, so the field takes
  // the card's focus.
  if ((m_state & kKyControlStateFocused) == 0) {
    KyStack *t_stack = getstack();
    KyCard *t_card = t_stack != nullptr ? static_cast<KyCard *>(t_stack->getcurrentcard()) : nullptr;
    if (t_card != nullptr) t_card->setfocus(this);
  }
  auto &f = p_record->data.field;
  hidecaret();
  switch (p_record->kind) {
    case kKyUndoFieldDelete: {
      const KyStringSlice t_saved{f.saved, f.saved_length};
      const uint32_t t_count = Replace(this, f.index, f.index, t_saved, true);
      selectindices(f.index, f.index + t_count);
      f.length = t_count;
      p_record->kind = kKyUndoFieldRestored;
      break;
    }
    case kKyUndoFieldRestored:
      Replace(this, f.index, f.index + f.length, KyStringSlice{}, false);
      selectindices(f.index, f.index);
      f.length = 0;
      p_record->kind = kKyUndoFieldDelete;
      break;
    case kKyUndoFieldTyping: {
      char *t_copied = nullptr;
      uint32_t t_copied_length = 0;
      CopyRange(this, f.index, f.index + f.length, t_copied, t_copied_length);
      Replace(this, f.index, f.index + f.length, KyStringSlice{}, false);
      uint32_t t_count = 0;
      if (f.saved != nullptr) t_count = Replace(this, f.index, f.index, KyStringSlice{f.saved, f.saved_length}, true);
      selectindices(f.index, f.index + t_count);
      KyMemoryFree(f.saved);
      f.saved = t_copied;
      f.saved_length = t_copied_length;
      f.length = t_count;
      break;
    }
    default: break;
  }
  m_state |= kKyFieldStateEdited;
  placecaret(true, true);
  textchanged();
}

void KyField::freeundo(KyUndoRecord *p_record) {
  if (p_record != nullptr && p_record->kind >= kKyUndoFieldDelete && p_record->kind <= kKyUndoFieldTyping) {
    KyMemoryFree(p_record->data.field.saved);
    p_record->data.field.saved = nullptr;
    return;
  }
  KyControl::freeundo(p_record);
}

// ---------------------------------------------------------------------------
// Focus and tab

void KyField::tabkey(const char *p_text) {
  if (KyName *t_name = Kyname_tabKey) {
    if (messagewithstring(t_name, KyStringSliceFromCString(p_text != nullptr ? p_text : "")) ==
        kKyExecStatusNormal)
      return;
  }
  if (m_tab_count == 0 || getflag(kKyFieldFlagLockText)) {
    focuskey((Kymodifierstate & kKyModifierStateShift) != 0 ? 19 : 18);
    return;
  }
  typetext(KyStringSliceFromCString("\t"), 0xFF09, false);
}

void KyField::focuskey(uint32_t p_function) {
  KyStack *t_stack = getstack();
  KyCard *t_card = t_stack != nullptr ? static_cast<KyCard *>(t_stack->getcurrentcard()) : nullptr;
  if (t_card == nullptr) return;
  if (p_function == 16 || p_function == 17)
    t_card->focusfromend(p_function == 16);
  else if (p_function == 18)
    t_card->focusnext();
  else
    t_card->focusprev();
}
