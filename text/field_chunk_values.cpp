// What scripts read about a field's text by position: chunk descriptions
// ("char 2 to 4 of field 1"), the found and the selected range, the chunk
// at the last click or under the mouse, and the hilited lines of a list.
//
// Rules kept here:
// - ranges are bytes over the card's paragraphs (each counting its length
//   plus one for its line end); descriptions count characters, so a UTF-16
//   character counts once;
// - a caret is a range with start = end: at index 4 it reads "char 5 to 4";
// - the found and selected values are empty when there is nothing found or
//   selected, the location values empty while the field is closed;
// - points are card coordinates; a paragraph's band starts at its vertical
//   offset less the 6 pixels drawing leaves above the text.
#include <cmath>
#include <cstring>

#include "core/eval_context.h"
#include "core/memory.h"
#include "core/screen.h"
#include "objects/interface_state.h"
#include "objects/stack.h"
#include "objects/text_styles.h"
#include "text/block.h"
#include "text/field.h"
#include "text/paragraph.h"
#include "text/paragraph_ring.h"

namespace {

// The byte index of a paragraph's first byte.
uint32_t ParagraphStart(KyParagraph *p_ring, KyParagraph *p_paragraph) {
  // Adds up the paragraphs ahead of the wanted one: after paragraphs of 3 and 5 bytes the third
  // starts at 4 + 6 = 10. Asked for a paragraph outside the ring, it stops after one round and
  // returns the length of the whole ring.
  uint32_t t_index = 0;
  for (KyParagraph *p = p_ring; p != p_paragraph; p = p->next()) {
    t_index += p->gettextlength() + 1u;
    if (p->next() == p_ring) break;
  }
  return t_index;
}

// Either of the two low state bits makes a line count as hilited.
bool IsHilited(KyParagraph *p_paragraph) { return (p_paragraph->getstate() & 3) != 0; }

// The field's number among the card's fields, rounded half up, negative 0.
uint32_t FieldNumber(KyField *p_field) {
  KyEvalContext t_number;
  if (p_field->getprop(0, kKyPropertyNumber, t_number, false) != kKyExecStatusNormal || !t_number.ensurenumber())
    return 0;
  const double t_value = t_number.getnumber();
  // Written as a negated test so that NaN fails it too; a plain "less than 0" would let NaN
  // through to the integer cast below.
  if (!(t_value >= 0)) return 0;
  // 2.5 becomes 3. The mask keeps 16 bits, so 65536 wraps to 0.
  return uint32_t(uint64_t(t_value + 0.5) & 0xFFFF);
}

// "field", or "card field" for a card's own field under hcAddressing.
const char *FieldWord(KyField *p_field) {
  KyObject *t_parent = p_field->getparent();
  KyStack *t_stack = p_field->getstack();
  // Both conditions must hold: a field whose parent is some other object, or that has no stack,
  // reads plain "field".
  return t_parent != nullptr && t_parent->gettype() == kKyObjectTypeCard && t_stack != nullptr &&
                 t_stack->hcaddressing()
             ? "card field"
             : "field";
}

}  // namespace

// ---------------------------------------------------------------------------
// Descriptions

bool KyField::charchunk(KyEvalContext &r_result, uint32_t p_start, uint32_t p_end) {
  // Turns both byte indexes into character indexes in place. Only the start then gets 1 added: the
  // range is 0-based with its end left out, which equals the 1-based number of its last character,
  // so 1 and 4 read "char 2 to 4".
  indextochar(0, p_start, p_end);
  return r_result.setformat("char %u to %u of %s %u", p_start + 1, p_end, FieldWord(this), FieldNumber(this));
}

bool KyField::linechunk(KyEvalContext &r_result, uint32_t p_start, uint32_t p_end) {
  KyParagraph *t_ring = getparagraphs(0);
  uint32_t t_sum = 0, t_line = 0, t_first = 0;
  KyParagraph *p = t_ring;
  // The first line whose running end passes start, then on to the one that
  // reaches end.
  while (p != nullptr) {
    t_sum += p->gettextlength() + 1u;
    t_line++;
    if (t_first == 0 && t_sum > p_start) t_first = t_line;
    if (t_first != 0 && t_sum >= p_end) break;
    p = p->next() == t_ring ? nullptr : p->next();
  }
  // A start past the end of the text falls back to the last line.
  if (t_first == 0) t_first = t_line;
  if (t_line <= t_first)
    return r_result.setformat("line %u of %s %u", t_first, FieldWord(this), FieldNumber(this));
  return r_result.setformat("line %u to %u of %s %u", t_first, t_line, FieldWord(this), FieldNumber(this));
}

