// The walk over a field's paragraphs that every exporter is a callback of,
// the list numbering the exporters share, and the plain-text exporters
// (text, unicodeText, plainText, unicodePlainText, formattedText and
// unicodeFormattedText).
//
// Rules kept here:
// - ranges are bytes over the paragraphs, each counting its length plus one
//   for its line end;
// - runs reach the callback merged while nothing that matters to the
//   exporter changes: the range end, a wrapped line's end, the encoding,
//   and (when asked) the character attributes;
// - a vertical tab that ends a wrapped line is the line break itself: it is
//   dropped from the slice and the break reported;
// - the plain exporters count first and allocate once.
#include <cstring>

#include "core/eval_context.h"
#include "objects/object.h"
#include "text/block.h"
#include "text/field.h"
#include "text/line.h"
#include "text/paragraph.h"
#include "text/text_buffer.h"

namespace {

// packed holds the alignment in bits 0 and 1, the list style in bits 2 to 5 and the depth in bits
// 6 to 9. A value of 77 reads as alignment 1, style 3 and depth 1. Without the set bit the style
// is 0, whatever packed holds.
uint32_t StyleListStyle(const KyParagraphStyle &p_style) {
  return (p_style.set & kKyParagraphStyleListStyle) != 0 ? (p_style.packed >> 2) & 15 : 0;
}
uint32_t StyleListDepth(const KyParagraphStyle &p_style) { return (p_style.packed >> 6) & 15; }
// 0 stands for no index of its own, which KyListNumberNext takes as a request to go on counting.
uint32_t StyleListIndex(const KyParagraphStyle &p_style) {
  return (p_style.set2 & kKyParagraphStyleListIndex) != 0 ? p_style.list_index : 0;
}

// The own values of p_own over the defaults.
void MergeParagraphStyle(KyParagraphStyle &x_style, const KyParagraphStyle &p_own) {
  const uint16_t s = p_own.set;
  if (s & kKyParagraphStyleTextAlign) x_style.packed = (x_style.packed & ~3u) | (p_own.packed & 3);
  // One set bit covers everything above the alignment, so list style and depth are replaced
  // together.
  if (s & kKyParagraphStyleListStyle) x_style.packed = (x_style.packed & 3u) | (p_own.packed & ~3u);
  if (s & kKyParagraphStyleFirstIndent) x_style.first_indent = p_own.first_indent;
  if (s & kKyParagraphStyleListIndent) x_style.list_indent = p_own.list_indent;
  if (s & kKyParagraphStyleLeftIndent) x_style.left_indent = p_own.left_indent;
  if (s & kKyParagraphStyleRightIndent) x_style.right_indent = p_own.right_indent;
  if (s & kKyParagraphStyleSpaceAbove) x_style.space_above = p_own.space_above;
  if (s & kKyParagraphStyleSpaceBelow) x_style.space_below = p_own.space_below;
  // The count and the tabs move together, so that the count never describes the other style's
  // tabs.
  if (s & kKyParagraphStyleTabStops) {
    x_style.tab_count = p_own.tab_count;
    x_style.tabs = p_own.tabs;
  }
  if (s & kKyParagraphStyleBackColor) x_style.background_color = p_own.background_color;
  if (s & kKyParagraphStyleBorderWidth) x_style.border_width = p_own.border_width;
  if (s & kKyParagraphStyleBorderColor) x_style.border_color = p_own.border_color;
  if (s & kKyParagraphStylePadding) x_style.padding = p_own.padding;
  // These set bits lie in the high byte of the set word. They are shifted down to fit the byte
  // table, and the test below shifts s the same way.
  const uint8_t kGridBits[][2] = {{kKyParagraphStyleVGrid >> 8, kKyParagraphSwitchVGrid},
                                  {kKyParagraphStyleHGrid >> 8, kKyParagraphSwitchHGrid},
                                  {kKyParagraphStyleDontWrap >> 8, kKyParagraphSwitchDontWrap}};
  // The own switch is copied whether it is on or off, so a paragraph that sets its grid off
  // overrides a field default of on.
  for (const auto &t_bit : kGridBits)
    if ((s >> 8) & t_bit[0]) x_style.switches = (x_style.switches & ~t_bit[1]) | (p_own.switches & t_bit[1]);
  // Hidden is copied without asking a set bit, so the own value replaces the default each time.
  x_style.switches = (x_style.switches & ~kKyParagraphSwitchHidden) | (p_own.switches & kKyParagraphSwitchHidden);
  if (p_own.set2 & kKyParagraphStyleMetadata) x_style.metadata = p_own.metadata;
  if (p_own.set2 & kKyParagraphStyleListIndex) x_style.list_index = p_own.list_index;
  // The merged set must include the own bits, because StyleListStyle reads a list style as 0 when
  // its bit is missing.
  x_style.set |= s;
  x_style.set2 |= p_own.set2;
}

void MergeCharStyle(KyCharStyle &x_style, const KyCharStyle &p_own) {
  const uint16_t s = p_own.set;
  if (s & kKyCharStyleTextColor) x_style.text_color = p_own.text_color;
  if (s & kKyCharStyleBackColor) x_style.background_color = p_own.background_color;
  if (s & kKyCharStyleLinkText) x_style.link_text = p_own.link_text;
  if (s & kKyCharStyleImageSource) x_style.image_source = p_own.image_source;
  if (s & kKyCharStyleMetadata) x_style.metadata = p_own.metadata;
  if (s & kKyCharStyleTextFont) x_style.text_font = p_own.text_font;
  if (s & kKyCharStyleTextStyle) x_style.text_style = p_own.text_style;
  if (s & kKyCharStyleTextSize) x_style.text_size = p_own.text_size;
  if (s & kKyCharStyleTextShift) x_style.text_shift = p_own.text_shift;
  x_style.set |= s;
}

// With effective styles only the resulting values count, so a run whose own size equals the
// default matches a run with no size of its own. Otherwise the set bits must agree too, which
// tells an own value of zero from an unset one. The background's set bit is compared in both
// cases, as the colour value alone cannot tell whether there is a background.
bool SameCharStyle(const KyCharStyle &a, const KyCharStyle &b, bool p_effective) {
  if (!p_effective && a.set != b.set) return false;
  return a.text_color == b.text_color && a.background_color == b.background_color &&
         (a.set & kKyCharStyleBackColor) == (b.set & kKyCharStyleBackColor) && a.link_text == b.link_text &&
         a.image_source == b.image_source && a.metadata == b.metadata && a.text_font == b.text_font &&
         a.text_style == b.text_style && a.text_size == b.text_size && a.text_shift == b.text_shift;
}

// The run's character record: the defaults with its own values merged.
bool RunStyle(KyBlock *p_run, const KyCharStyle &p_default, KyCharStyle &r_style) {
  KyCharStyle t_own;
  p_run->exportatts(t_own);
  r_style = p_default;
  MergeCharStyle(r_style, t_own);
  // The answer concerns the run's own attributes only; r_style.set may hold bits from the defaults
  // as well.
  return t_own.set != 0;
}

// p_last points at the first byte of the last character, so the caller steps back two bytes for
// UTF-16. The copy avoids reading a 16-bit value from a pointer that may not be aligned.
bool IsVerticalTab(const char *p_last, bool p_unicode) {
  if (!p_unicode) return *p_last == 11;
  uint16_t t_unit;
  memcpy(&t_unit, p_last, 2);
  return t_unit == 11;
}

// The next run after p_run with text, or null at the paragraph's end.
KyBlock *NextNonEmpty(KyBlock *p_run, KyBlock *p_first) {
  // The runs form a ring, so reaching p_first again means the paragraph is used up.
  for (KyBlock *r = p_run->next(); r != p_first; r = r->next())
    if (r->getsize() != 0) return r;
  return nullptr;
}

// Whether the line ends at the run and another line follows it.
bool LineEndsAt(const KyLine *p_line, const KyLine *p_first_line, const KyBlock *p_run) {
  // A null line gives false, which is how an export without kKyExportLines reports no line breaks.
  // The last line is left out because its end is the paragraph's end.
  return p_line != nullptr && p_line->getlast() == p_run && p_line->next() != p_first_line;
}

}  // namespace

