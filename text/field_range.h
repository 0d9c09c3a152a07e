// What the reading and the setting of a field range's text properties
// share: which level a property lives on, and the walk over the paragraphs
// a byte range reaches.
//
// A range reaches the paragraph holding its start and every later one that
// starts before its end, so a range ending exactly at a paragraph's first
// byte leaves that paragraph out.
//
// Main thread only.
#ifndef KY_TEXT_FIELD_RANGE_H
#define KY_TEXT_FIELD_RANGE_H

#include <cstdint>

#include "script/keyword_codes.h"
#include "text/paragraph.h"

class KyEvalContext;
class KyField;

// Execution errors of setting a range property (codes only).
enum : uint16_t {
  kKyErrorFieldRangeProperty = 200,  // a property a range cannot take
  kKyErrorFieldBadTextShift = 203,   // not a 16-bit integer
};

// The properties held once per paragraph (KyParagraphAttrs); backColor is
// one of them over whole lines only.
bool KyFieldRangeIsParagraphProperty(KyPropertyCode p_which, bool p_whole_lines);
// The properties that give or take the range's content in one text form.
bool KyFieldRangeIsTextForm(KyPropertyCode p_which);

// Replaces the range by the value in a text form (field_range_text.cpp).
bool KyFieldRangeSetText(KyField &p_field, uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value,
                         uint32_t p_start, uint32_t p_end);
// Puts the ring (taken) into the card's text at p_start, which is then a
// paragraph boundary no longer: the first new paragraph joins the one
// before it, the last the one after it; the head keeps its attributes,
// except that an empty head of a styled form takes the first new
// paragraph's. False when out of memory (the ring is freed).
bool KyFieldSpliceRing(KyField &p_field, KyParagraph *p_card_ring, uint32_t p_start, KyParagraphRing p_new,
                       bool p_styled);

// One paragraph of a range: the part of [start, end) inside it (end may
// pass its length: the range goes on) and the index of its first byte.
struct KyFieldRangeStep {
  KyParagraph *paragraph;
  uint32_t start;
  uint32_t end;
  uint32_t offset;
  uint32_t number;  // from 1
};

// Calls p_do(step) for each paragraph the range reaches, from the ring's
// start; p_do answers false to stop. An index past the text is the text's
// end.
template <typename F>
void KyFieldRangeForEach(KyParagraph *p_ring, uint32_t p_start, uint32_t p_end, F p_do) {
  if (p_ring == nullptr) return;
  if (p_end < p_start) p_end = p_start;
  KyParagraph *p = p_ring;
  uint32_t t_offset = 0, t_number = 1;
  while (p_start >= t_offset + p->gettextlength() + 1u && p->next() != p_ring) {
    t_offset += p->gettextlength() + 1u;
    p = p->next();
    t_number++;
  }
  if (p_start > t_offset + p->gettextlength()) p_start = p_end = t_offset + p->gettextlength();
  KyFieldRangeStep t_step{p, p_start - t_offset, p_end - t_offset, t_offset, t_number};
  for (;;) {
    if (!p_do(t_step)) return;
    const uint32_t t_next = t_step.offset + t_step.paragraph->gettextlength() + 1u;
    if (t_step.paragraph->next() == p_ring || p_end <= t_next) return;
    t_step.paragraph = t_step.paragraph->next();
    t_step.start = 0;
    t_step.end = p_end - t_next;
    t_step.offset = t_next;
    t_step.number++;
  }
}

#endif