// Gives the card position of a single index; describerange passes the start of its range, so the
// end has no influence on the result.
bool KyField::locchunk(KyEvalContext &r_result, uint32_t p_index) {
  if (!isopen() || m_paragraphs == nullptr) {
    r_result.setempty();
    return true;
  }
  // indextoparagraph rewrites its index arguments to count from the paragraph it returns, so it
  // gets copies. The second one is needed for the call alone.
  uint32_t t_local = p_index, t_ignored = p_index;
  KyParagraph *p = indextoparagraph(m_paragraphs, t_local, t_ignored);
  int32_t x = 0, y = 0;
  p->indextoloc(t_local, m_fixed_height, x, y);
  // locateatpoint subtracts this same horizontal offset, the 2 included. The two must change
  // together, or a location and the character found there drift apart.
  x += int32_t{m_rect.x} + m_border_width + m_left_margin - m_hscroll - 2;
  y += int32_t{m_rect.y} + m_border_width + paragraphy(p) - 6;
  return r_result.setpoint(static_cast<int16_t>(x), static_cast<int16_t>(y));
}

// Turns a byte range into one of four answers: a character chunk, a line chunk, a location or the
// text itself. The found, selected and point values share it, so they word their answers alike.
bool KyField::describerange(Description p_kind, uint32_t p_start, uint32_t p_end, KyEvalContext &r_result) {
  switch (p_kind) {
    case kDescribeChunk: return charchunk(r_result, p_start, p_end);
    case kDescribeLine: return linechunk(r_result, p_start, p_end);
    case kDescribeLoc: return locchunk(r_result, p_start);
    case kDescribeText: break;
  }
  // The range's plain 8-bit text, UTF-16 runs converted.
  return exportrange(0, r_result, p_start, p_end, false);
}

// ---------------------------------------------------------------------------
// Found and selected ranges

bool KyField::foundrange(bool p_whole_line, bool p_line_end, uint32_t &r_start, uint32_t &r_end) {
  // A found length of 0 is the mark for nothing found; the outputs are then left unset.
  if (m_found_length == 0) return false;
  r_start = uint32_t(m_found_index);
  r_end = r_start + m_found_length;
  if (!p_whole_line) return true;
  KyParagraph *t_ring = getparagraphs(0);
  uint32_t t_local = r_start, t_ignored = r_start;
  KyParagraph *p = indextoparagraph(t_ring, t_local, t_ignored);
  // t_local now counts from the paragraph, so taking it off leaves the paragraph's start. With
  // paragraphs of 3 and 5 bytes, text found at 6 has a local index of 2 and its line starts at 4.
  // The end is 9 even with p_line_end, because the last paragraph has no line end to include.
  r_start -= t_local;
  r_end = r_start + p->gettextlength() + (p_line_end && p->next() != t_ring ? 1 : 0);
  return true;
}

