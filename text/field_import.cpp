// Building a field's paragraphs from imported text: the builders the
// plain-text, HTML and RTF readers use, and the setters of unicodeText,
// htmlText, rtfText and styledText.
//
// Rules kept here:
// - a paragraph holds at most kKyParagraphMaxLength bytes; the rest of a
//   run goes on in a new paragraph with the same attributes, never dropped;
// - UTF-16 text is stored as native bytes wherever the native set holds
//   it, and as UTF-16 runs only for the stretches it does not;
// - a setter marks the field as being set while it builds the ring, so an
//   HTML set that arrives meanwhile is refused instead of interleaved.
#include <cstring>

#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/scoped_restore.h"
#include "core/variable.h"
#include "text/block.h"
#include "text/field.h"
#include "text/paragraph.h"
#include "text/paragraph_ring.h"
#include "text/text_buffer.h"

// Answers how many bytes went in, which may be fewer than p_count, and 0 when the paragraph is
// full or a step failed. The new text is copied and m_length advanced after the fallible steps, so
// a failed call leaves the text as it was. AppendToLast tells full from failed by the length.
uint32_t KyParagraph::appendrun(const char *p_bytes, uint32_t p_count, bool p_utf16, const KyCharStyle *p_style) {
  uint32_t n = m_length < kKyParagraphMaxLength ? kKyParagraphMaxLength - m_length : 0;
  if (p_count < n) n = p_count;
  // A UTF-16 unit is not split between paragraphs: with 5 bytes of room 4 are used, and with 1
  // byte of room nothing is.
  if (p_utf16) n &= ~1u;
  if (n == 0) return 0;
  KyBlock *t_first = getruns();
  if (t_first == nullptr) return 0;
  // Doubling keeps a paragraph built from many small runs linear.
  uint32_t t_want = m_length + n + 1;
  // With a capacity of 100, a need of 101 asks for 200, while a need of 250 asks for just 250.
  if (t_want > m_capacity && t_want < 2u * m_capacity) t_want = 2u * m_capacity;
  // Length is kept in 16 bits, so doubling must not ask for more than that can count.
  if (t_want > UINT16_MAX) t_want = UINT16_MAX;
  if (!ensurecapacity(t_want)) return 0;
  // The runs form a ring, so the one before the first is the last. If it is still empty, as in a
  // new paragraph, it is filled instead of leaving an empty run in front of the text.
  KyBlock *r = t_first->prev();
  std::unique_ptr<KyBlock> t_new;
  if (r->getsize() != 0) {
    // The new run stays out of the ring until its attributes are in; an early return frees it and
    // the paragraph's runs are unchanged.
    t_new = KyMakeOwned<KyBlock>();
    if (t_new == nullptr) return 0;
    t_new->setparent(this);
    r = t_new.get();
  }
  const KyCharStyle t_none{};
  if (!r->importatts(p_style != nullptr ? *p_style : t_none)) return 0;
  if (t_new != nullptr) m_runs.append(std::move(t_new));
  memcpy(m_text.get() + m_length, p_bytes, n);
  // The range starts at the old m_length, so it has to be set before the length is advanced.
  r->setrange(m_length, static_cast<uint16_t>(n));
  r->setunicode(p_utf16);
  m_length = static_cast<uint16_t>(m_length + n);
  notechange();
  bool t_tab = false;
  // The low byte comes first in a UTF-16 unit, so a tab is the bytes 9, 0. U+0109 also has 9 as
  // its low byte but is no tab, because its high byte is 1. As n is even here, i + 1 stays inside
  // the run.
  for (uint32_t i = 0; i < n && !t_tab; i += p_utf16 ? 2 : 1)
    t_tab = p_bytes[i] == '\t' && (!p_utf16 || p_bytes[i + 1] == 0);
  r->setflag(kKyBlockFlagHasTab, t_tab);
  setchanged();
  return n;
}

