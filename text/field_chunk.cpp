// A field's text by chunk: locating and replacing a byte range of a card's
// text, and the chunk layer's and the find command's seams onto fields.
//
// Rules kept here:
// - a range is bytes over the card's paragraphs, each counting its length
//   plus one for its line end; an index past the text is clamped to its end;
// - the chunk layer counts native characters: its offsets are turned into
//   the field's bytes before anything is located;
// - runs keep their styles: bytes are deleted and inserted inside the runs,
//   and a removed line end joins the next paragraph onto the first;
// - ranges are snapped outwards to character boundaries, so an edit never
//   splits a UTF-16 character;
// - paragraphs an edit removes may have been the field's focus or top: the
//   first paragraph of the edit takes their place;
// - an edit of the open card keeps the list hilites on their lines, puts
//   the caret after the text put in, and lays out and redraws only the
//   edited paragraph unless lines came or went or its height changed (then
//   everything from it down).
#include <cstring>

#include "core/eval_context.h"
#include "core/screen.h"
#include "objects/interface_state.h"
#include "script/chunk_services.h"
#include "text/block.h"
#include "text/field.h"
#include "text/field_seams.h"
#include "text/field_chunk_services.h"
#include "text/paragraph.h"
#include "text/paragraph_ring.h"

namespace {

// Moves a paragraph offset off the second byte of a UTF-16 character.
void SnapInParagraph(KyParagraph *p_paragraph, uint32_t &x_index, bool p_forward) {
  if (x_index == 0 || x_index >= p_paragraph->gettextlength()) return;
  KyBlock *t_run = p_paragraph->indextorun(x_index, false);
  if (t_run == nullptr || !t_run->isunicode() || ((x_index - t_run->getindex()) & 1) == 0) return;
  x_index += p_forward ? 1 : uint32_t(-1);
}

// Every paragraph's share of a text selection goes; the hilites of a list
// stay with their lines.
void DropSelection(KyParagraph *p_ring, bool p_list) {
  if (p_list) return;
  KyParagraphRingForEach(p_ring, [](KyParagraph *p) {
    if (p->isselected()) p->setselectionrange(kKyParagraphNoIndex, kKyParagraphNoIndex, false, false);
  });
}

}  // namespace

KyParagraph *KyField::indextoparagraph(KyParagraph *p_ring, uint32_t &x_start, uint32_t &x_end) {
  KyFieldCursor t_at;
  KyParagraph *p = seek(p_ring, KyFieldSeek::kByte, x_start, t_at);
  if (p == nullptr) return nullptr;
  if (x_start - t_at.byte >= uint32_t{p->gettextlength()} + 1) {
    x_start = x_end = p->gettextlength();
    return p;
  }
  x_start -= t_at.byte;
  x_end -= t_at.byte;
  return p;
}

uint32_t KyField::gettextlength(uint32_t p_card_id) {
  uint32_t t_length = 0;
  KyParagraphRingForEach(getparagraphs(p_card_id), [&](KyParagraph *p) { t_length += p->gettextlength() + 1u; });
  return t_length;
}

KyParagraph *KyField::locaterange(KyParagraph *p_ring, uint32_t &x_start, uint32_t &x_end, uint32_t *r_number) {
  KyParagraph *p = indextoparagraph(p_ring, x_start, x_end);
  if (p == nullptr) return nullptr;
  if (r_number != nullptr) *r_number = m_cursor.line + 1;
  SnapInParagraph(p, x_start, false);
  // The end may lie in a later paragraph: snapped there.
  uint32_t t_end = x_end;
  KyParagraph *e = p;
  while (t_end > e->gettextlength() && e->next() != p_ring) {
    t_end -= e->gettextlength() + 1u;
    e = e->next();
  }
  const uint32_t t_before = t_end;
  SnapInParagraph(e, t_end, true);
  x_end += t_end - t_before;
  return p;
}

void KyField::snapindex(KyParagraph *p_ring, uint32_t &x_index, bool p_forward) {
  uint32_t t_local = x_index, t_ignored = x_index;
  KyParagraph *p = indextoparagraph(p_ring, t_local, t_ignored);
  if (p == nullptr) return;
  const uint32_t t_before = t_local;
  SnapInParagraph(p, t_local, p_forward);
  x_index = x_index - t_before + t_local;
}