// Answers from one of three sources: the hilited lines of a list, a selection in the paragraphs,
// or the caret as an empty range. A list ignores both p_whole_line and p_inactive. On false the
// outputs may be unset, so callers must test the result first.
bool KyField::selectedrange(bool p_whole_line, uint32_t &r_start, uint32_t &r_end, bool p_inactive) {
  KyParagraph *t_ring = m_paragraphs;
  if (!isopen() || t_ring == nullptr) return false;
  if (getflag(kKyFieldFlagListBehavior)) {
    // The first unbroken run of hilited lines.
    uint32_t t_index = 0;
    bool t_in = false;
    KyParagraph *p = t_ring;
    do {
      if (IsHilited(p)) {
        if (!t_in) r_start = t_index;
        t_in = true;
        // Moves on with each line of the run and leaves out the last line end: lines of 3 and 5
        // bytes, both hilited, give 0 to 9.
        r_end = t_index + p->gettextlength();
      } else if (t_in) {
        break;
      }
      t_index += p->gettextlength() + 1u;
      p = p->next();
    } while (p != t_ring);
    return t_in;
  }
  if (!p_inactive && Kyactivefield != this) return false;
  if (m_focus_paragraph == nullptr) return false;
  // seltext sets the start and end paragraphs only when a selection spans several; null means that
  // it lies within the focus paragraph.
  KyParagraph *t_first = m_start_paragraph != nullptr ? m_start_paragraph : m_focus_paragraph;
  KyParagraph *t_last = m_end_paragraph != nullptr ? m_end_paragraph : m_focus_paragraph;
  const uint32_t t_first_at = ParagraphStart(t_ring, t_first);
  const uint32_t t_last_at = t_last == t_first ? t_first_at : ParagraphStart(t_ring, t_last);
  auto t_line_end = [t_ring](KyParagraph *p) { return p->next() != t_ring ? 1u : 0u; };
  if (t_first->isselected() || t_first != t_last) {
    uint32_t s, e, t_ignored;
    // The start comes from the first paragraph and the end from the last, each local to its own
    // paragraph. With paragraphs of 3 and 5 bytes, a local start of 1 and end of 2 give 1 to 4 + 2
    // = 6, or 0 to 9 for whole lines.
    t_first->getselectionrange(s, t_ignored);
    t_last->getselectionrange(t_ignored, e);
    r_start = t_first_at + (p_whole_line ? 0 : s);
    r_end = t_last_at + (p_whole_line ? t_last->gettextlength() + t_line_end(t_last) : e);
    return true;
  }
  if (p_whole_line) {
    r_start = t_first_at;
    r_end = t_first_at + t_first->gettextlength() + t_line_end(t_first);
  } else {
    r_start = r_end = t_first_at + t_first->getfocusedindex();
  }
  return true;
}

bool KyField::foundvalue(Description p_kind, KyEvalContext &r_result) {
  uint32_t s = 0, e = 0;
  if (!foundrange(false, false, s, e)) {
    r_result.setempty();
    return true;
  }
  return describerange(p_kind, s, e, r_result);
}

// Having no selection is a success with an empty value; false is left for a description that
// failed. For a list, the chunk, line and location cover only the first run of hilited lines,
// while the text gathers them all.
bool KyField::selectedvalue(Description p_kind, KyEvalContext &r_result, bool p_inactive) {
  uint32_t s = 0, e = 0;
  if (!selectedrange(false, s, e, p_inactive)) {
    r_result.setempty();
    return true;
  }
  if (p_kind != kDescribeText || !getflag(kKyFieldFlagListBehavior)) return describerange(p_kind, s, e, r_result);
  // A list's selected text is every hilited line.
  KyEvalContext t_line;
  bool t_first = true;
  bool t_ok = true;
  uint32_t t_index = 0;
  r_result.setempty();
  KyParagraphRingForEach(m_paragraphs, [&](KyParagraph *p) {
    if (t_ok && IsHilited(p)) {
      t_ok = describerange(kDescribeText, t_index, t_index + p->gettextlength(), t_line) &&
             r_result.concat(t_line.gettextorempty(), kKyConcatDelimiterLineFeed, t_first);
      t_first = false;
    }
    // Advances for unhilited lines too, since t_index must stay the byte start of the next
    // paragraph.
    t_index += p->gettextlength() + 1u;
  });
  return t_ok;
}

// ---------------------------------------------------------------------------
// Points

