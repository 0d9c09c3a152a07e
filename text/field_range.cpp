// Text properties of a field range, read: the text forms of the range,
// paragraph properties ("mixed" when the paragraphs differ), character
// properties ("mixed" when the runs differ), the run at the range's start,
// flag states, and the laid-out extent of the range; and the chunk layer's
// seam onto reading and setting.
//
// Rules kept here:
// - the chunk layer counts native characters; the field works in bytes, so
//   the seam converts before anything is located;
// - a run without a font, size or style of its own counts with the field's
//   value, so a range half in the field's font and half in another is
//   "mixed"; colours and the shift compare whether a run has one at all;
// - when no run of the range has a value of its own the answer is empty,
//   or with the effective flag the field's own property.
#include <climits>
#include <cstdio>
#include <cstring>

#include "core/error_add.h"
#include "core/eval_context.h"
#include "core/names.h"
#include "core/rows.h"
#include "objects/text_styles.h"
#include "text/field_chunk_services.h"
#include "text/block.h"
#include "text/field.h"
#include "text/field_range.h"
#include "text/line.h"
#include "text/paragraph.h"

bool KyFieldRangeIsParagraphProperty(KyPropertyCode p_which, bool p_whole_lines) {
  switch (p_which) {
    case kKyPropertyTextAlign:
    case kKyPropertyBorderColor:
    case kKyPropertyInvisible:
    case kKyPropertyBorderWidth:
    case kKyPropertyDontWrap:
    case kKyPropertyFirstIndent:
    case kKyPropertyTabStops:
    case kKyPropertyHGrid:
    case kKyPropertyVGrid:
    case kKyPropertyListStyle:
    case kKyPropertyListDepth:
    case kKyPropertyListIndent:
    case kKyPropertyListIndex:
    case kKyPropertySpaceAbove:
    case kKyPropertySpaceBelow:
    case kKyPropertyLeftIndent:
    case kKyPropertyRightIndent:
    case kKyPropertyPadding:
    case kKyPropertyTabWidths: return true;
    case kKyPropertyBackColor: return p_whole_lines;
    default: return false;
  }
}

namespace {

// The text forms of a range: how each is exported and whether as UTF-16.
enum class TextExport : uint8_t { kRange, kWholePlain, kFormattedPlain, kHtml, kRtf, kStyled, kFormattedStyled };
struct TextFormRow {
  KyPropertyCode code;
  TextExport how;
  bool unicode;
};
const TextFormRow kTextFormRows[] = {
    {kKyPropertyText, TextExport::kRange, false},
    {kKyPropertyUnicodeText, TextExport::kRange, true},
    {kKyPropertyHtmlText, TextExport::kHtml, false},
    {kKyPropertyRtfText, TextExport::kRtf, false},
    {kKyPropertyStyledText, TextExport::kStyled, false},
    {kKyPropertyFormattedStyledText, TextExport::kFormattedStyled, false},
    {kKyPropertyPlainText, TextExport::kWholePlain, false},
    {kKyPropertyUnicodePlainText, TextExport::kWholePlain, true},
    {kKyPropertyFormattedText, TextExport::kFormattedPlain, false},
    {kKyPropertyUnicodeFormattedText, TextExport::kFormattedPlain, true},
};

const TextFormRow *FindTextForm(KyPropertyCode p_which) { return KyFindRow(kTextFormRows, p_which); }

bool ExportTextForm(KyField &p_field, const TextFormRow &p_row, uint32_t p_part_id, KyEvalContext &r_result,
                    uint32_t p_start, uint32_t p_end, bool p_effective) {
  switch (p_row.how) {
    case TextExport::kRange: return p_field.exportrange(p_part_id, r_result, p_start, p_end, p_row.unicode);
    // The card's whole text, whatever the range.
    case TextExport::kWholePlain:
      return p_field.exportplaintext(p_part_id, r_result, 0, kKyExportWholeEnd, p_row.unicode, false);
    case TextExport::kFormattedPlain:
      return p_field.exportplaintext(p_part_id, r_result, p_start, p_end, p_row.unicode, true);
    case TextExport::kHtml: return p_field.exportcardhtml(p_part_id, r_result, p_start, p_end, p_effective);
    case TextExport::kRtf: return p_field.exportcardrtf(p_part_id, r_result, p_start, p_end);
    case TextExport::kStyled:
    case TextExport::kFormattedStyled: break;
  }
  return p_field.exportcardstyledtext(p_part_id, r_result, p_start, p_end, p_row.how == TextExport::kFormattedStyled,
                                      p_effective);
}

// Character properties: the bit that marks the range mixed in each.
struct CharRow {
  KyPropertyCode code;
  uint8_t mixed;
};
const CharRow kCharRows[] = {
    {kKyPropertyForeColor, kKyTextMixedColor}, {kKyPropertyBackColor, kKyTextMixedColor},
    {kKyPropertyTextFont, kKyTextMixedFont},   {kKyPropertyTextSize, kKyTextMixedSize},
    {kKyPropertyTextShift, kKyTextMixedShift}, {kKyPropertyTextStyle, kKyTextMixedStyle},
};

const CharRow *FindCharRow(KyPropertyCode p_which) { return KyFindRow(kCharRows, p_which); }

}  // namespace