bool KyField::settextindex(uint32_t p_card_id, uint32_t p_start, uint32_t p_end, const KyStringSlice &p_text,
                           bool p_unicode) {
  m_state &= ~kKyFieldStateEdited;
  // A script's edit cannot be undone by the user's undo.
  KyControlUndoClear();
  KyParagraph *t_ring = getparagraphs(p_card_id);
  if (t_ring == nullptr) return false;
  const bool t_live = isopen() && t_ring == m_paragraphs;
  if (t_live) {
    clearfound();
    hidecaret();
    DropSelection(m_paragraphs, getflag(kKyFieldFlagListBehavior));
    m_start_paragraph = m_end_paragraph = nullptr;
    if (Kyactivefield == this && (m_state & kKyControlStateFocused) == 0) Kyactivefield = nullptr;
  }
  if (p_end < p_start) p_end = p_start;
  uint32_t t_start = p_start, t_end = p_end;
  KyParagraph *t_first = locaterange(t_ring, t_start, t_end, nullptr);
  // Nothing before the first paragraph changes: the walks after the edit
  // start from it.
  const KyFieldCursor t_first_at = m_cursor;
  // The first paragraph's measures before the edit decide how much to lay
  // out and redraw after it.
  int32_t t_old_height = 0, t_old_width = 0, t_old_ascent = 0, t_old_descent = 0;
  if (t_live) {
    t_old_height = t_first->getheight(m_fixed_height);
    t_first->getextents(t_old_width, t_old_ascent, t_old_descent);
  }
  bool t_restructured = false;
  if (t_end != t_start) {
    const uint32_t t_length = t_first->gettextlength();
    t_first->deletestring(t_start, t_end < t_length ? t_end : t_length);
    // What lies past the first paragraph's line end, that line end counted.
    uint32_t t_rest = t_end > t_length ? t_end - t_length : 0;
    while (t_rest > 0) {
      KyParagraph *t_next = t_first->next();
      if (t_next == t_ring) break;
      t_rest--;
      const uint32_t t_take = t_rest < t_next->gettextlength() ? t_rest : t_next->gettextlength();
      t_next->deletestring(0, t_take);
      t_rest -= t_take;
      if (t_live && (m_focus_paragraph == t_next || m_top_paragraph == t_next)) {
        if (m_top_paragraph == t_next) {
          m_top_paragraph = t_first;
          m_top_y = paragraphy(t_first);
        }
        m_focus_paragraph = t_first;
      }
      // A join the paragraph limit refuses leaves the next line its own.
      if (!t_first->join(false)) break;
      t_restructured = true;
    }
  }
  t_first->setparent(this);
  t_first->setfocusedindex(static_cast<uint16_t>(t_start));
  if (p_text.length != 0) {
    KyParagraph *t_last = nullptr;
    if (t_first->insertlines(p_text.chars, p_text.length, p_unicode, t_last)) t_restructured = true;
  }
  keepcursor(t_first_at);
  if (!t_live) return true;

  // The caret goes after the text put in.
  uint32_t t_caret = p_start + p_text.length, t_caret_end = t_caret;
  KyParagraph *t_focus = indextoparagraph(m_paragraphs, t_caret, t_caret_end);
  m_focus_paragraph = t_focus;
  if ((m_state & kKyControlStateFocused) != 0) t_focus->setfocusedindex(static_cast<uint16_t>(t_caret));
  if (m_top_paragraph == nullptr) m_top_paragraph = m_paragraphs;
  const int32_t t_first_y = paragraphy(t_first);
  redrawedit(t_first, t_first_y, t_restructured, t_old_height, t_old_width, t_old_ascent, t_old_descent);
  // The focus lies at or after the first paragraph of the edit.
  m_focus_y = t_first_y;
  for (KyParagraph *p = t_first; p != m_focus_paragraph && p->next() != m_paragraphs; p = p->next())
    m_focus_y += p->getheight(m_fixed_height);
  if ((m_state & kKyControlStateFocused) != 0) placecaret(false, true);
  return true;
}

