// Text properties of a field range, set: the value is checked whole before
// any paragraph changes, then set on the runs (character properties) or on
// each paragraph the range reaches (paragraph properties), and a field open
// on that card is laid out and redrawn.
//
// Rules kept here:
// - a refused value adds its numbered error (a bad colour none) and the
//   text is as it was; a paragraph property is refused by the first
//   paragraph or by none;
// - the range is moved out to character boundaries first, so a UTF-16
//   character is never split between two runs;
// - an image source goes on one character: the first of the range, and over
//   whole lines the first of each line, so setting it either shows an image
//   or fails (a range of empty lines has no character to take it);
// - font, size, shift, image and most paragraph properties change line
//   heights and widths everywhere after them: the whole text is laid out
//   again with the scroll kept; the rest relay out the paragraphs they
//   touched.
#include <cstdint>
#include <cstring>

#include "core/error_add.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/number_text.h"
#include "core/screen.h"
#include "core/text_utils.h"
#include "objects/text_styles.h"
#include "text/block.h"
#include "text/field.h"
#include "text/field_range.h"
#include "text/paragraph.h"

namespace {

// The value of a run or paragraph property once checked.
struct RangeValue {
  uint16_t property = 0;       // what the runs are given (style kinds have codes of their own)
  KyOwnedBlock<char> text;     // names and texts, NUL-terminated; null for none
  uint32_t number = 0;         // size, style, shift, flag, style kind
  KyColor color{};
  bool has_color = false;
};

bool ReadBoolean(const KyStringSlice &p_text, bool &r_value) {
  if (KyStringToBoolean(p_text, r_value)) return true;
  KyExecErrorAdd(kKyErrorFieldNotBoolean, 0, 0, p_text);
  return false;
}

bool CopyText(const KyStringSlice &p_text, RangeValue &x_value) {
  if (p_text.length == 0) return true;
  x_value.text.reset(KyCStringDuplicateChars(p_text.chars, p_text.length));
  return x_value.text != nullptr;
}

// Checks the value of a run property; false (with its error, if any) when
// it is refused.
bool ParseRunValue(KyPropertyCode p_which, KyName *p_key, const KyStringSlice &p_text, RangeValue &r_value) {
  r_value.property = p_which;
  switch (p_which) {
    case kKyPropertyForeColor:
    case kKyPropertyBackColor:
      if (p_text.length == 0) return true;
      r_value.has_color = KyScreen::parsecolor(p_text, r_value.color, nullptr);
      return r_value.has_color;
    case kKyPropertyTextFont:
    case kKyPropertyTextSize:
    case kKyPropertyTextStyle: {
      if (p_which == kKyPropertyTextStyle && p_key != nullptr) {
        const KyTextStyleKind t_kind = KyTextStyleParseName(KyNameGetSlice(p_key));
        if (t_kind == kKyTextStyleKindNone) return false;
        bool t_on = false;
        if (!ReadBoolean(p_text, t_on)) return false;
        r_value.property = t_on ? kKyBlockSetStyleKindOn : kKyBlockSetStyleKindOff;
        r_value.number = t_kind;
        return true;
      }
      KyTextAttributeValue t_parsed{};
      if (!KyTextAttsParse(p_which, p_text, t_parsed)) return false;
      bool t_ok = true;
      if (p_which == kKyPropertyTextFont && t_parsed.font_name != nullptr)
        t_ok = CopyText(KyNameGetSlice(t_parsed.font_name), r_value);
      KyNameRelease(t_parsed.font_name);
      r_value.number = p_which == kKyPropertyTextSize    ? uint32_t(uint16_t(t_parsed.size))
                       : p_which == kKyPropertyTextStyle ? t_parsed.style
                                                         : 0;
      return t_ok;
    }
    case kKyPropertyTextShift: {
      // Out of range is clamped, not wrapped into a shift the other way.
      int32_t t_shift = 0;
      if (!KyNumberParseInt32(p_text, t_shift)) {
        KyExecErrorAdd(kKyErrorFieldBadTextShift, 0, 0, p_text);
        return false;
      }
      if (t_shift > INT16_MAX) t_shift = INT16_MAX;
      if (t_shift < INT16_MIN) t_shift = INT16_MIN;
      r_value.number = uint32_t(uint16_t(int16_t(t_shift)));
      return true;
    }
    case kKyPropertyVisited:
    case kKyPropertyFlagged: {
      bool t_on = false;
      if (!ReadBoolean(p_text, t_on)) return false;
      r_value.number = t_on ? 1 : 0;
      return true;
    }
    case kKyPropertyLinkText:
    case kKyPropertyMetadata:
    case kKyPropertyImageSource: return CopyText(p_text, r_value);
    default: KyExecErrorAdd(kKyErrorFieldRangeProperty, 0, 0); return false;
  }
}

// Whether the change moves lines everywhere after it.
bool NeedsFullRelayout(KyPropertyCode p_which, bool p_paragraph_level) {
  if (p_paragraph_level) return p_which != kKyPropertyBackColor && p_which != kKyPropertyMetadata;
  return p_which == kKyPropertyTextFont || p_which == kKyPropertyTextSize || p_which == kKyPropertyTextShift ||
         p_which == kKyPropertyImageSource;
}

void SetOnRuns(KyParagraph *p, uint32_t p_start, uint32_t p_end, const RangeValue &p_value) {
  if (p_value.property == kKyPropertyVisited) {
    p->setvisited(p_start, p_end, p_value.number != 0);
    return;
  }
  const bool t_color = p_value.property == kKyPropertyForeColor || p_value.property == kKyPropertyBackColor;
  p->setatts(p_start, p_end, p_value.property, p_value.text.get(), p_value.number,
             t_color && p_value.has_color ? &p_value.color : nullptr);
}

// The length of the character at p_index of the paragraph.
uint32_t CharLength(KyParagraph *p, uint32_t p_index) {
  KyBlock *r = p->indextorun(p_index, false);
  return r != nullptr ? r->nextcharsize(p_index) : 1;
}

}  // namespace

