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
// - plain text comes in without run styles of its own, the paragraph
//   holding the start keeps its attributes, and the line after the range
//   keeps its own;
// - for the styled forms (htmlText, rtfText, styledText) an empty line
//   before the range takes the first new paragraph's attributes.
#include <cstring>

#include "core/error_add.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/variable.h"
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

}  // namespace

bool KyFieldSpliceRing(KyField &p_field, KyParagraph *p_card_ring, uint32_t p_start, KyParagraphRing p_new,
                       bool p_styled) {
  KyParagraph *t_head = nullptr;
  uint32_t t_at = 0;
  KyFieldRangeForEach(p_card_ring, p_start, p_start, [&](const KyFieldRangeStep &p_step) {
    t_head = p_step.paragraph;
    t_at = p_step.start;
    return false;
  });
  if (t_head == nullptr) return false;
  t_head->setfocusedindex(static_cast<uint16_t>(t_at));
  KyParagraph *t_tail = t_head->split();
  if (t_tail == nullptr) return false;
  for (KyParagraph *p : p_new) p->setparent(&p_field);
  KyParagraph *t_last = p_new.last();
  // The new paragraphs join the card's ring, which its record owns.
  KyParagraph *t_first = p_new.release();
  t_head->splitat(t_first);
  KyParagraph::notechange();
  // A join the length limit refuses leaves the two paragraphs apart.
  const bool t_single = t_last == t_first;
  if (t_head->join(!p_styled) && t_single) t_last = t_head;
  t_last->join(false);
  t_head->joinruns();
  t_last->joinruns();
  return true;
}

namespace {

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
KyParagraphRing ImportRing(KyField &p_field, KyPropertyCode p_which, KyEvalContext &p_value, bool &r_styled) {
  r_styled = p_which != kKyPropertyText && p_which != kKyPropertyUnicodeText;
  if (p_which == kKyPropertyStyledText) {
    // A value that is no styledText array reads as no text, as for the
    // whole field.
    KyParagraphRing t_ring = p_field.importstyledtext(p_value);
    return !t_ring.empty() ? std::move(t_ring) : p_field.texttoparagraphs(KyStringSliceMake("", 0), false);
  }
  const KyStringSlice t_text = p_value.ensurestring() ? p_value.getstring() : KyStringSliceMake("", 0);
  switch (p_which) {
    case kKyPropertyText:
    case kKyPropertyUnicodeText: return p_field.texttoparagraphs(t_text, p_which == kKyPropertyUnicodeText);
    case kKyPropertyRtfText: return p_field.importrtf(t_text);
    default: {
      // Images an HTML text names load while it is read, and their
      // messages must not start another set of this field's text.
      if (p_field.getstate(kKyFieldStateSettingText)) {
        if (Kyresult != nullptr)
          Kyresult->setstring(KyStringSliceFromCString("can't set HTMLtext while images are loading"));
        return KyParagraphRing();
      }
      p_field.setstate(true, kKyFieldStateSettingText);
      KyParagraphRing t_ring = p_field.importhtml(t_text);
      p_field.setstate(false, kKyFieldStateSettingText);
      return t_ring;
    }
  }
}

}  // namespace

bool KyFieldRangeSetText(KyField &p_field, uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value,
                         uint32_t p_start, uint32_t p_end) {
  // The value is read first: nothing it holds can be refused once the
  // range is gone or the focus has moved.
  bool t_styled = false;
  KyParagraphRing t_new = ImportRing(p_field, p_which, p_value, t_styled);
  if (t_new.empty()) return false;
  const bool t_focused = (p_field.getstate() & kKyControlStateFocused) != 0;
  if (t_focused && !FocusOutLeavesText(p_field, p_part_id)) return false;
  if (!p_field.settextindex(p_part_id, p_start, p_end, KyStringSliceMake("", 0), false)) return false;
  KyParagraph *t_ring = p_field.getparagraphs(p_part_id);
  const bool t_live = p_field.isopen() && t_ring == p_field.peekparagraphs();
  if (t_live)
    for (KyParagraph *p : t_new) p->open(p_field.gettextfont());
  if (!KyFieldSpliceRing(p_field, t_ring, p_start, std::move(t_new), t_styled)) return false;
  if (t_live) {
    p_field.resetselection();
    p_field.relayout(true);
    p_field.resetscrollbars(true);
    p_field.invalidateall();
  }
  if (t_focused) p_field.focusin();
  return true;
}