void KyField::redrawedit(KyParagraph *p_first, int32_t p_first_y, bool p_restructured, int32_t p_old_height,
                         int32_t p_old_width, int32_t p_old_ascent, int32_t p_old_descent) {
  p_first->layout(false, false);
  const int32_t t_height = p_first->getheight(m_fixed_height);
  int32_t t_width, t_ascent, t_descent;
  p_first->getextents(t_width, t_ascent, t_descent);
  const KyRectangle t_content = getcontentrect();
  // Paragraph offsets are from the content's top less the inset drawing
  // uses.
  const int32_t t_top = int32_t{m_rect.y} + m_border_width + p_first_y - 6;
  int32_t t_bottom;
  if (p_restructured || t_height != p_old_height) {
    relayout(false);
    // What follows moved: down to the content's bottom.
    t_bottom = KyRectangleBottom(t_content);
    // Less text may leave the field scrolled past its end: all of it moves.
    const int32_t t_vscroll = m_vscroll;
    vscroll(0, false);
    if (m_vscroll != t_vscroll) {
      invalidateall();
      return;
    }
  } else {
    // Only the widths moved when the line's ascent and descent stayed: the
    // widest then changes without measuring the other lines, unless the
    // one widest line narrowed.
    const bool t_same_lines = t_ascent == p_old_ascent && t_descent == p_old_descent && m_widest_count != 0 &&
                              t_width < 0xFFFF && p_old_width < 0xFFFF;
    const bool t_was_widest = p_old_width == m_text_width;
    if (t_same_lines && t_width > m_text_width) {
      m_text_width = static_cast<uint16_t>(t_width);
      m_widest_count = 1;
      resetscrollbars(false);
      if (Kyclickfield == this) Kyclickfield = nullptr;
      if (Kyfieldcaret.field == this) placecaret(false, false);
    } else if (t_same_lines && t_was_widest && t_width < p_old_width && m_widest_count > 1) {
      m_widest_count--;
      if (Kyclickfield == this) Kyclickfield = nullptr;
      if (Kyfieldcaret.field == this) placecaret(false, false);
    } else if (t_same_lines && !t_was_widest && t_width == m_text_width) {
      m_widest_count++;
    } else if ((t_was_widest && t_width != p_old_width) || t_width > m_text_width) {
      relayout(false);
    }
    t_bottom = t_top + t_height;
  }
  KyRectangle t_band = t_content;
  const int32_t t_from = t_top > t_content.y ? t_top : t_content.y;
  const int32_t t_to = t_bottom < KyRectangleBottom(t_content) ? t_bottom : KyRectangleBottom(t_content);
  if (t_to <= t_from) return;
  t_band.y = static_cast<int16_t>(t_from);
  t_band.height = static_cast<uint16_t>(t_to - t_from);
  invalidaterect(t_band);
}

// ---------------------------------------------------------------------------
// The chunk layer's seam

namespace {

KyField *AsField(KyObject *p_object) {
  return p_object != nullptr && p_object->gettype() == kKyObjectTypeField ? static_cast<KyField *>(p_object) : nullptr;
}

// The field's byte range of native character offsets [p_start, p_end).
void ToBytes(KyField *p_field, uint32_t p_part_id, int32_t p_start, int32_t p_end, uint32_t &r_start,
             uint32_t &r_end) {
  p_field->charrangetobytes(p_part_id, p_start, p_end, r_start, r_end);
}

bool GetPlainText(KyObject *p_object, uint32_t p_part_id, KyEvalContext &r_text, bool p_native, bool &r_unicode) {
  KyField *t_field = AsField(p_object);
  r_unicode = false;
  if (t_field == nullptr) return false;
  KyParagraphRingForEach(t_field->getparagraphs(p_part_id), [&](KyParagraph *p) {
    KyBlock *t_runs = p->getruns();
    if (t_runs == nullptr) return;
    KyBlock *r = t_runs;
    do {
      if (r->isunicode() && r->getsize() != 0) r_unicode = true;
      r = r->next();
    } while (r != t_runs);
  });
  return t_field->exporttext(p_part_id, !p_native && r_unicode, r_text);
}

bool SetTextIndex(KyObject *p_object, uint32_t p_part_id, int32_t p_start, int32_t p_end, const KyStringSlice &p_text,
                  bool p_unicode) {
  KyField *t_field = AsField(p_object);
  if (t_field == nullptr) return false;
  uint32_t t_start = 0, t_end = 0;
  ToBytes(t_field, p_part_id, p_start, p_end, t_start, t_end);
  return t_field->settextindex(p_part_id, t_start, t_end, p_text, p_unicode);
}

// A byte range of the open card as the chunk layer's character offsets.
void ToChars(KyField *p_field, uint32_t p_start, uint32_t p_end, int32_t &r_start, int32_t &r_end) {
  p_field->indextochar(0, p_start, p_end);
  r_start = static_cast<int32_t>(p_start);
  r_end = static_cast<int32_t>(p_end);
}

bool LocateChar(KyObject *p_object, bool p_whole_line, bool p_word, bool p_click, uint32_t, int32_t &r_start,
                int32_t &r_end) {
  KyField *t_field = AsField(p_object);
  uint32_t s = 0, e = 0;
  if (t_field == nullptr ||
      !t_field->locateatpoint(p_click ? Kyclickloc : Kymouseloc, p_whole_line, p_word, true, true, s, e))
    return false;
  ToChars(t_field, s, e, r_start, r_end);
  return true;
}

bool FoundRange(KyObject *p_object, bool p_line, uint32_t, int32_t &r_start, int32_t &r_end) {
  KyField *t_field = AsField(p_object);
  uint32_t s = 0, e = 0;
  if (t_field == nullptr || !t_field->foundrange(p_line, false, s, e)) return false;
  ToChars(t_field, s, e, r_start, r_end);
  return true;
}

bool SelectedRange(KyObject *p_object, bool p_line, int32_t &r_start, int32_t &r_end) {
  KyField *t_field = AsField(p_object);
  uint32_t s = 0, e = 0;
  if (t_field == nullptr || !t_field->selectedrange(p_line, s, e, false)) return false;
  ToChars(t_field, s, e, r_start, r_end);
  return true;
}

}  // namespace