bool KyField::locateatpoint(KyPoint p_point, bool p_line, bool p_word, bool p_inside_only, bool p_line_end,
                            uint32_t &r_start, uint32_t &r_end) {
  // Finds the text under a card point by walking down from the top paragraph, whose vertical
  // offset is already known, so that no heights above it need measuring. The byte index still has
  // to count from the start of the ring.
  if (!isopen() || m_paragraphs == nullptr || m_top_paragraph == nullptr) return false;
  KyParagraph *t_ring = m_paragraphs;
  uint32_t t_index = ParagraphStart(t_ring, m_top_paragraph);
  KyParagraph *p = m_top_paragraph;
  int32_t t_top = int32_t{m_rect.y} + m_border_width + m_top_y - 6;
  int32_t t_height = p->getheight(m_fixed_height);
  // Bands include their top and exclude their bottom: with a top of 100 and a height of 16, a
  // point at 116 belongs to the next paragraph. The walk halts at the last paragraph, so only
  // there can the point still lie below the band.
  while (p_point.y >= t_top + t_height && p->next() != t_ring) {
    t_index += p->gettextlength() + 1u;
    t_top += t_height;
    p = p->next();
    t_height = p->getheight(m_fixed_height);
  }
  if (p_inside_only && p_point.y >= t_top + t_height) return false;
  const bool t_list = getflag(kKyFieldFlagListBehavior);
  // In a list a word request takes the whole line, and the line end is left out whatever
  // p_line_end says. An empty line still counts as located here, unlike an empty character range
  // below.
  if (p_line || (p_word && t_list)) {
    r_start = t_index;
    r_end = t_index + p->gettextlength() + (p_line_end && !t_list && p->next() != t_ring ? 1 : 0);
    return true;
  }
  const int32_t t_origin = int32_t{m_rect.x} + m_border_width + m_left_margin - m_hscroll - 2;
  uint32_t t_at = 0, t_extent = 0;
  p->loctoindex(p_point.x - t_origin, p_point.y - t_top, m_fixed_height, t_at, t_extent, p_word, p_inside_only);
  // Keeps the range from running backwards; an extent before the start becomes an empty range,
  // which is reported as not found.
  if (t_extent < t_at) t_extent = t_at;
  r_start = t_index + t_at;
  r_end = t_index + t_extent;
  return r_end != r_start;
}

bool KyField::pointvalue(PointValue p_kind, bool p_use_click, KyEvalContext &r_result) {
  const bool t_line = p_kind == kPointLine;
  const bool t_word = p_kind == kPointChunk || p_kind == kPointText || t_line;
  uint32_t s = 0, e = 0;
  if (!locateatpoint(p_use_click ? Kyclickloc : Kymouseloc, t_line, t_word, true, true, s, e)) {
    r_result.setempty();
    return true;
  }
  switch (p_kind) {
    case kPointChar:
    case kPointText: return describerange(kDescribeText, s, e, r_result);
    case kPointLine: return linechunk(r_result, s, e);
    default: return charchunk(r_result, s, e);
  }
}

// Returns the start of the paragraph at a height. p_y is in the same frame as m_top_y, with no
// field position or border added. With a top of 0 and heights of 16, a p_y of 20 gives the second
// paragraph; anything lower than the text gives the last one.
uint32_t KyField::ytoindex(int32_t p_y) {
  KyParagraph *t_ring = m_paragraphs;
  if (!isopen() || t_ring == nullptr || m_top_paragraph == nullptr) return 0;
  uint32_t t_index = ParagraphStart(t_ring, m_top_paragraph);
  int32_t y = m_top_y;
  for (KyParagraph *p = m_top_paragraph; p->next() != t_ring; p = p->next()) {
    y += p->getheight(m_fixed_height);
    if (y > p_y) break;
    t_index += p->gettextlength() + 1u;
  }
  return t_index;
}

bool KyField::locatelink(KyPoint p_point, uint32_t &r_start, uint32_t &r_end, KyRectangle &r_rect) {
  uint32_t s = 0, e = 0;
  // Asks for a character, not a word, so that s falls in the run under the point and its style
  // decides whether this is a link.
  if (!locateatpoint(p_point, false, false, true, false, s, e)) return false;
  uint32_t t_local = s, t_ignored = s;
  KyParagraph *p = indextoparagraph(m_paragraphs, t_local, t_ignored);
  KyBlock *t_run = p->indextorun(t_local, false);
  uint16_t t_style = 0;
  if (t_run == nullptr || !t_run->getstyle(t_style) || (t_style & kKyTextStyleLink) == 0) return false;
  // Both ends start at the hit and are moved outward to the link's edges. They are local to the
  // paragraph; s - t_local, its start, turns them back into field indexes.
  uint32_t a = t_local, b = t_local;
  p->linkstart(t_run, a);
  p->linkend(t_run, b);
  r_start = s - t_local + a;
  r_end = s - t_local + b;
  // Left and right from the runs' extent, from the top of the line of the
  // start to the bottom of the line of the end.
  int32_t t_from = int32_t(a), t_to = int32_t(b), t_left = 0x7FFFFFFF, t_right = -0x7FFFFFFF;
  p->getxextents(t_from, t_to, t_left, t_right);
  int32_t x = 0, t_top = 0;
  p->indextoloc(a, m_fixed_height, x, t_top);
  const int32_t t_bottom = p->indextobottom(b, m_fixed_height);
  const int32_t t_x = int32_t{m_rect.x} + m_border_width + m_left_margin - m_hscroll - 2;
  const int32_t t_y = int32_t{m_rect.y} + m_border_width + paragraphy(p) - 6;
  // Sizes are held at 0 because a negative difference cast to 16 unsigned bits would become huge:
  // -1 would be 65535.
  r_rect = KyRectangleSet(static_cast<int16_t>(t_x + t_left), static_cast<int16_t>(t_y + t_top),
                          static_cast<uint16_t>(t_right > t_left ? t_right - t_left : 0),
                          static_cast<uint16_t>(t_bottom > t_top ? t_bottom - t_top : 0));
  return true;
}