namespace {

// A new paragraph after the ring's last, owned by the same container.
KyParagraph *AppendParagraph(KyParagraphRing &x_ring, KyTextContainer *p_parent) {
  std::unique_ptr<KyParagraph> t_paragraph = KyMakeOwned<KyParagraph>();
  if (t_paragraph == nullptr) return nullptr;
  t_paragraph->setparent(p_parent);
  // A paragraph that cannot provide its text or runs is freed here and does not enter the ring.
  if (t_paragraph->gettext() == nullptr || t_paragraph->peekruns() == nullptr) return nullptr;
  return x_ring.append(std::move(t_paragraph));
}

// Appends bytes to the last paragraph, going on in paragraphs of its kind
// when it is full.
bool AppendToLast(KyParagraphRing &x_ring, const char *p_bytes, uint32_t p_length, bool p_unicode,
                  const KyCharStyle *p_style) {
  if (x_ring.empty()) return false;
  // With 10 bytes of room and 25 to add, the first pass takes 10, a new paragraph is opened after
  // the last, and the second pass puts the other 15 there.
  while (p_length != 0) {
    KyParagraph *t_last = x_ring.last();
    const uint32_t t_taken = t_last->appendrun(p_bytes, p_length, p_unicode, p_style);
    p_bytes += t_taken;
    p_length -= t_taken;
    // Half a UTF-16 unit can never be taken, so a stray last byte ends the loop rather than
    // opening paragraph after paragraph.
    if (p_unicode && p_length == 1) break;
    if (p_length == 0) break;
    // Nothing taken while two or more bytes are free means that appendrun failed. One free byte
    // still counts as full, since a UTF-16 unit does not fit in it.
    if (t_taken == 0 && t_last->gettextlength() < kKyParagraphMaxLength - 1) return false;
    KyParagraph *t_next = AppendParagraph(x_ring, t_last->getparent());
    if (t_next == nullptr || !t_next->copyattributes(*t_last)) return false;
    // The continuation shares the attributes of the paragraph it goes on from, but not its list
    // index.
    if (t_next->hasattributes()) t_next->setlistindex(0);
  }
  return true;
}

// Swaps the lowest and third bytes and drops the top one: 0x112233 becomes 0x332211.
uint32_t ColorFromBgr(int32_t p_bgr) {
  const uint32_t c = static_cast<uint32_t>(p_bgr);
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

bool IsSetName(KyName *p_name) { return p_name != nullptr && !KyNameIsEmpty(p_name); }

}  // namespace

// Without a run this opens a paragraph, styled from p_paragraph if there is one; with a run it
// appends to the last paragraph and p_paragraph is ignored.
bool KyTextImportAppend(KyParagraphRing &x_ring, const KyTextImportParagraph *p_paragraph, const KyTextImportRun *p_run) {
  if (p_run == nullptr) {
    // The owner is taken from the ring's first paragraph, so a reader that needs its paragraphs
    // owned by the field must put one in first, as texttoparagraphs does. In an empty ring the new
    // paragraph gets no owner.
    KyTextContainer *t_parent = !x_ring.empty() ? x_ring.head()->getparent() : nullptr;
    KyParagraph *t_new = AppendParagraph(x_ring, t_parent);
    if (t_new == nullptr) return false;
    if (p_paragraph == nullptr) return true;
    const KyTextImportParagraph &a = *p_paragraph;
    KyParagraphStyle t_style{};
    // A zero here means the attribute was not given, so its set bit stays off. The colours further
    // down use -1 for that, since 0 is black.
    if (a.text_align != 0) {
      t_style.set |= kKyParagraphStyleTextAlign;
      t_style.packed |= uint32_t(a.text_align) & 3;
    }
    // In the packed word alignment takes bits 0 and 1, list style the next four and depth the four
    // after that. Style 3 at depth 2 adds 12 and 64. Depths count from 1 in the import and from 0
    // here, so 0 and 1 both store 0, and 16 or more stores 15.
    if (a.list_style > 0 && a.list_style <= 9) {
      t_style.set |= kKyParagraphStyleListStyle;
      const uint32_t t_depth = a.list_depth > 1 ? uint32_t(a.list_depth - 1) : 0;
      t_style.packed |= (uint32_t(a.list_style) << 2) | ((t_depth > 15 ? 15 : t_depth) << 6);
    }
    // Out-of-range values are pinned rather than wrapped: a border of 300 becomes 255 and one of
    // -5 becomes 0, still marked as set.
    auto clamp8 = [](int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    auto clamp16 = [](int32_t v) { return static_cast<int16_t>(v < -32767 ? -32767 : v > 32767 ? 32767 : v); };
    if (a.border_width != 0) t_style.set |= kKyParagraphStyleBorderWidth, t_style.border_width = clamp8(a.border_width);
    if (a.padding != 0) t_style.set |= kKyParagraphStylePadding, t_style.padding = clamp8(a.padding);
    if (a.first_indent != 0) t_style.set |= kKyParagraphStyleFirstIndent, t_style.first_indent = clamp16(a.first_indent);
    if (a.left_indent != 0) t_style.set |= kKyParagraphStyleLeftIndent, t_style.left_indent = clamp16(a.left_indent);
    if (a.right_indent != 0) t_style.set |= kKyParagraphStyleRightIndent, t_style.right_indent = clamp16(a.right_indent);
    if (a.space_above != 0) t_style.set |= kKyParagraphStyleSpaceAbove, t_style.space_above = clamp16(a.space_above);
    if (a.space_below != 0) t_style.set |= kKyParagraphStyleSpaceBelow, t_style.space_below = clamp16(a.space_below);
    if (a.background_color != -1)
      t_style.set |= kKyParagraphStyleBackColor, t_style.background_color = ColorFromBgr(a.background_color);
    if (a.border_color != -1)
      t_style.set |= kKyParagraphStyleBorderColor, t_style.border_color = ColorFromBgr(a.border_color);
    if (IsSetName(a.metadata)) t_style.set2 |= kKyParagraphStyleMetadata, t_style.metadata = a.metadata;
    if (t_style.set == 0 && t_style.set2 == 0) return true;
    return t_new->importstyle(t_style);
  }
  const KyTextImportRun &r = *p_run;
  // A run that arrives before any paragraph is dropped and reported as success.
  if (r.length == 0 || x_ring.empty()) return true;
  KyCharStyle t_style{};
  if (r.text_color != -1) t_style.set |= kKyCharStyleTextColor, t_style.text_color = ColorFromBgr(r.text_color);
  if (r.background_color != -1)
    t_style.set |= kKyCharStyleBackColor, t_style.background_color = ColorFromBgr(r.background_color);
  KyName *t_font = nullptr;
  if (r.font_name != nullptr && r.font_name[0] != '\0') {
    // The style holds a bare pointer to this name, so the reference is kept until the last piece
    // has been appended and is then released, whether or not that worked.
    if (!KyNameCreateWithCString(r.font_name, t_font)) return false;
    t_style.set |= kKyCharStyleTextFont;
    t_style.text_font = t_font;
  }
  if (r.text_size > 0) t_style.set |= kKyCharStyleTextSize, t_style.text_size = uint16_t(r.text_size > 65535 ? 65535 : r.text_size);
  if (r.text_style != 0) t_style.set |= kKyCharStyleTextStyle, t_style.text_style = r.text_style;
  if (r.text_shift != 0) t_style.set |= kKyCharStyleTextShift, t_style.text_shift = r.text_shift;
  if (IsSetName(r.link_text)) t_style.set |= kKyCharStyleLinkText, t_style.link_text = r.link_text;
  if (IsSetName(r.metadata)) t_style.set |= kKyCharStyleMetadata, t_style.metadata = r.metadata;
  bool t_ok = true;
  // For native text the run's length counts bytes; otherwise it counts UTF-16 units of two bytes
  // each.
  if (r.is_native != 0) {
    t_ok = AppendToLast(x_ring, r.text, r.length, false, &t_style);
  } else {
    // Stretch by stretch: the native set where it can, UTF-16 where not.
    uint16_t t_units[512];
    char t_bytes[512];
    uint32_t t_done = 0;
    while (t_ok && t_done < r.length) {
      uint32_t t_take = r.length - t_done < 512 ? r.length - t_done : 512;
      // The text is a plain byte pointer with no promise of alignment, so units are copied out
      // before being read as 16-bit values.
      memcpy(t_units, r.text + 2 * t_done, 2 * t_take);
      uint32_t t_at = 0;
      while (t_ok && t_at < t_take) {
        uint32_t t_produced = 0;
        // Producing no bytes means the units used are outside the native set, and they are stored
        // as they came. The loop moves on by t_used, so each call has to use at least one unit.
        const uint32_t t_used = KyUnicodeToNativeRun(t_units + t_at, t_take - t_at, t_bytes, t_produced);
        if (t_produced != 0)
          t_ok = AppendToLast(x_ring, t_bytes, t_produced, false, &t_style);
        else
          t_ok = AppendToLast(x_ring, reinterpret_cast<const char *>(t_units + t_at), 2 * t_used, true, &t_style);
        t_at += t_used;
      }
      t_done += t_take;
    }
  }
  KyNameRelease(t_font);
  return t_ok;
}

// If the style cannot be imported the paragraph is taken out again, so null means the ring is as
// it was.
KyParagraph *KyTextImportNewParagraph(KyField *p_field, KyParagraphRing &x_ring, const KyParagraphStyle *p_style) {
  KyParagraph *t_new = AppendParagraph(x_ring, p_field);
  if (t_new != nullptr && p_style != nullptr && !t_new->importstyle(*p_style)) {
    x_ring.destroy(t_new);
    return nullptr;
  }
  return t_new;
}

bool KyTextImportAppendText(KyParagraphRing &x_ring, const KyCharStyle *p_style, const char *p_bytes, uint32_t p_length,
                            bool p_unicode) {
  // Drops an odd trailing byte, which could not form a unit.
  if (p_unicode) p_length &= ~1u;
  return AppendToLast(x_ring, p_bytes, p_length, p_unicode, p_style);
}

// Each newline opens a paragraph: "a", newline, newline, "b" gives three, the middle one empty,
// and a trailing newline leaves an empty last one. Empty text still gives one paragraph, so an
// empty ring stands for failure.
KyParagraphRing KyField::texttoparagraphs(const KyStringSlice &p_text, bool p_unicode) {
  KyParagraphRing t_ring;
  if (AppendParagraph(t_ring, this) == nullptr) return KyParagraphRing();
  const uint32_t t_unit = p_unicode ? 2 : 1;
  const uint32_t t_length = p_unicode ? p_text.length & ~1u : p_text.length;
  uint32_t t_start = 0;
  // The extra pass at i == t_length closes the last line, which has no newline after it. The
  // length was made even for UTF-16 so that steps of 2 land on it exactly.
  for (uint32_t i = 0; i <= t_length; i += t_unit) {
    bool t_end = i == t_length;
    if (!t_end) {
      if (p_unicode) {
        uint16_t t_u;
        memcpy(&t_u, p_text.chars + i, 2);
        if (t_u != 10) continue;
      } else if (p_text.chars[i] != '\n') {
        continue;
      }
    }
    KyTextImportRun t_run{};
    t_run.text_color = t_run.background_color = -1;
    t_run.is_native = p_unicode ? 0 : 1;
    t_run.text = p_text.chars + t_start;
    t_run.length = (i - t_start) / t_unit;
    if ((t_run.length != 0 && !KyTextImportAppend(t_ring, nullptr, &t_run)) ||
        (!t_end && !KyTextImportAppend(t_ring, nullptr, nullptr)))
      return KyParagraphRing();
    t_start = i + t_unit;
  }
  return t_ring;
}

namespace {

// Runs a text set with the field marked as being set.
template <typename F>
bool SetWith(KyField &p_field, uint32_t p_card_id, F p_build) {
  // The mark stays on through replaceparagraphs, and keydown refuses keys meanwhile. An empty ring
  // counts as a failed build and leaves the field's paragraphs alone.
  p_field.setstate(true, kKyFieldStateSettingText);
  KyParagraphRing t_ring = p_build();
  bool t_ok = !t_ring.empty() && p_field.replaceparagraphs(p_card_id, std::move(t_ring));
  p_field.setstate(false, kKyFieldStateSettingText);
  return t_ok;
}

}  // namespace

bool KyField::setplaintext(uint32_t p_card_id, const KyStringSlice &p_text, bool p_unicode) {
  return SetWith(*this, p_card_id, [&] { return texttoparagraphs(p_text, p_unicode); });
}

bool KyField::sethtmltext(uint32_t p_card_id, const KyStringSlice &p_text) {
  // This has to be tested before SetWith, which clears the mark on its way out and would end it
  // early for the set still running.
  if (getstate(kKyFieldStateSettingText)) {
    if (Kyresult != nullptr) Kyresult->setstring(KyStringSliceFromCString("can't set HTMLtext while images are loading"));
    return false;
  }
  return SetWith(*this, p_card_id, [&] { return importhtml(p_text); });
}

bool KyField::setrtftext(uint32_t p_card_id, const KyStringSlice &p_text) {
  return SetWith(*this, p_card_id, [&] { return importrtf(p_text); });
}

bool KyField::setstyledtext(uint32_t p_card_id, KyEvalContext &p_value) {
  return SetWith(*this, p_card_id, [&] {
    KyParagraphRing t_ring = importstyledtext(p_value);
    // SetWith takes an empty ring for failure, so a value that yields no paragraphs is replaced by
    // a single empty one and the field ends up empty.
    return !t_ring.empty() ? std::move(t_ring) : texttoparagraphs(KyStringSliceMake("", 0), false);
  });
}
