// A field range replaced by a value in a text form: the range is deleted,
// the value becomes paragraphs of its own, and those are spliced in at the
// range's start, the first joined onto the text before it and the last onto
// the text after it.
//
// Rules kept here:
// - the value is read into paragraphs before anything changes, so a value
//   a reader refuses leaves the text and the focus as they were;
// - a field with the keyboard focus then gets its focus-out, and that runs
//   script: a handler may delete the field or change its text, after which
//   the range no longer names what the caller meant. The set then fails
//   with the text as the handler left it rather than edit a field that is
//   going or text that moved;
// - the new paragraphs carry no run styles of their own (plain text is
//   plain), the paragraph holding the start keeps its attributes, and the
//   line after the range keeps its own;
// - only text and unicodeText have their importers in this build; the
//   styled forms fail with kKyErrorNotAvailable.
#include <cstring>

#include "core/error_add.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "objects/object.h"
#include "text/field.h"
#include "text/field_range.h"
#include "text/paragraph.h"
#include "text/paragraph_ring.h"

namespace {

bool SameText(KyEvalContext &a, KyEvalContext &b) {
  const KyStringSlice x = a.gettextorempty(), y = b.gettextorempty();
  return x.length == y.length && memcmp(x.chars, y.chars, x.length) == 0;
}

// The value as a ring of plain paragraphs (line feeds split them), or null
// when out of memory.
KyParagraph *MakeRing(KyField &p_field, const KyStringSlice &p_text, bool p_unicode) {
  KyParagraph *t_ring = KyNew<KyParagraph>();
  if (t_ring == nullptr) return nullptr;
  t_ring->setparent(&p_field);
  const uint32_t t_length = p_unicode ? p_text.length & ~1u : p_text.length;
  if (t_length != 0) {
    KyParagraph *t_last = nullptr;
    t_ring->insertlines(p_text.chars, t_length, p_unicode, t_last);
  }
  return t_ring;
}

// Puts the ring into the card's text at p_start, which is then a paragraph
// boundary no longer: the first new paragraph joins the one before it, the
// last the one after it; the head keeps its attributes, except that an
// empty head of a styled form takes the first new paragraph's. False when
// out of memory (the ring is freed).
bool SpliceRing(KyField &p_field, KyParagraph *p_card_ring, uint32_t p_start, KyParagraph *p_new, bool p_styled) {
  KyParagraph *t_head = nullptr;
  uint32_t t_at = 0;
  KyFieldRangeForEach(p_card_ring, p_start, p_start, [&](const KyFieldRangeStep &p_step) {
    t_head = p_step.paragraph;
    t_at = p_step.start;
    return false;
  });
  if (t_head == nullptr) {
    KyParagraphRingDestroy(p_new);
    return false;
  }
  t_head->setfocusedindex(static_cast<uint16_t>(t_at));
  KyParagraph *t_tail = t_head->split();
  if (t_tail == nullptr) {
    KyParagraphRingDestroy(p_new);
    return false;
  }
  KyParagraph *t_last = p_new->prev();
  t_head->splitat(p_new);
  KyParagraphRingForEach(p_new, [&](KyParagraph *p) { p->setparent(&p_field); });
  // A join the length limit refuses leaves the two paragraphs apart.
  const bool t_single = t_last == p_new;
  if (t_head->join(!p_styled) && t_single) t_last = t_head;
  t_last->join(false);
  t_head->joinruns();
  t_last->joinruns();
  return true;
}

// Sends the focus-out; false when its handlers deleted the field or
// changed the card's text.
bool FocusOutLeavesText(KyField &p_field, uint32_t p_part_id) {
  KyObjectHandle *t_handle = p_field.gethandle();
  if (t_handle == nullptr) return false;
  KyEvalContext t_before, t_after;
  if (!p_field.exporttext(p_part_id, true, t_before)) {
    KyObjectHandleRelease(t_handle);
    return false;
  }
  p_field.focusout();
  const bool t_gone = !t_handle->exists();
  KyObjectHandleRelease(t_handle);
  return !t_gone && p_field.exporttext(p_part_id, true, t_after) && SameText(t_before, t_after);
}

// The value as new paragraphs, or null with the error added.
KyParagraph *ImportRing(KyField &p_field, KyPropertyCode p_which, KyEvalContext &p_value, bool &r_styled) {
  r_styled = false;
  const KyStringSlice t_text = p_value.ensurestring() ? p_value.getstring() : KyStringSliceMake("", 0);
  switch (p_which) {
    case kKyPropertyText:
    case kKyPropertyUnicodeText: return MakeRing(p_field, t_text, p_which == kKyPropertyUnicodeText);
    case kKyPropertyHtmlText:
    case kKyPropertyRtfText:
    case kKyPropertyStyledText: KyFieldRangeNotAvailable(p_which); return nullptr;
    default: KyExecErrorAdd(kKyErrorFieldRangeProperty, 0, 0); return nullptr;
  }
}

}  // namespace

bool KyFieldRangeSetText(KyField &p_field, uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value,
                         uint32_t p_start, uint32_t p_end) {
  // The value is read first: nothing it holds can be refused once the
  // range is gone or the focus has moved.
  bool t_styled = false;
  KyParagraph *t_new = ImportRing(p_field, p_which, p_value, t_styled);
  if (t_new == nullptr) return false;
  const bool t_focused = (p_field.getstate() & kKyControlStateFocused) != 0;
  if (t_focused && !FocusOutLeavesText(p_field, p_part_id)) {
    KyParagraphRingDestroy(t_new);
    return false;
  }
  if (!p_field.settextindex(p_part_id, p_start, p_end, KyStringSliceMake("", 0), false)) {
    KyParagraphRingDestroy(t_new);
    return false;
  }
  KyParagraph *t_ring = p_field.getparagraphs(p_part_id);
  const bool t_live = p_field.isopen() && t_ring == p_field.peekparagraphs();
  if (t_live) KyParagraphRingForEach(t_new, [&](KyParagraph *p) { p->open(p_field.gettextfont()); });
  if (!SpliceRing(p_field, t_ring, p_start, t_new, t_styled)) return false;
  if (t_live) {
    p_field.resetselection();
    p_field.relayout(true);
    p_field.resetscrollbars(true);
    p_field.invalidateall();
  }
  if (t_focused) p_field.focusin();
  return true;
}
