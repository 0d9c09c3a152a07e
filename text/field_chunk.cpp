// A field's text by chunk: replacing a byte range of a card's text, and
// the chunk layer's seam onto it.
//
// Rules kept here:
// - a range is bytes over the card's paragraphs, each counting its length
//   plus one for its line end; an index past the text is clamped to its end;
// - the chunk layer counts native characters: its offsets are turned into
//   the field's bytes before anything is located;
// - runs keep their styles: bytes are deleted and inserted inside the runs,
//   and a removed line end joins the next paragraph onto the first;
// - paragraphs an edit removes may have been the field's focus, top or
//   selection: those are reset before the open card is laid out again.
#include <cstring>

#include "core/eval_context.h"
#include "core/install_hook.h"
#include "script/chunk_services.h"
#include "text/block.h"
#include "text/field.h"
#include "text/paragraph.h"
#include "text/paragraph_ring.h"

KyParagraph *KyField::indextoparagraph(KyParagraph *p_ring, uint32_t &x_start, uint32_t &x_end) {
  KyParagraph *p = p_ring;
  if (p == nullptr) return nullptr;
  while (x_start >= uint32_t{p->gettextlength()} + 1) {
    if (p->next() == p_ring) {
      x_start = x_end = p->gettextlength();
      return p;
    }
    x_start -= p->gettextlength() + 1;
    x_end -= p->gettextlength() + 1;
    p = p->next();
  }
  return p;
}

uint32_t KyField::gettextlength(uint32_t p_card_id) {
  uint32_t t_length = 0;
  KyParagraphRingForEach(getparagraphs(p_card_id), [&](KyParagraph *p) { t_length += p->gettextlength() + 1u; });
  return t_length;
}

bool KyField::settextindex(uint32_t p_card_id, uint32_t p_start, uint32_t p_end, const KyStringSlice &p_text,
                           bool p_unicode) {
  m_state &= ~kKyFieldStateEdited;
  KyParagraph *t_ring = getparagraphs(p_card_id);
  if (t_ring == nullptr) return false;
  const bool t_live = isopen() && t_ring == m_paragraphs;
  if (p_end < p_start) p_end = p_start;
  uint32_t t_start = p_start, t_end = p_end;
  KyParagraph *t_first = indextoparagraph(t_ring, t_start, t_end);
  t_first->setselectionindices(kKyParagraphNoIndex, kKyParagraphNoIndex, kKyParagraphNoIndex);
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
      if (t_live && (m_focus_paragraph == t_next || m_top_paragraph == t_next || m_start_paragraph == t_next ||
                     m_end_paragraph == t_next)) {
        m_focus_paragraph = m_top_paragraph = m_paragraphs;
        m_start_paragraph = m_end_paragraph = nullptr;
      }
      // A join the paragraph limit refuses leaves the next line its own.
      if (!t_first->join(false)) break;
    }
  }
  t_first->setparent(this);
  t_first->setfocusedindex(static_cast<uint16_t>(t_start));
  if (p_text.length != 0) {
    KyParagraph *t_last = nullptr;
    t_first->insertlines(p_text.chars, p_text.length, p_unicode, t_last);
  }
  if (t_live) {
    const int32_t t_vscroll = m_vscroll, t_hscroll = m_hscroll;
    resetselection();
    relayout(true);
    vscroll(t_vscroll, false);
    hscroll(t_hscroll, false);
    invalidateall();
  }
  return true;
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
  if (p_start < 0) p_start = 0;
  if (p_end < p_start) p_end = p_start;
  r_start = 0;
  r_end = p_field->gettextlength(p_part_id);
  p_field->chartoindex(p_part_id, r_start, r_end, static_cast<uint32_t>(p_start),
                       static_cast<uint32_t>(p_end - p_start));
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

bool ExportRange(KyObject *p_object, uint32_t p_part_id, KyEvalContext &r_text, int32_t p_start, int32_t p_end,
                 bool p_unicode) {
  KyField *t_field = AsField(p_object);
  bool t_unicode = false;
  if (t_field == nullptr || !GetPlainText(p_object, p_part_id, r_text, true, t_unicode)) return false;
  const int32_t t_length = static_cast<int32_t>(r_text.gettextorempty().length);
  if (p_start < 0) p_start = 0;
  if (p_end > t_length) p_end = t_length;
  if (p_end < p_start) p_end = p_start;
  (void)p_unicode;
  r_text.substring(static_cast<uint32_t>(p_start), static_cast<uint32_t>(p_end));
  return r_text.ownstring();
}

bool SetTextIndex(KyObject *p_object, uint32_t p_part_id, int32_t p_start, int32_t p_end, const KyStringSlice &p_text,
                  bool p_unicode) {
  KyField *t_field = AsField(p_object);
  if (t_field == nullptr) return false;
  uint32_t t_start = 0, t_end = 0;
  ToBytes(t_field, p_part_id, p_start, p_end, t_start, t_end);
  return t_field->settextindex(p_part_id, t_start, t_end, p_text, p_unicode);
}

int32_t CountChars(KyObject *p_object, uint32_t p_part_id, int32_t p_start, int32_t p_end) {
  KyField *t_field = AsField(p_object);
  if (t_field == nullptr || p_end <= p_start || p_start < 0) return 0;
  return static_cast<int32_t>(
      t_field->countchars(p_part_id, static_cast<uint32_t>(p_start), static_cast<uint32_t>(p_end)));
}

void CharToIndex(KyObject *p_object, uint32_t p_part_id, int32_t &x_start, int32_t &x_end, int32_t p_first,
                 int32_t p_count) {
  KyField *t_field = AsField(p_object);
  if (t_field == nullptr || p_first < 0 || p_count < 0 || x_start < 0 || x_end < x_start) return;
  uint32_t t_start = static_cast<uint32_t>(x_start), t_end = static_cast<uint32_t>(x_end);
  t_field->chartoindex(p_part_id, t_start, t_end, static_cast<uint32_t>(p_first), static_cast<uint32_t>(p_count));
  x_start = static_cast<int32_t>(t_start);
  x_end = static_cast<int32_t>(t_end);
}

}  // namespace

void KyFieldInstallChunkHooks() {
  KyInstallHook(Kychunkfieldhooks.getplaintext, &GetPlainText);
  KyInstallHook(Kychunkfieldhooks.exportrange, &ExportRange);
  KyInstallHook(Kychunkfieldhooks.settextindex, &SetTextIndex);
  KyInstallHook(Kychunkfieldhooks.countchars, &CountChars);
  KyInstallHook(Kychunkfieldhooks.chartoindex, &CharToIndex);
}