// Called once per paragraph in document order, with the state carried between calls. For decimal
// items at depths 0, 1, 1, 0, 1 it returns 1, 1, 2, 2, 1: going back to depth 0 clears the deeper
// styles, so the last item starts a new list.
int32_t KyListNumberNext(KyListNumberState &x_state, uint32_t p_style, uint32_t p_depth, uint32_t p_list_index) {
  // The style and counter arrays are indexed by depth, with 15 as their last entry.
  if (p_depth > 15) p_depth = 15;
  if (p_style == kKyListStyleNone) {
    // A plain paragraph right after a numbered one forgets the style at every depth, so the next
    // numbered item finds a different style and starts again at 1.
    if (x_state.numbered != 0) {
      memset(x_state.style, 0, sizeof x_state.style);
      x_state.numbered = 0;
    }
    return 0;
  }
  if (x_state.numbered != 0) {
    for (uint32_t d = p_depth + 1; d < 16; d++) x_state.style[d] = 0;
    x_state.numbered = 0;
  }
  // Other styles, bullets among them, get no number and leave the counter at their own depth
  // alone: decimal, disc, decimal at one depth gives 1, 0, 2.
  if (p_style < kKyListStyleDecimal || p_style > kKyListStyleUpperRoman) return 0;
  if (x_state.style[p_depth] != p_style) x_state.counter[p_depth] = 0;
  x_state.style[p_depth] = static_cast<uint8_t>(p_style);
  // An own index restarts the count from there: an item with index 5 gets 5, and the next one
  // without an index gets 6.
  x_state.counter[p_depth] = p_list_index != 0 ? int32_t(p_list_index) : x_state.counter[p_depth] + 1;
  x_state.numbered = 1;
  return x_state.counter[p_depth];
}