// The find command's search of one field; the caller's case sensitivity
// is the only setting it uses.
bool KyFieldSearchServices::find(KyControl *p_field, uint32_t p_card_id, uint32_t p_mode, const KyStringSlice &p_text,
                                 bool p_record, bool p_case_sensitive) {
  KyField *t_field = AsField(p_field);
  if (t_field == nullptr) return false;
  KyEvalContext t_context;
  t_context.setcasesensitive(p_case_sensitive);
  return t_field->find(t_context, p_card_id, p_mode, p_text, p_record);
}

void KyFieldSearchServices::clearfound(KyControl *p_field) {
  if (KyField *t_field = AsField(p_field)) t_field->clearfound();
}

void KyFieldSearchServices::showfound(KyControl *p_field) {
  if (KyField *t_field = AsField(p_field)) t_field->showfound();
}

bool KyFieldChunkServices::getplaintext(KyObject *p_field, uint32_t p_part_id, KyEvalContext &r_text, bool p_native,
                                        bool &r_unicode) {
  return GetPlainText(p_field, p_part_id, r_text, p_native, r_unicode);
}

bool KyFieldChunkServices::getlines(KyObject *p_field, uint32_t p_part_id, uint32_t p_first, uint32_t p_count,
                                    KyEvalContext &r_text, int32_t &r_start, bool &r_found) {
  KyField *t_field = AsField(p_field);
  r_start = 0;
  r_found = false;
  if (t_field == nullptr) return false;
  uint32_t t_start = 0;
  if (!t_field->exportlines(p_part_id, p_first, p_count, r_text, t_start, r_found)) return false;
  if (t_start > INT32_MAX) return false;
  r_start = static_cast<int32_t>(t_start);
  return true;
}

bool KyFieldChunkServices::countlines(KyObject *p_field, uint32_t p_part_id, uint32_t &r_count) {
  KyField *t_field = AsField(p_field);
  r_count = 0;
  if (t_field == nullptr) return false;
  r_count = t_field->countlines(p_part_id);
  return true;
}

bool KyFieldChunkServices::settextindex(KyObject *p_field, uint32_t p_part_id, int32_t p_start, int32_t p_end,
                                        const KyStringSlice &p_text, bool p_unicode) {
  return SetTextIndex(p_field, p_part_id, p_start, p_end, p_text, p_unicode);
}

bool KyFieldChunkServices::locatechar(KyObject *p_field, bool p_whole_line, bool p_word, bool p_click,
                                      uint32_t p_part_id, int32_t &r_start, int32_t &r_end) {
  return LocateChar(p_field, p_whole_line, p_word, p_click, p_part_id, r_start, r_end);
}

bool KyFieldChunkServices::foundrange(KyObject *p_field, bool p_line, uint32_t p_part_id, int32_t &r_start,
                                      int32_t &r_end) {
  return FoundRange(p_field, p_line, p_part_id, r_start, r_end);
}

bool KyFieldChunkServices::selectedrange(KyObject *p_field, bool p_line, int32_t &r_start, int32_t &r_end) {
  return SelectedRange(p_field, p_line, r_start, r_end);
}