bool KyField::settextatts(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value, KyName *p_key,
                          uint32_t p_start, uint32_t p_end, bool p_whole_lines, bool p_no_redraw) {
  // The chunk layer names no key with an empty one.
  if (p_key != nullptr && KyNameIsEmpty(p_key)) p_key = nullptr;
  if (p_end < p_start) p_end = p_start;
  if (p_value.getformat() == kKyValueFormatNumber && !p_value.ensurestring()) return false;
  if (KyFieldRangeIsTextForm(p_which)) return KyFieldRangeSetText(*this, p_part_id, p_which, p_value, p_start, p_end);
  KyParagraph *t_ring = getparagraphs(p_part_id);
  if (t_ring == nullptr) return false;
  const bool t_live = isopen() && t_ring == peekparagraphs();
  const KyStringSlice t_text = p_value.ensurestring() ? p_value.getstring() : KyStringSliceMake("", 0);

  if (p_which == kKyPropertyFlaggedRanges) {
    // Cleared over the whole range, then flagged pair by pair: character
    // numbers from the range's start, clipped to the range.
    KyEvalContext t_flag;
    t_flag.setstaticcstring("false");
    if (!settextatts(p_part_id, kKyPropertyFlagged, t_flag, nullptr, p_start, p_end, false, true)) return false;
    t_flag.setstaticcstring("true");
    uint32_t t_base = p_start, t_unused = p_start;
    indextochar(p_part_id, t_base, t_unused);
    const char *t_cursor = t_text.chars;
    uint32_t t_left = t_text.length;
    while (t_left != 0) {
      bool t_first_done = false, t_last_done = false;
      const int32_t t_first = KyNumberParseInteger(t_cursor, t_left, ',', t_first_done, false, false);
      const int32_t t_last = t_first_done ? KyNumberParseInteger(t_cursor, t_left, ',', t_last_done, false, false) : 0;
      if (t_first_done && t_last_done && t_first >= 1 && t_last >= t_first) {
        uint32_t s = 0, e = gettextlength(p_part_id);
        chartoindex(p_part_id, s, e, t_base + uint32_t(t_first) - 1, uint32_t(t_last - t_first) + 1);
        if (s < p_start) s = p_start;
        if (e > p_end) e = p_end;
        if (s < e && !settextatts(p_part_id, kKyPropertyFlagged, t_flag, nullptr, s, e, false, true)) return false;
      }
      // On to the next pair: whatever stands between is passed over.
      if (!t_first_done || !t_last_done) {
        t_cursor++;
        t_left--;
      }
      while (t_left != 0 && !(*t_cursor >= '0' && *t_cursor <= '9') && *t_cursor != '-' && *t_cursor != '+') {
        t_cursor++;
        t_left--;
      }
    }
    if (t_live && !p_no_redraw) {
      relayout(true);
      invalidateall();
    }
    return true;
  }

  snapindex(t_ring, p_start, false);
  const bool t_paragraph_level =
      KyFieldRangeIsParagraphProperty(p_which, p_whole_lines) || (p_which == kKyPropertyMetadata && p_whole_lines);
  const bool t_image = p_which == kKyPropertyImageSource;
  if (t_image && !p_whole_lines) {
    if (p_end == p_start) return true;
    p_end = p_start + 1;
  }
  snapindex(t_ring, p_end, true);

  RangeValue t_value;
  if (!t_paragraph_level && !ParseRunValue(p_which, p_key, t_text, t_value)) return false;

  const bool t_full = NeedsFullRelayout(p_which, t_paragraph_level);
  const bool t_redraw = t_live && !p_no_redraw;
  const int32_t t_old_h = gethscrolloffset(), t_old_v = getvscrolloffset();
  if (t_redraw && t_full) resetselection();

  bool t_ok = true, t_lines_changed = false, t_any_image = false;
  KyParagraph *t_first_touched = nullptr;
  int32_t t_touched_height = 0;
  KyFieldRangeForEach(t_ring, p_start, p_end, [&](const KyFieldRangeStep &p_step) {
    KyParagraph *p = p_step.paragraph;
    p->setparent(this);
    const uint32_t t_length = p->gettextlength();
    const uint32_t t_end = p_step.end < t_length ? p_step.end : t_length;
    if (t_paragraph_level) {
      // Every paragraph takes the value the first accepted.
      if (!p->setattribute(p_which, t_text)) return t_ok = false;
    } else if (t_image && p_whole_lines) {
      if (p_step.start < t_length) {
        SetOnRuns(p, p_step.start, p_step.start + CharLength(p, p_step.start), t_value);
        t_any_image = true;
      }
    } else {
      SetOnRuns(p, p_step.start, t_end, t_value);
    }
    if (t_redraw && !t_full) {
      if (t_first_touched == nullptr) t_first_touched = p;
      t_lines_changed |= p->layout(false, true);
      t_touched_height += p->getheight(getfixedheight());
    }
    return true;
  });
  if (t_image && p_whole_lines && !t_any_image) {
    KyExecErrorAdd(kKyErrorFieldRangeProperty, 0, 0);
    return false;
  }
  if (!t_redraw) return t_ok;

  if (t_full) {
    relayout(true);
    hscroll(t_old_h - gethscrolloffset(), false);
    vscroll(t_old_v - getvscrolloffset(), false);
    resetscrollbars(true);
    invalidateall();
    if ((getstate() & kKyControlStateFocused) != 0) placecaret(false, false);
    return t_ok;
  }
  // The sums and the widest line follow the paragraphs just laid out; the
  // caret is put again where the new widths place it.
  const bool t_focused = (getstate() & kKyControlStateFocused) != 0;
  hidecaret();
  relayout(false);
  if (t_lines_changed || t_first_touched == nullptr) {
    invalidateall();
    if (t_focused) placecaret(false, false);
    return t_ok;
  }
  const KyRectangle t_content = getcontentrect();
  const int32_t t_top = gettexttop() + paragraphy(t_first_touched);
  int32_t t_from = t_top > t_content.y ? t_top : t_content.y;
  int32_t t_to = t_top + t_touched_height;
  if (t_to > KyRectangleBottom(t_content)) t_to = KyRectangleBottom(t_content);
  if (t_to > t_from)
    invalidaterect(KyRectangleSet(t_content.x, static_cast<int16_t>(t_from), t_content.width,
                                  static_cast<uint16_t>(t_to - t_from)));
  if (t_focused) placecaret(false, false);
  return t_ok;
}