// Within the loop s and e are relative to the current paragraph. For paragraphs "abc" and "de" and
// the range 1 to 5, the first has s 1 and e 5 and gives "bc"; then e becomes 5 - 4 = 1 and s 0, so
// the second gives "d" and is the last. The result is false only when a callback returns false,
// which stops the walk at once.
bool KyField::exportparagraphs(uint32_t p_flags, KyParagraph *p_paragraphs, uint32_t p_start, uint32_t p_end,
                               KyTextExportCallback p_callback, void *p_context) {
  if (p_paragraphs == nullptr) return true;
  if (p_end < p_start) p_end = p_start;
  uint32_t s = p_start, e = p_end;
  // indextoparagraph makes s and e relative to the paragraph it finds. From a start of 0 they are
  // already relative to the first paragraph.
  KyParagraph *p = p_start != 0 ? indextoparagraph(p_paragraphs, s, e) : p_paragraphs;
  // An empty range makes no callbacks, unless its paragraph has attributes that an exporter may
  // still want.
  if (s == e && !p->hasattributes()) return true;
  const bool t_effective = (p_flags & kKyExportEffective) != 0;

  KyParagraphStyle t_default_paragraph{};
  if ((p_flags & kKyExportParagraphStyles) != 0 && t_effective) {
    t_default_paragraph.packed = gettextalign() & 3;
    if (getvgrid()) t_default_paragraph.switches |= kKyParagraphSwitchVGrid;
    if (gethgrid()) t_default_paragraph.switches |= kKyParagraphSwitchHGrid;
    if (getdontwrap()) t_default_paragraph.switches |= kKyParagraphSwitchDontWrap;
    t_default_paragraph.first_indent = static_cast<int16_t>(getfirstindent());
    t_default_paragraph.tabs = gettabstops(t_default_paragraph.tab_count);
    t_default_paragraph.border_color = getslotpixel(kKyTextSlotBorder) & 0xFFFFFF;
  }
  KyCharStyle t_default_char{};
  if ((p_flags & kKyExportCharStyles) != 0 && t_effective) {
    t_default_char.text_color = getslotpixel(kKyTextSlotText) & 0xFFFFFF;
    KyName *t_face = nullptr;
    gettextattrs(t_face, t_default_char.text_size, t_default_char.text_style);
    t_default_char.text_font = t_face;
  }

  KyListNumberState t_numbers{};
  // Paragraphs before the range are counted without being exported, so an export from the third
  // item still numbers it 3. A range that starts inside a paragraph skips this, and counting
  // begins with the next paragraph.
  if ((p_flags & kKyExportListNumbers) != 0 && s == 0)
    for (KyParagraph *q = p_paragraphs; q != p; q = q->next()) {
      KyParagraphStyle t_style;
      q->exportstyle(t_style);
      KyListNumberNext(t_numbers, StyleListStyle(t_style), StyleListDepth(t_style), StyleListIndex(t_style));
    }

  KyTextExportRecord t_record{};
  t_record.is_first = 1;
  for (;;) {
    const uint32_t t_length = p->gettextlength();
    t_record.paragraph = p;
    // An end at the text's end leaves out the line end, and an end one further takes it in. With
    // length 3, an e of 3 makes this the last paragraph; an e of 4 goes on to the next with e 0,
    // which is reported without text, so this one still gets its line feed.
    t_record.is_last = t_length >= e || p->next() == p_paragraphs;
    t_record.list_number = 0;
    KyParagraphStyle t_own;
    p->exportstyle(t_own);
    if ((p_flags & kKyExportListNumbers) != 0 && s == 0)
      t_record.list_number =
          KyListNumberNext(t_numbers, StyleListStyle(t_own), StyleListDepth(t_own), StyleListIndex(t_own));
    if ((p_flags & kKyExportParagraphs) != 0) {
      t_record.paragraph_style = t_default_paragraph;
      t_record.has_paragraph_style = p->hasattributes();
      if (p->hasattributes() && (p_flags & kKyExportParagraphStyles) != 0)
        MergeParagraphStyle(t_record.paragraph_style, t_own);
      // One record serves all the callbacks, so the run fields left by the previous paragraph are
      // reset here.
      t_record.char_style = t_default_char;
      t_record.has_char_style = 0;
      t_record.text = nullptr;
      t_record.length = 0;
      if (!p_callback(p_context, kKyExportKindParagraphStart, t_record)) return false;
    }
    if ((p_flags & kKyExportRuns) != 0) {
      const char *t_text = p->gettext();
      KyBlock *t_first = p->getruns();
      KyLine *t_first_line = (p_flags & kKyExportLines) != 0 ? p->getlines() : nullptr;
      KyLine *t_line = t_first_line;
      KyBlock *r = t_first;
      const bool t_compare = (p_flags & kKyExportCharStyles) != 0;
      bool t_started = false;
      // t_started lets the first run through once; meeting it again ends the ring walk. A null r
      // means the paragraph has no runs.
      while (r != nullptr && !(t_started && r == t_first)) {
        t_started = true;
        if (r->getsize() == 0 || r->getend() <= s) {
          // A skipped run can still be the last of its line. Unless t_line moves on here, later
          // runs would be compared with a line already passed.
          if (LineEndsAt(t_line, t_first_line, r)) t_line = t_line->next();
          r = r->next();
          continue;
        }
        if (r->getindex() >= e) break;
        KyCharStyle t_style = t_default_char;
        t_record.has_char_style = t_compare ? RunStyle(r, t_default_char, t_style) : 0;
        t_record.char_style = t_style;
        KyBlock *t_last = r;
        bool t_ends_line = LineEndsAt(t_line, t_first_line, t_last);
        // Extends t_last over the following runs that can share one slice with r. Empty runs in
        // between are stepped over.
        for (;;) {
          if (t_last->getend() >= e || t_ends_line) break;
          KyBlock *t_next = NextNonEmpty(t_last, t_first);
          if (t_next == nullptr || t_next->isunicode() != r->isunicode()) break;
          // An empty run that ends a line ends the merge there.
          bool t_empty_ends = false;
          for (KyBlock *q = t_last->next(); q != t_next; q = q->next())
            if (LineEndsAt(t_line, t_first_line, q)) t_empty_ends = true;
          // The outer loop then resumes at the empty run, skips it and moves t_line on.
          if (t_empty_ends) break;
          if (t_compare) {
            KyCharStyle t_next_style;
            RunStyle(t_next, t_default_char, t_next_style);
            if (!SameCharStyle(t_style, t_next_style, t_effective)) break;
          }
          t_last = t_next;
          t_ends_line = LineEndsAt(t_line, t_first_line, t_last);
        }
        const uint32_t t_from = r->getindex() > s ? r->getindex() : s;
        const uint32_t t_to = t_last->getend() < e ? t_last->getend() : e;
        const bool t_unicode = r->isunicode();
        uint32_t t_size = t_to > t_from ? t_to - t_from : 0;
        // A range may end in the middle of a UTF-16 unit; the odd byte is dropped, so 5 bytes
        // become 4.
        if (t_unicode) t_size &= ~1u;
        bool t_owed = false;
        const uint32_t t_unit = t_unicode ? 2 : 1;
        // The size test keeps the look at the last character inside the slice. A slice holding
        // only the tab reaches the callback with length 0.
        if (t_ends_line && t_size >= t_unit && IsVerticalTab(t_text + t_from + t_size - t_unit, t_unicode)) {
          t_size -= t_unit;
          t_owed = true;
        }
        t_record.text = t_text + t_from;
        t_record.length = t_size;
        if (!p_callback(p_context, t_unicode ? kKyExportKindUnicodeRun : kKyExportKindNativeRun, t_record))
          return false;
        // A wrap exactly at the range's end is not reported, as no text follows it. A dropped
        // vertical tab is the exception: it was a character of the range, so its break is owed
        // even there.
        if (t_ends_line && (t_last->getend() < e || t_owed)) {
          if (!p_callback(p_context, kKyExportKindLineBreak, t_record)) return false;
        }
        if (t_ends_line) t_line = t_line->next();
        if (t_last->getend() >= e) break;
        r = t_last->next();
      }
    }
    if ((p_flags & kKyExportParagraphs) != 0) {
      t_record.text = nullptr;
      t_record.length = 0;
      if (!p_callback(p_context, kKyExportKindParagraphEnd, t_record)) return false;
    }
    if (t_record.is_last) return true;
    // Cannot wrap below zero: a paragraph that is not the last has t_length less than e. The 1 is
    // its line end.
    e -= t_length + 1;
    s = 0;
    t_record.is_first = 0;
    p = p->next();
  }
}