// ---------------------------------------------------------------------------
// List hilites

uint32_t KyField::gethilitedline() {
  uint32_t t_line = 0, t_first = 0;
  KyParagraphRingForEach(getparagraphs(0), [&](KyParagraph *p) {
    t_line++;
    if (t_first == 0 && IsHilited(p)) t_first = t_line;
  });
  // With no line hilited this is the number of the last line, not 0: five plain lines give 5.
  return t_first != 0 ? t_first : t_line;
}

void KyField::trackhilite(int32_t p_x, int32_t p_y) {
  if (!isopen() || !getflag(kKyFieldFlagListBehavior) || m_top_paragraph == nullptr) return;
  // Outside the content area the hilite stays as it was, as it does for a point below the last
  // line.
  if (!KyRectangleContainsPoint(getcontentrect(), p_x, p_y)) return;
  KyParagraph *t_ring = m_paragraphs;
  int32_t t_top = int32_t{m_rect.y} + m_border_width + m_top_y - 6;
  KyParagraph *t_under = nullptr;
  int32_t t_under_y = 0;
  for (KyParagraph *p = m_top_paragraph;;) {
    const int32_t t_height = p->getheight(m_fixed_height);
    if (t_under == nullptr && p_y >= t_top && p_y < t_top + t_height) {
      t_under = p;
      t_under_y = t_top;
    }
    t_top += t_height;
    p = p->next();
    if (p == t_ring || t_under != nullptr) break;
  }
  if (t_under == nullptr) return;
  const KyRectangle t_content = getcontentrect();
  // Every line whose hilite changes is drawn again over its own band.
  int32_t y = int32_t{m_rect.y} + m_border_width + paragraphy(t_ring) - 6;
  KyParagraphRingForEach(t_ring, [&](KyParagraph *p) {
    const int32_t t_height = p->getheight(m_fixed_height);
    const bool t_on = p == t_under;
    // Touches only lines whose state differs, so moving within one line redraws nothing.
    if (IsHilited(p) != t_on) {
      p->sethilite(t_on);
      KyRectangle t_band = t_content;
      t_band.y = static_cast<int16_t>(y);
      t_band.height = static_cast<uint16_t>(t_height);
      invalidaterect(t_band);
    }
    y += t_height;
  });
  m_focus_paragraph = t_under;
  // Takes off what was added to t_top, which leaves the offset in the frame of m_top_y: with a top
  // of -20 and one 16-pixel line above, the result is -4.
  m_focus_y = t_under_y - int32_t{m_rect.y} - m_border_width + 6;
}

// A field in a menu is picked by its first hilited line.
uint32_t KyFieldMenuItems::hilitedline(KyObject *p_field) {
  // Reads the leading digits of the hilited lines' text and stops at the first other character, so
  // "12,15" would give 12. No digits, or a failed read, gives 0. The cast is unchecked: p_field
  // must be a KyField.
  KyEvalContext t_lines;
  if (!static_cast<KyField *>(p_field)->gethilitedlines(t_lines)) return 0;
  KyStringSlice t_text = t_lines.gettextorempty();
  uint32_t t_line = 0;
  for (uint32_t i = 0; i < t_text.length && t_text.chars[i] >= '0' && t_text.chars[i] <= '9'; i++)
    t_line = t_line * 10 + static_cast<uint32_t>(t_text.chars[i] - '0');
  return t_line;
}
