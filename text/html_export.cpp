// The htmlText writer: a callback of the paragraph walk that writes the
// runtime's own HTML dialect, paragraphs as p elements (inside ul/ol and li
// for lists) and character attributes as nested inline elements.
//
// Rules kept here:
// - at most one open element per inline kind; an element whose values
//   change is closed with every element opened after it, and "a" and
//   "span" close the whole stack;
// - attribute values are escaped ("&", the double quote and "<"), font
//   faces and link texts included, so any text reads back as written;
// - text is escaped by code point: entity names where HTML 4 has one,
//   numeric references for controls and characters beyond the native set.
#include <cstring>

#include "core/eval_context.h"
#include "core/names.h"
#include "core/unicode.h"
#include "objects/text_styles.h"
#include "text/field.h"
#include "text/html_entities.h"
#include "text/paragraph.h"
#include "text/paragraph_attrs.h"
#include "text/text_buffer.h"

namespace {

// Turns the records of a paragraph walk into nested HTML in one growing buffer. exportcardhtml
// passes HtmlExportCallback and an HtmlWriter to the walk, and the writer carries the open lists
// and the open inline elements from record to record. A paragraph start adjusts the lists before
// the p tag, a run closes and opens inline elements until they match its style, and a paragraph
// end empties the inline stack. The order of the kinds is the order in which a run opens its
// elements, outermost first, and it also indexes kInlineTags and the slots.
enum InlineKind : uint32_t {
  kA, kSpan, kI, kB, kStrike, kU, kSup, kSub, kCondensed, kExpanded, kThreeDBox, kBox, kFont, kKindCount
};
// Indexed by InlineKind, so an entry moved here without the enum would write the wrong tag.
const char *const kInlineTags[kKindCount] = {"a",         "span",     "i",         "b",   "strike",
                                             "u",         "sup",      "sub",       "condensed",
                                             "expanded",  "threedbox", "box",      "font"};
// The position is the list style number. Style 0 never reaches the table, because the callback
// turns it into depth 0, and OpenLists replaces a skip style before it looks here.
const char *const kListTypes[] = {"", "disc", "circle", "square", "1", "a", "A", "i", "I"};

// The values one inline element is opened with. Fields that do not apply to a kind keep their
// defaults, so comparing whole slots is enough to tell whether an open element still fits.
struct Slot {
  bool active = false;
  KyName *name = nullptr;  // link text or metadata (borrowed)
  bool href = false;
  int32_t shift = 0;
  bool has_color = false, has_bgcolor = false;
  KyName *face = nullptr;
  uint32_t size = 0, color = 0, bgcolor = 0;
  // Names compare by pointer, not by their characters. A difference in any field makes WriteRun
  // close the element and open it anew.
  bool operator==(const Slot &o) const {
    return active == o.active && name == o.name && href == o.href && shift == o.shift && has_color == o.has_color &&
           has_bgcolor == o.has_bgcolor && face == o.face && size == o.size && color == o.color &&
           bgcolor == o.bgcolor;
  }
};

// State of one export. A slot is active exactly while its kind is in open_tags, and as a kind is
// open at most once, kKindCount entries are enough for the stack.
struct HtmlWriter {
  KyTextBuffer buffer;
  bool effective = false;
  uint32_t list_depth = 0;
  // Styles of the open lists, valid below list_depth. The depth comes from a four-bit level plus
  // one, so 15 gives 16, the size of the array.
  uint32_t list_styles[16] = {};
  Slot slots[kKindCount];
  uint32_t open_tags[kKindCount] = {};
  uint32_t open_count = 0;
};

enum EscapeMode { kAttribute = 1, kContent = 2 };

// The double quote is escaped for attributes only and ">" for content only; "&" and "<" are
// escaped in both modes.
void EscapeCodePoint(KyTextBuffer &b, uint32_t c, EscapeMode p_mode) {
  if (c <= 159) {
    if (c == '"' && p_mode == kAttribute) {
      KyTextBufferAppendCString(b, "&quot;");
    } else if (c == '&') {
      KyTextBufferAppendCString(b, "&amp;");
    } else if (c == '<') {
      KyTextBufferAppendCString(b, "&lt;");
    } else if (c == '>' && p_mode == kContent) {
      KyTextBufferAppendCString(b, "&gt;");
    } else if (c < 32 || c >= 127) {
      // Control characters become references, so a line feed in the text is written as "&#10;" and
      // cannot be taken for a line break of the markup.
      KyTextBufferAppendFormat(b, "&#%u;", c);
    } else {
      KyTextBufferAppendByte(b, static_cast<char>(c));
    }
    return;
  }
  if (const char *t_name = KyHtmlEntityName(c))
    KyTextBufferAppendFormat(b, "&%s;", t_name);
  else
    KyTextBufferAppendFormat(b, "&#%u;", c);
}

// p_length counts bytes in both encodings. Native text is converted byte by byte to code points,
// while UTF-16 text is escaped one unit at a time.
void EscapeText(KyTextBuffer &b, const char *p_text, uint32_t p_length, bool p_unicode, EscapeMode p_mode) {
  if (!p_unicode) {
    // Leaves out both ">" and the double quote whatever the mode is; EscapeCodePoint then decides
    // which of them needs an escape.
    auto plain = [](uint8_t c) { return c >= 32 && c < 127 && c != '&' && c != '<' && c != '>' && c != '"'; };
    for (uint32_t i = 0; i < p_length;) {
      // Stretches that need no escape go in at once.
      uint32_t j = i;
      while (j < p_length && plain(static_cast<uint8_t>(p_text[j]))) j++;
      if (j > i) {
        KyTextBufferAppend(b, p_text + i, j - i, false);
        i = j;
        continue;
      }
      EscapeCodePoint(b, KyWindows1252ToUnicode(static_cast<uint8_t>(p_text[i])), p_mode);
      i++;
    }
    return;
  }
  // A surrogate pair is written as two references: U+1F600 becomes "&#55357;&#56832;". An odd last
  // byte is ignored.
  for (uint32_t i = 0; i + 1 < p_length; i += 2) {
    uint16_t t_unit;
    // Copied because the text need not be aligned for a 16-bit read.
    memcpy(&t_unit, p_text + i, 2);
    EscapeCodePoint(b, t_unit, p_mode);
  }
}

// A null name writes nothing, which leaves the attribute the caller has opened with an empty
// value.
void EscapeName(KyTextBuffer &b, KyName *p_name) {
  if (p_name == nullptr) return;
  const KyStringSlice t_text = KyNameGetSlice(p_name);
  EscapeText(b, t_text.chars, t_text.length, false, kAttribute);
}

// The color is packed as 0xRRGGBB, so 0xFF8000 gives "#FF8000".
void AppendColor(KyTextBuffer &b, const char *p_attribute, uint32_t p_color) {
  KyTextBufferAppendFormat(b, " %s=\"#%02X%02X%02X\"", p_attribute, (p_color >> 16) & 0xFF, (p_color >> 8) & 0xFF,
                           p_color & 0xFF);
}

void CloseList(HtmlWriter &w) {
  // Lowered first, so that list_depth is the index of the list being closed. The caller makes sure
  // that a list is open.
  w.list_depth--;
  KyTextBufferAppendCString(w.buffer, w.list_styles[w.list_depth] < kKyListStyleDecimal ? "</ul>" : "</ol>");
}

void CloseLists(HtmlWriter &w, uint32_t p_depth, uint32_t p_style) {
  // The open item ends unless a skip paragraph follows at the same depth, since that one continues
  // the item. One end tag is written however many lists close after it.
  if (w.list_depth != 0 && (p_depth != w.list_depth || p_style != kKyListStyleSkip))
    KyTextBufferAppendCString(w.buffer, "</li>\n");
  while (p_depth < w.list_depth) CloseList(w);
}

void OpenLists(HtmlWriter &w, uint32_t p_depth, uint32_t p_style, uint32_t p_value) {
  if (p_depth == 0) return;
  // Same depth but another style: the list is closed here and the loop below opens its replacement
  // at the same level. CloseLists has run before, so the open depth is never above p_depth.
  if (p_depth == w.list_depth && p_style != kKyListStyleSkip && p_style != w.list_styles[w.list_depth - 1])
    CloseList(w);
  // Going from depth 1 to 3 opens two lists, both in the new paragraph's style.
  while (w.list_depth < p_depth) {
    // A skip paragraph deeper than the open lists opens them as bullets.
    const uint32_t t_style = p_style == kKyListStyleSkip ? kKyListStyleDisc : p_style;
    w.list_styles[w.list_depth] = t_style;
    KyTextBufferAppendFormat(w.buffer, "<%s type=\"%s\">\n", t_style < kKyListStyleDecimal ? "ul" : "ol",
                             kListTypes[t_style]);
    w.list_depth++;
  }
  // A skip paragraph gets no li of its own.
  if (p_depth == w.list_depth && p_style == kKyListStyleSkip) return;
  // Zero means that the item has no explicit number.
  if (p_value != 0)
    KyTextBufferAppendFormat(w.buffer, "<li value=%u>\n", p_value);
  else
    KyTextBufferAppendCString(w.buffer, "<li>\n");
}

// Writes the attributes whose bits are set. An effective export writes most of them without their
// bit, taking the values the record holds.
void WriteParagraphTag(HtmlWriter &w, const KyTextExportRecord &p_record) {
  KyTextBuffer &b = w.buffer;
  const KyParagraphStyle &s = p_record.paragraph_style;
  const bool e = w.effective;
  if (!e && p_record.has_paragraph_style == 0) {
    KyTextBufferAppendCString(b, "<p>");
    return;
  }
  auto has = [&](uint16_t p_bit) { return (s.set & p_bit) != 0; };
  KyTextBufferAppendCString(b, "<p");
  if ((s.set2 & kKyParagraphStyleMetadata) != 0 && s.metadata != nullptr) {
    KyTextBufferAppendCString(b, " metadata=\"");
    EscapeName(b, s.metadata);
    KyTextBufferAppendByte(b, '"');
  }
  static const char *const kAligns[] = {"left", "center", "right", "justify"};
  // The low two bits of packed are the alignment, so the index stays within the four names.
  if (has(kKyParagraphStyleTextAlign) || e) KyTextBufferAppendFormat(b, " align=\"%s\"", kAligns[s.packed & 3]);
  // The two indents exclude each other: a set list indent wins, even in an effective export.
  if (!has(kKyParagraphStyleListIndent) && (has(kKyParagraphStyleFirstIndent) || e))
    KyTextBufferAppendFormat(b, " firstindent=\"%d\"", s.first_indent);
  else if (has(kKyParagraphStyleListIndent))
    KyTextBufferAppendFormat(b, " listindent=\"%d\"", s.list_indent);
  if (has(kKyParagraphStyleLeftIndent) || e) KyTextBufferAppendFormat(b, " leftindent=\"%d\"", s.left_indent);
  if (has(kKyParagraphStyleRightIndent) || e) KyTextBufferAppendFormat(b, " rightindent=\"%d\"", s.right_indent);
  if (has(kKyParagraphStyleSpaceAbove) || e) KyTextBufferAppendFormat(b, " spaceabove=\"%d\"", s.space_above);
  if (has(kKyParagraphStyleSpaceBelow) || e) KyTextBufferAppendFormat(b, " spacebelow=\"%d\"", s.space_below);
  // An effective export writes the attribute even without tab stops, then with an empty value.
  if (has(kKyParagraphStyleTabStops) || e) {
    KyTextBufferAppendCString(b, " tabstops=\"");
    for (uint16_t i = 0; i < s.tab_count; i++) KyTextBufferAppendFormat(b, i == 0 ? "%u" : ",%u", s.tabs[i]);
    KyTextBufferAppendByte(b, '"');
  }
  // Unlike the border color, the background is written only when it is set, also in an effective
  // export.
  if (has(kKyParagraphStyleBackColor)) AppendColor(b, "bgcolor", s.background_color);
  if (has(kKyParagraphStyleBorderWidth) || e) KyTextBufferAppendFormat(b, " borderwidth=\"%u\"", s.border_width);
  if (has(kKyParagraphStyleBorderColor) || e) AppendColor(b, "bordercolor", s.border_color);
  if (has(kKyParagraphStylePadding) || e) KyTextBufferAppendFormat(b, " padding=\"%u\"", s.padding);
  // Both states have a word, so a switch that is set but off, such as "nohgrid", stays distinct
  // from one that is not set.
  if (has(kKyParagraphStyleHGrid) || e)
    KyTextBufferAppendCString(b, (s.switches & kKyParagraphSwitchHGrid) != 0 ? " hgrid" : " nohgrid");
  if (has(kKyParagraphStyleVGrid) || e)
    KyTextBufferAppendCString(b, (s.switches & kKyParagraphSwitchVGrid) != 0 ? " vgrid" : " novgrid");
  if (has(kKyParagraphStyleDontWrap) || e)
    KyTextBufferAppendCString(b, (s.switches & kKyParagraphSwitchDontWrap) != 0 ? " nowrap" : " wrap");
  // Hidden has neither a set bit nor an opposite word, so the switch alone decides.
  if ((s.switches & kKyParagraphSwitchHidden) != 0) KyTextBufferAppendCString(b, " hidden");
  KyTextBufferAppendByte(b, '>');
}

// Translates a character style into the elements it needs. r_slots must come in with default
// values, because kinds that are not needed are left untouched.
void FillSlots(const HtmlWriter &w, const KyCharStyle &s, Slot (&r_slots)[kKindCount]) {
  const bool e = w.effective;
  auto has = [&](uint16_t p_bit) { return (s.set & p_bit) != 0; };
  const bool t_style_set = has(kKyCharStyleTextStyle) || e;
  const uint16_t t_style = s.text_style;
  const bool t_link_style = t_style_set && (t_style & kKyTextStyleLink) != 0;
  // Link text or the link style alone is enough for an "a" element. With the link style the text
  // becomes href, without it name.
  if (has(kKyCharStyleLinkText) || t_link_style) {
    r_slots[kA].active = true;
    r_slots[kA].name = has(kKyCharStyleLinkText) ? s.link_text : nullptr;
    r_slots[kA].href = t_link_style;
  }
  if (has(kKyCharStyleMetadata) && s.metadata != nullptr) {
    r_slots[kSpan].active = true;
    r_slots[kSpan].name = s.metadata;
  }
  if (t_style_set) {
    r_slots[kI].active = (t_style & (kKyTextStyleItalic | kKyTextStyleOblique)) != 0;
    r_slots[kB].active = (t_style & kKyTextStyleWeightMask) == 7;
    r_slots[kStrike].active = (t_style & kKyTextStyleStrikeout) != 0;
    r_slots[kU].active = (t_style & kKyTextStyleUnderline) != 0;
    r_slots[kBox].active = (t_style & kKyTextStyleBox) != 0;
    r_slots[kThreeDBox].active = (t_style & kKyTextStyleThreeDBox) != 0;
    // The width is a number above the low four bits: 3 is condensed, and 7 or more is expanded.
    const uint32_t t_width = (t_style & kKyTextStyleWidthMask) >> 4;
    r_slots[kExpanded].active = t_width >= 7;
    r_slots[kCondensed].active = t_width == 3;
  }
  if (has(kKyCharStyleTextShift) || e) {
    // A negative shift is sup; zero and positive ones are sub, so at most one of the two is
    // active.
    Slot &t_slot = r_slots[s.text_shift < 0 ? kSup : kSub];
    t_slot.active = true;
    t_slot.shift = s.text_shift;
  }
  const bool t_face = has(kKyCharStyleTextFont) || e, t_size = has(kKyCharStyleTextSize) || e;
  const bool t_color = has(kKyCharStyleTextColor) || e, t_bgcolor = has(kKyCharStyleBackColor);
  if (t_color || t_bgcolor || t_face || t_size) {
    Slot &f = r_slots[kFont];
    f.active = true;
    f.has_color = t_color;
    // Values that are not set are zeroed. Otherwise a leftover number could make two equal font
    // elements look different and cause a needless close and reopen.
    f.color = t_color ? s.text_color : 0;
    f.has_bgcolor = t_bgcolor;
    f.bgcolor = t_bgcolor ? s.background_color : 0;
    f.face = t_face ? s.text_font : nullptr;
    f.size = t_size ? s.text_size : 0;
  }
}

// Needs a non-empty stack. Clearing the slot tells the second pass of WriteRun that the kind is no
// longer open.
void CloseTopTag(HtmlWriter &w) {
  const uint32_t t_kind = w.open_tags[--w.open_count];
  KyTextBufferAppendFormat(w.buffer, "</%s>", kInlineTags[t_kind]);
  w.slots[t_kind] = Slot{};
}

void CloseAllTags(HtmlWriter &w) {
  while (w.open_count != 0) CloseTopTag(w);
}

// The kind must not be open already. The slot is stored as the state that the next run is compared
// with.
void OpenTag(HtmlWriter &w, uint32_t p_kind, const Slot &p_slot) {
  KyTextBuffer &b = w.buffer;
  w.slots[p_kind] = p_slot;
  w.open_tags[w.open_count++] = p_kind;
  switch (p_kind) {
    case kA:
      // A link style without text is written as a bare "a", which the reader turns back into the
      // link style alone.
      if (p_slot.name == nullptr) {
        KyTextBufferAppendCString(b, "<a>");
        return;
      }
      KyTextBufferAppendCString(b, p_slot.href ? "<a href=\"" : "<a name=\"");
      EscapeName(b, p_slot.name);
      KyTextBufferAppendCString(b, "\">");
      return;
    case kSpan:
      KyTextBufferAppendCString(b, "<span metadata=\"");
      EscapeName(b, p_slot.name);
      KyTextBufferAppendCString(b, "\">");
      return;
    case kSup:
    case kSub: KyTextBufferAppendFormat(b, "<%s shift=\"%d\">", kInlineTags[p_kind], p_slot.shift); return;
    case kFont:
      KyTextBufferAppendCString(b, "<font");
      if (p_slot.face != nullptr && !KyNameIsEmpty(p_slot.face)) {
        KyTextBufferAppendCString(b, " face=\"");
        EscapeName(b, p_slot.face);
        KyTextBufferAppendByte(b, '"');
      }
      if (p_slot.size != 0) KyTextBufferAppendFormat(b, " size=\"%u\"", p_slot.size);
      if (p_slot.has_color) AppendColor(b, "color", p_slot.color);
      if (p_slot.has_bgcolor) AppendColor(b, "bgcolor", p_slot.bgcolor);
      KyTextBufferAppendByte(b, '>');
      return;
    default: KyTextBufferAppendFormat(b, "<%s>", kInlineTags[p_kind]); return;
  }
}

// Works in two passes, first closing what no longer fits and then opening what is missing. If b
// and font are open and the next run drops b, closing b closes font as well; its cleared slot then
// differs from the new one, so the second pass opens font again.
void WriteRun(HtmlWriter &w, const KyTextExportRecord &p_record, bool p_unicode) {
  Slot t_new[kKindCount];
  FillSlots(w, p_record.char_style, t_new);
  for (uint32_t k = 0; k < kKindCount; k++) {
    if (w.slots[k] == t_new[k] || !w.slots[k].active) continue;
    if (k == kA || k == kSpan) {
      CloseAllTags(w);
      continue;
    }
    while (w.open_count != 0 && w.slots[k].active) CloseTopTag(w);
  }
  for (uint32_t k = 0; k < kKindCount; k++)
    if (!(w.slots[k] == t_new[k]) && t_new[k].active) OpenTag(w, k, t_new[k]);
  const KyCharStyle &s = p_record.char_style;
  // An image source replaces the text of the run; an empty one counts as none.
  if ((s.set & kKyCharStyleImageSource) != 0 && s.image_source != nullptr && !KyNameIsEmpty(s.image_source)) {
    // One element a character: the reader takes one from each.
    const uint32_t t_unit = p_unicode ? 2 : 1;
    for (uint32_t i = 0; i + t_unit <= p_record.length; i += t_unit) {
      KyTextBufferAppendCString(w.buffer, "<img src=\"");
      EscapeName(w.buffer, s.image_source);
      KyTextBufferAppendCString(w.buffer, "\" char=\"");
      EscapeText(w.buffer, p_record.text + i, t_unit, p_unicode, kAttribute);
      KyTextBufferAppendCString(w.buffer, "\">");
    }
    return;
  }
  EscapeText(w.buffer, p_record.text, p_record.length, p_unicode, kContent);
}

// Answers false once an append to the buffer has failed.
bool HtmlExportCallback(void *p_context, uint32_t p_kind, KyTextExportRecord &p_record) {
  HtmlWriter &w = *static_cast<HtmlWriter *>(p_context);
  switch (p_kind) {
    case kKyExportKindParagraphStart: {
      const KyParagraphStyle &s = p_record.paragraph_style;
      uint32_t t_style = 0, t_depth = 0, t_value = 0;
      if (p_record.has_paragraph_style != 0 && (s.set & kKyParagraphStyleListStyle) != 0) {
        // Above the two alignment bits, packed holds four bits of list style and four of level.
        // For 0x50 the style is 4, the type "1", and the level is 1, which makes depth 2.
        t_style = (s.packed >> 2) & 15;
        t_depth = ((s.packed >> 6) & 15) + 1;
        t_value = (s.set2 & kKyParagraphStyleListIndex) != 0 ? s.list_index : 0;
      }
      if (t_style == 0) t_depth = 0;
      // Closing goes first, because OpenLists counts on the open depth being no greater than the
      // new one.
      CloseLists(w, t_depth, t_style);
      OpenLists(w, t_depth, t_style, t_value);
      WriteParagraphTag(w, p_record);
      break;
    }
    case kKyExportKindNativeRun:
    case kKyExportKindUnicodeRun: WriteRun(w, p_record, p_kind == kKyExportKindUnicodeRun); break;
    case kKyExportKindParagraphEnd:
      // Inline elements never span paragraphs; the next run opens its own again.
      CloseAllTags(w);
      // The last paragraph gets no line break unless list end tags still follow it.
      KyTextBufferAppendCString(w.buffer, p_record.is_last != 0 && w.list_depth == 0 ? "</p>" : "</p>\n");
      if (p_record.is_last != 0) CloseLists(w, 0, 0);
      break;
    default: break;
  }
  return !w.buffer.failed;
}

}  // namespace

// r_text is reached only after the whole walk has succeeded, so a failure hands over no partial
// HTML.
bool KyField::exportcardhtml(uint32_t p_card_id, KyEvalContext &r_text, uint32_t p_start, uint32_t p_end,
                             bool p_effective) {
  KyParagraph *t_ring = getparagraphs(p_card_id);
  if (t_ring == nullptr) return false;
  HtmlWriter t_writer;
  t_writer.effective = p_effective;
  const uint32_t t_flags = kKyExportParagraphs | kKyExportRuns | kKyExportParagraphStyles | kKyExportCharStyles |
                           (p_effective ? uint32_t{kKyExportEffective} : 0u);
  if (!exportparagraphs(t_flags, t_ring, p_start, p_end, HtmlExportCallback, &t_writer)) return false;
  return KyTextBufferHandOver(t_writer.buffer, r_text);
}