// ---------------------------------------------------------------------------
// Plain text

namespace {

// Passed as the context of both passes: CountCallback fills count, in characters rather than
// bytes, and WriteCallback fills buffer.
struct PlainExport {
  KyTextBuffer buffer;
  uint32_t count = 0;
  bool labels = false;
  bool formatted = false;
};

// Two native bytes and four UTF-16 bytes in a paragraph that is not the last count as 2 + 2 + 1 =
// 5. Labels, tabs and the line feeds of wrapped lines are not included.
bool CountCallback(void *p_context, uint32_t p_kind, KyTextExportRecord &p_record) {
  PlainExport &x = *static_cast<PlainExport *>(p_context);
  if (p_kind == kKyExportKindNativeRun) x.count += p_record.length;
  if (p_kind == kKyExportKindUnicodeRun) x.count += p_record.length / 2;
  if (p_kind == kKyExportKindParagraphEnd && p_record.is_last == 0) x.count += 1;
  return true;
}

bool AppendLineFeed(KyTextBuffer &x_buffer) {
  return x_buffer.unicode != 0 ? KyTextBufferAppendUnit(x_buffer, 10) : KyTextBufferAppendByte(x_buffer, '\n');
}

void AppendTabs(KyTextBuffer &x_buffer, uint32_t p_count) {
  for (uint32_t i = 0; i < p_count; i++)
    x_buffer.unicode != 0 ? KyTextBufferAppendUnit(x_buffer, 9) : KyTextBufferAppendByte(x_buffer, '\t');
}

// For depth 1 and number 3 this writes one tab, the formatted label and one more tab. A style in
// neither range gets only the tabs.
void AppendListLabel(KyTextBuffer &x_buffer, uint32_t p_depth0, uint32_t p_style, int32_t p_number) {
  AppendTabs(x_buffer, p_depth0);
  if (p_style >= kKyListStyleDisc && p_style <= kKyListStyleSquare) {
    // A Unicode buffer gets a bullet chosen by style, while a native one gets the same byte for
    // each bullet style.
    if (x_buffer.unicode != 0)
      KyTextBufferAppendUnit(x_buffer, KyListBulletChar(p_style, true));
    else
      KyTextBufferAppendByte(x_buffer, static_cast<char>(0x95));
  } else if (p_style >= kKyListStyleDecimal && p_style <= kKyListStyleUpperRoman) {
    char t_label[24];
    // A negative number would turn into a huge one in the unsigned parameter, so anything below 1
    // is passed as 0.
    KyListLabelFormat(p_style, p_number > 0 ? uint32_t(p_number) : 0, t_label);
    KyTextBufferAppend(x_buffer, t_label, static_cast<uint32_t>(strlen(t_label)), false);
  }
  AppendTabs(x_buffer, 1);
}

bool WriteCallback(void *p_context, uint32_t p_kind, KyTextExportRecord &p_record) {
  PlainExport &x = *static_cast<PlainExport *>(p_context);
  switch (p_kind) {
    case kKyExportKindParagraphStart: {
      const uint32_t t_style = StyleListStyle(p_record.paragraph_style);
      if (x.labels && t_style != 0)
        AppendListLabel(x.buffer, StyleListDepth(p_record.paragraph_style), t_style, p_record.list_number);
      break;
    }
    case kKyExportKindParagraphEnd:
      // The line feed separates paragraphs, so the last one gets none and the text does not gain a
      // line end the range did not have.
      if (p_record.is_last == 0) AppendLineFeed(x.buffer);
      break;
    case kKyExportKindLineBreak:
      if (x.formatted) {
        AppendLineFeed(x.buffer);
        // Continuation lines of a list item get the label's depth in tabs plus one for the tab
        // after the label, which puts them under the item's text.
        if (StyleListStyle(p_record.paragraph_style) != 0)
          AppendTabs(x.buffer, StyleListDepth(p_record.paragraph_style) + 1);
      }
      break;
    case kKyExportKindNativeRun:
    case kKyExportKindUnicodeRun:
      KyTextBufferAppend(x.buffer, p_record.text, p_record.length, p_kind == kKyExportKindUnicodeRun);
      break;
    default: break;
  }
  return true;
}

// Walks the range twice, first to size the buffer and then to fill it. Fails without paragraphs,
// when the reservation fails or when the handover does.
bool ExportPlain(KyField &p_field, KyParagraph *p_ring, uint32_t p_flags, uint32_t p_start, uint32_t p_end,
                 bool p_unicode, bool p_labels, bool p_formatted, KyEvalContext &r_text) {
  if (p_ring == nullptr) return false;
  PlainExport t_export;
  t_export.labels = p_labels;
  t_export.formatted = p_formatted;
  t_export.buffer.unicode = p_unicode ? 1 : 0;
  p_field.exportparagraphs(kKyExportParagraphs | kKyExportRuns, p_ring, p_start, p_end, CountCallback, &t_export);
  // 64 bits keep the doubling for UTF-16 from overflowing. A count of zero or one past the limit
  // skips the reservation, and the writing pass still runs.
  uint64_t t_count = t_export.count;
  if (p_unicode) t_count *= 2;
  if (t_count != 0 && t_count < 0x7FFF0000u && !KyTextBufferReserve(t_export.buffer, static_cast<uint32_t>(t_count)))
    return false;
  p_field.exportparagraphs(p_flags, p_ring, p_start, p_end, WriteCallback, &t_export);
  return KyTextBufferHandOver(t_export.buffer, r_text);
}

}  // namespace