bool KyFieldRangeIsTextForm(KyPropertyCode p_which) { return FindTextForm(p_which) != nullptr; }

namespace {

bool CopyName(KyEvalContext &r_result, KyName *p_name) {
  if (p_name == nullptr) {
    r_result.setempty();
    return true;
  }
  return r_result.copyslice(KyNameGetSlice(p_name));
}

bool SameColor(const KyColor &a, const KyColor &b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// What one paragraph's runs say about a character property, gathered over
// the paragraphs of a range.
struct CharAgreement {
  bool started = false;
  bool any_own = false;
  KyTextRangeAtts first{};
  bool first_own_color = false;  // colours and shift: whether runs have one
  uint8_t mixed = 0;
};

// The laid-out extent of [start, end) of the open text in card coordinates:
// the smallest left and largest right edge of the range's text, the top of
// the line holding the start and the height down to the bottom of the line
// holding the end.
void RangeExtent(KyField &p_field, uint32_t p_start, uint32_t p_end, int32_t &r_left, int32_t &r_right,
                 int32_t &r_top, int32_t &r_height) {
  r_left = r_right = r_top = r_height = 0;
  KyParagraph *t_ring = p_field.peekparagraphs();
  if (t_ring == nullptr) return;
  const uint16_t t_fixed = p_field.getfixedheight();
  KyParagraph *t_at = t_ring;
  int32_t t_at_y = p_field.paragraphy(t_ring);
  int32_t t_left = INT_MAX, t_right = INT_MIN, t_top = 0, t_bottom = 0;
  int32_t s = 0, e = 0;
  bool t_started = false;
  KyFieldRangeForEach(t_ring, p_start, p_end, [&](const KyFieldRangeStep &p_step) {
    KyParagraph *p = p_step.paragraph;
    for (; t_at != p; t_at = t_at->next()) t_at_y += t_at->getheight(t_fixed);
    if (!t_started) {
      t_started = true;
      s = int32_t(p_step.start);
      e = int32_t(p_step.end);
      int32_t t_x = 0, t_line_y = 0;
      p->indextoloc(p_step.start, t_fixed, t_x, t_line_y);
      t_top = t_at_y + t_line_y;
      t_left = t_right = t_x;
    }
    p->getxextents(s, e, t_left, t_right);
    const uint32_t t_end = p_step.end < p->gettextlength() ? p_step.end : p->gettextlength();
    t_bottom = t_at_y + p->indextobottom(t_end, t_fixed);
    return true;
  });
  if (t_right < t_left) t_left = t_right = 0;
  r_left = p_field.gettextleft() + t_left;
  r_right = p_field.gettextleft() + t_right;
  r_top = p_field.gettexttop() + t_top;
  r_height = t_bottom - t_top;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading

bool KyField::gettextatts(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_result, KyName *p_key,
                          bool p_effective, uint32_t p_start, uint32_t p_end, bool p_whole_lines) {
  // The chunk layer names no key with an empty one.
  if (p_key != nullptr && KyNameIsEmpty(p_key)) p_key = nullptr;
  if (p_end < p_start) p_end = p_start;
  if (const TextFormRow *t_form = FindTextForm(p_which))
    return ExportTextForm(*this, *t_form, p_part_id, r_result, p_start, p_end, p_effective);
  KyParagraph *t_ring = getparagraphs(p_part_id);
  if (t_ring == nullptr) return false;

  if (KyFieldRangeIsParagraphProperty(p_which, p_whole_lines)) {
    KyEvalContext t_other;
    bool t_first = true, t_ok = true;
    KyFieldRangeForEach(t_ring, p_start, p_end, [&](const KyFieldRangeStep &p_step) {
      if (t_first) {
        t_first = false;
        t_ok = p_step.paragraph->getattribute(p_which, r_result, p_effective, t_ring);
        return t_ok;
      }
      t_other.setempty();
      if (!p_step.paragraph->getattribute(p_which, t_other, p_effective, t_ring)) return t_ok = false;
      const KyStringSlice a = r_result.gettextorempty(), b = t_other.gettextorempty();
      if (a.length == b.length && memcmp(a.chars, b.chars, a.length) == 0) return true;
      r_result.setstaticcstring("mixed");
      return false;
    });
    return t_ok;
  }

  const CharRow *t_char = FindCharRow(p_which);
  if (t_char == nullptr)
    return getrangeprop(p_part_id, p_which, r_result, p_effective, t_ring, p_start, p_end, p_whole_lines);

  // Character properties: the field's own values stand in for runs that
  // have none of their own.
  KyName *t_face = nullptr;
  uint16_t t_size = 0, t_style = 0;
  gettextattrs(t_face, t_size, t_style);
  uint32_t t_kind = kKyTextStyleKindNone;
  if (p_which == kKyPropertyTextStyle && p_key != nullptr) {
    t_kind = KyTextStyleParseName(KyNameGetSlice(p_key));
    if (t_kind == kKyTextStyleKindNone) return false;
  }
  CharAgreement t_all;
  KyFieldRangeForEach(t_ring, p_start, p_end, [&](const KyFieldRangeStep &p_step) {
    KyTextRangeAtts a{t_face, t_size, t_style, KyColor{}, KyColor{}, 0, false, 0};
    const bool t_own = p_step.paragraph->getatts(p_step.start, p_step.end, p_which, t_kind, a);
    t_all.any_own |= t_own;
    t_all.mixed |= a.mixed;
    if (!t_all.started) {
      t_all.started = true;
      t_all.first = a;
      t_all.first_own_color = t_own;
      return true;
    }
    const KyTextRangeAtts &f = t_all.first;
    switch (t_char->mixed) {
      case kKyTextMixedFont:
        if (!KyNameIsEqualTo(a.font, f.font, true)) t_all.mixed |= kKyTextMixedFont;
        break;
      case kKyTextMixedSize:
        if (a.size != f.size) t_all.mixed |= kKyTextMixedSize;
        break;
      case kKyTextMixedStyle:
        if (a.style != f.style) t_all.mixed |= kKyTextMixedStyle;
        if (a.has_kind != f.has_kind) t_all.mixed |= kKyTextMixedStyleKind;
        break;
      case kKyTextMixedShift:
        if (t_own != t_all.first_own_color || a.shift != f.shift) t_all.mixed |= kKyTextMixedShift;
        break;
      default: {
        const bool t_fore = p_which == kKyPropertyForeColor;
        if (t_own != t_all.first_own_color ||
            (t_own && !SameColor(t_fore ? a.fore_color : a.back_color, t_fore ? f.fore_color : f.back_color)))
          t_all.mixed |= kKyTextMixedColor;
        break;
      }
    }
    return true;
  });

  // One style of a text style array is mixed when runs differ in that one.
  const uint8_t t_bit = t_kind != kKyTextStyleKindNone ? uint8_t(kKyTextMixedStyleKind) : t_char->mixed;
  if ((t_all.mixed & t_bit) != 0) {
    r_result.setstaticcstring("mixed");
    return true;
  }
  if (!t_all.any_own) {
    if (!p_effective) {
      r_result.setempty();
      return true;
    }
    const KyExecStatus t_status = p_key != nullptr ? getarrayprop(p_part_id, p_which, r_result, p_key, true)
                                                   : getprop(p_part_id, p_which, r_result, true);
    return t_status == kKyExecStatusNormal;
  }
  const KyTextRangeAtts &f = t_all.first;
  switch (p_which) {
    case kKyPropertyForeColor: return r_result.setcolor(f.fore_color);
    case kKyPropertyBackColor: return r_result.setcolor(f.back_color);
    case kKyPropertyTextShift: return r_result.setint(f.shift);
    case kKyPropertyTextStyle:
      if (t_kind != kKyTextStyleKindNone) {
        r_result.setboolean(f.has_kind);
        return true;
      }
      break;
    default: break;
  }
  KyTextAttributeValue t_value{};
  t_value.font_name = f.font;
  t_value.size = static_cast<int16_t>(f.size);
  t_value.style = f.style;
  return KyTextAttsFormat(p_which, r_result, t_value) && r_result.ownstring();
}

// The properties of a range that are neither text forms, paragraph nor
// character properties: of the run at the start, flag states and extents.
bool KyField::getrangeprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_result, bool p_effective,
                           KyParagraph *p_ring, uint32_t p_start, uint32_t p_end, bool p_whole_lines) {
  switch (p_which) {
    case kKyPropertyVisited:
    case kKyPropertyLinkText:
    case kKyPropertyImageSource:
    case kKyPropertyMetadata:
    case kKyPropertyCharIndex:
    case kKyPropertyLineIndex: {
      bool t_ok = true;
      KyFieldRangeForEach(p_ring, p_start, p_end, [&](const KyFieldRangeStep &p_step) {
        KyParagraph *p = p_step.paragraph;
        switch (p_which) {
          case kKyPropertyVisited: r_result.setboolean(p->getrunvisited(p_step.start)); break;
          case kKyPropertyLinkText: t_ok = CopyName(r_result, p->getrunlinktext(p_step.start)); break;
          case kKyPropertyImageSource: t_ok = CopyName(r_result, p->getrunimagesource(p_step.start)); break;
          case kKyPropertyMetadata:
            t_ok = p_whole_lines ? p->getattribute(kKyPropertyMetadata, r_result, false)
                                 : CopyName(r_result, p->getrunmetadata(p_step.start));
            break;
          case kKyPropertyCharIndex: {
            uint32_t t_char = p_step.offset + p_step.start, t_unused = t_char;
            indextochar(p_part_id, t_char, t_unused);
            t_ok = r_result.setint(int32_t(t_char + 1));
            break;
          }
          default: t_ok = r_result.setint(int32_t(p_step.number)); break;
        }
        return false;
      });
      return t_ok;
    }
    case kKyPropertyFlagged:
    case kKyPropertyEncoding: {
      const uint32_t t_mask = p_which == kKyPropertyFlagged ? kKyBlockFlagFlagged : kKyBlockFlagUnicode;
      bool t_agree = true, t_started = false, t_state = false;
      KyFieldRangeForEach(p_ring, p_start, p_end, [&](const KyFieldRangeStep &p_step) {
        bool t_value = false;
        if (!p_step.paragraph->getflagstate(t_mask, p_step.start, p_step.end, t_value) ||
            (t_started && t_value != t_state))
          return t_agree = false;
        t_started = true;
        t_state = t_value;
        return true;
      });
      if (!t_agree)
        r_result.setstaticcstring("mixed");
      else if (p_which == kKyPropertyFlagged)
        r_result.setboolean(t_state);
      else
        r_result.setstaticcstring(t_state ? "unicode" : "native");
      return true;
    }
    case kKyPropertyFlaggedRanges: {
      r_result.setempty();
      bool t_ok = true;
      KyFieldRangeForEach(p_ring, p_start, p_end, [&](const KyFieldRangeStep &p_step) {
        return t_ok = p_step.paragraph->getflaggedranges(r_result, p_step.start, p_step.end, p_step.offset);
      });
      return t_ok;
    }
    case kKyPropertyFormattedLeft:
    case kKyPropertyFormattedWidth:
    case kKyPropertyFormattedTop:
    case kKyPropertyFormattedHeight:
    case kKyPropertyFormattedRect: {
      int32_t t_left = 0, t_top = 0, t_right = 0, t_height = 0;
      if (isopen() && p_ring == peekparagraphs()) {
        RangeExtent(*this, p_start, p_end, t_left, t_right, t_top, t_height);
      } else if (p_which == kKyPropertyFormattedRect) {
        return r_result.copycstring("0,0,0,0");
      } else {
        return r_result.setint(0);
      }
      char t_rect[64];
      switch (p_which) {
        case kKyPropertyFormattedLeft: return r_result.setint(t_left);
        case kKyPropertyFormattedWidth: return r_result.setint(t_right - t_left);
        case kKyPropertyFormattedTop: return r_result.setint(t_top);
        case kKyPropertyFormattedHeight: return r_result.setint(t_height);
        default:
          snprintf(t_rect, sizeof t_rect, "%d,%d,%d,%d", t_left, t_top, t_right, t_top + t_height);
          return r_result.copycstring(t_rect);
      }
    }
    default:
      if (p_effective) return getprop(p_part_id, p_which, r_result, true) == kKyExecStatusNormal;
      r_result.setempty();
      return true;
  }
}

void KyField::charrangetobytes(uint32_t p_part_id, int32_t p_start, int32_t p_end, uint32_t &r_start,
                               uint32_t &r_end) {
  if (p_start < 0) p_start = 0;
  if (p_end < p_start) p_end = p_start;
  // Both come from the characters alone.
  r_start = 0;
  r_end = 0;
  chartoindex(p_part_id, r_start, r_end, static_cast<uint32_t>(p_start), static_cast<uint32_t>(p_end - p_start));
}

// ---------------------------------------------------------------------------
// The chunk layer's seam

namespace {

KyField *AsField(KyObject *p_object) {
  return p_object != nullptr && p_object->gettype() == kKyObjectTypeField ? static_cast<KyField *>(p_object) : nullptr;
}

}  // namespace

bool KyFieldChunkServices::gettextatts(KyObject *p_object, uint32_t p_part_id, KyPropertyCode p_which,
                                       KyEvalContext &r_value, KyName *p_key, int32_t p_start, int32_t p_end,
                                       bool p_whole_line, bool p_effective) {
  KyField *t_field = AsField(p_object);
  if (t_field == nullptr) return false;
  uint32_t t_start = 0, t_end = 0;
  t_field->charrangetobytes(p_part_id, p_start, p_end, t_start, t_end);
  return t_field->gettextatts(p_part_id, p_which, r_value, p_key, p_effective, t_start, t_end, p_whole_line);
}

bool KyFieldChunkServices::settextatts(KyObject *p_object, uint32_t p_part_id, KyPropertyCode p_which,
                                       KyEvalContext &p_value, KyName *p_key, int32_t p_start, int32_t p_end,
                                       bool p_whole_line, bool) {
  KyField *t_field = AsField(p_object);
  if (t_field == nullptr) return false;
  uint32_t t_start = 0, t_end = 0;
  t_field->charrangetobytes(p_part_id, p_start, p_end, t_start, t_end);
  return t_field->settextatts(p_part_id, p_which, p_value, p_key, t_start, t_end, p_whole_line, false);
}