// Gives the bare characters, without labels or wrapped line breaks. As kKyExportLines is not
// passed, vertical tabs at line ends stay in the text. The undo records copy their text through
// here, so what they put back depends on that.
bool KyField::exportrange(uint32_t p_card_id, KyEvalContext &r_text, uint32_t p_start, uint32_t p_end,
                          bool p_unicode) {
  return ExportPlain(*this, getparagraphs(p_card_id), kKyExportParagraphs | kKyExportRuns, p_start, p_end, p_unicode,
                     false, false, r_text);
}

// Paragraph styles are requested without kKyExportEffective, so labels follow the paragraphs' own
// list styles. Lines are requested only for formatted text, so otherwise no breaks are reported
// and vertical tabs are kept.
bool KyField::exportplaintext(uint32_t p_card_id, KyEvalContext &r_text, uint32_t p_start, uint32_t p_end,
                              bool p_unicode, bool p_formatted) {
  const uint32_t t_flags = kKyExportParagraphs | kKyExportRuns | kKyExportListNumbers | kKyExportParagraphStyles |
                           (p_formatted ? uint32_t{kKyExportLines} : 0u);
  return ExportPlain(*this, getparagraphs(p_card_id), t_flags, p_start, p_end, p_unicode, true, p_formatted, r_text);
}
