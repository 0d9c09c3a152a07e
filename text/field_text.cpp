// A field card's whole text as plain text, and the hilited lines of a list.
//
// Rules kept here:
// - a paragraph holds at most kKyParagraphMaxLength bytes: a longer line
//   goes on in further paragraphs, never cut;
// - UTF-16 text is split at the unit 0x000A and kept in whole units;
// - a hilite list is read whole before any line changes, so a bad list
//   leaves the old hilites.
#include <cstdio>
#include <cstring>

#include "core/charsets.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/number_text.h"
#include "text/block.h"
#include "text/field.h"
#include "text/paragraph.h"
#include "text/paragraph_ring.h"

namespace {

// Appends a paragraph of those bytes; false when out of memory.
bool AppendParagraph(KyParagraphRing &x_ring, const char *p_bytes, uint32_t p_length, bool p_unicode) {
  std::unique_ptr<KyParagraph> t_paragraph = KyMakeOwned<KyParagraph>();
  char *t_buffer = nullptr;
  if (t_paragraph == nullptr || !KyMemoryAllocate(p_length + 1, t_buffer)) return false;
  if (p_length != 0) memcpy(t_buffer, p_bytes, p_length);
  t_paragraph->settext(t_buffer, static_cast<uint16_t>(p_length), p_unicode);
  x_ring.append(std::move(t_paragraph));
  return true;
}

bool IsLineEnd(const char *p_at, bool p_unicode) {
  if (!p_unicode) return *p_at == '\n';
  uint16_t t_unit;
  memcpy(&t_unit, p_at, 2);
  return t_unit == 0x000A;
}

bool HasHilite(KyParagraph *p_paragraph) { return (p_paragraph->getstate() & 3) != 0; }

}  // namespace

namespace {

// Paragraphs [p_from, up to p_count of them or the ring's end) joined by
// line feeds, 8-bit (UTF-16 runs converted) or UTF-16.
bool ExportParagraphs(KyParagraph *p_ring, KyParagraph *p_from, uint32_t p_count, bool p_unicode,
                      KyEvalContext &r_text) {
  // Room for the widest form: every byte one UTF-16 unit.
  uint64_t t_size = 0;
  uint32_t t_left = p_count;
  for (KyParagraph *p = p_from; p != nullptr && t_left > 0; p = p->next() == p_ring ? nullptr : p->next(), t_left--)
    t_size += (uint64_t{p->gettextlength()} + 1) * 2;
  char *t_buffer = nullptr;
  if (t_size > 0xFFFFFFF0u || !KyMemoryAllocate(static_cast<size_t>(t_size) + 2, t_buffer)) return false;
  uint32_t t_used = 0;
  t_left = p_count;
  for (KyParagraph *p = p_from; p != nullptr && t_left > 0; p = p->next() == p_ring ? nullptr : p->next(), t_left--) {
    if (p != p_from) {
      if (p_unicode) {
        const uint16_t t_line_feed = 0x000A;
        memcpy(t_buffer + t_used, &t_line_feed, 2);
        t_used += 2;
      } else {
        t_buffer[t_used++] = '\n';
      }
    }
    const char *t_text = p->gettext();
    KyBlock *t_runs = p->getruns();
    if (t_runs == nullptr) continue;
    KyBlock *r = t_runs;
    do {
      const uint32_t t_size_of = r->getsize();
      // An empty paragraph may hold no text at all, only empty runs.
      const char *t_bytes = t_size_of != 0 ? t_text + r->getindex() : nullptr;
      if (t_size_of == 0) {
        // Nothing to copy.
      } else if (r->isunicode() == p_unicode) {
        memcpy(t_buffer + t_used, t_bytes, t_size_of);
        t_used += t_size_of;
      } else if (p_unicode) {
        // Both conversions count bytes, the UTF-16 side two a unit.
        t_used += KyWindows1252ToWide(t_bytes, t_size_of, reinterpret_cast<uint16_t *>(t_buffer + t_used),
                                      t_size_of * 2);
      } else {
        uint16_t *t_units = nullptr;
        if (KyMemoryNewUInt16Array(t_size_of / 2 + 1, t_units)) {
          KyOwnedBlock<uint16_t> t_owned(t_units);
          memcpy(t_units, t_bytes, t_size_of & ~1u);
          t_used += KyWideToWindows1252(t_units, t_size_of & ~1u, t_buffer + t_used, t_size_of / 2);
        }
      }
      r = r->next();
    } while (r != t_runs);
  }
  r_text.grabbuffer(t_buffer, t_used);
  return true;
}

}  // namespace

bool KyField::exporttext(uint32_t p_card_id, bool p_unicode, KyEvalContext &r_text) {
  KyParagraph *t_ring = getparagraphs(p_card_id);
  return ExportParagraphs(t_ring, t_ring, UINT32_MAX, p_unicode, r_text);
}

bool KyField::exportlines(uint32_t p_card_id, uint32_t p_first, uint32_t p_count, KyEvalContext &r_text,
                          uint32_t &r_start, bool &r_found) {
  r_start = 0;
  r_found = false;
  KyParagraph *t_ring = getparagraphs(p_card_id);
  if (t_ring == nullptr) return false;
  KyFieldCursor t_at;
  KyParagraph *p = seek(t_ring, KyFieldSeek::kLine, p_first, t_at);
  r_start = t_at.chars;
  if (t_at.line != p_first) return true;
  r_found = true;
  return ExportParagraphs(t_ring, p, p_count, false, r_text);
}

uint32_t KyField::countlines(uint32_t p_card_id) {
  KyParagraph *t_ring = getparagraphs(p_card_id);
  if (t_ring == nullptr) return 1;
  uint32_t t_count = 0;
  KyParagraphRingForEach(t_ring, [&](KyParagraph *) { t_count++; });
  // The text ends in a line feed then, which ends the last line.
  if (t_count > 1 && t_ring->prev()->gettextlength() == 0) t_count--;
  return t_count;
}

bool KyField::settextformatted(uint32_t p_card_id, const KyStringSlice &p_text) {
  // Two line feeds in a row end a paragraph; a single one is a space.
  char *t_copy = nullptr;
  if (!KyMemoryAllocate(p_text.length + 1, t_copy)) return false;
  KyOwnedBlock<char> t_owned(t_copy);
  uint32_t t_used = 0;
  for (uint32_t i = 0; i < p_text.length; i++) {
    if (p_text.chars[i] != '\n') {
      t_copy[t_used++] = p_text.chars[i];
    } else if (i + 1 < p_text.length && p_text.chars[i + 1] == '\n') {
      t_copy[t_used++] = '\n';
      i++;
    } else {
      t_copy[t_used++] = ' ';
    }
  }
  return settext(p_card_id, KyStringSliceMake(t_copy, t_used), false);
}

bool KyField::settext(uint32_t p_card_id, const KyStringSlice &p_text, bool p_unicode) {
  m_state &= ~kKyFieldStateEdited;
  if (isopen()) clearfound();
  const uint32_t t_unit = p_unicode ? 2 : 1;
  const uint32_t t_length = p_unicode ? p_text.length & ~1u : p_text.length;
  const uint32_t t_most = p_unicode ? kKyParagraphMaxLength & ~1u : kKyParagraphMaxLength;
  KyParagraphRing t_ring;
  uint32_t t_start = 0;
  for (;;) {
    uint32_t e = t_start;
    while (e < t_length && !IsLineEnd(p_text.chars + e, p_unicode) && e - t_start < t_most) e += t_unit;
    if (!AppendParagraph(t_ring, p_text.chars + t_start, e - t_start, p_unicode)) return false;
    if (e >= t_length) break;
    // A line end is passed over; a full paragraph goes on in the next one.
    t_start = IsLineEnd(p_text.chars + e, p_unicode) ? e + t_unit : e;
  }
  return replaceparagraphs(p_card_id, std::move(t_ring));
}

void KyFieldGrabBytes(KyEvalContext &r_value, KyGrowableBytes &x_bytes) {
  const uint32_t t_length = static_cast<uint32_t>(x_bytes.length());
  KyOwnedBlock<uint8_t> t_bytes = x_bytes.take();
  if (t_bytes == nullptr)
    r_value.setempty();
  else
    r_value.grabbuffer(reinterpret_cast<char *>(t_bytes.release()), t_length);
}

bool KyField::gethilitedlines(KyEvalContext &r_value) {
  KyGrowableBytes t_buffer;
  uint32_t t_line = 1;
  bool t_ok = true;
  KyParagraphRingForEach(m_paragraphs, [&](KyParagraph *p) {
    if (t_ok && HasHilite(p)) {
      char t_number[16];
      int t_count = snprintf(t_number, sizeof t_number, t_buffer.length() == 0 ? "%u" : ",%u", t_line);
      t_ok = t_buffer.append(t_number, static_cast<size_t>(t_count));
    }
    t_line++;
  });
  if (!t_ok) return false;
  KyFieldGrabBytes(r_value, t_buffer);
  return true;
}

bool KyField::sethilitedlines(const KyStringSlice &p_list) {
  // Line numbers in the order given; the lines they name light up.
  uint32_t t_count = 0;
  KyParagraphRingForEach(m_paragraphs, [&](KyParagraph *) { t_count++; });
  std::unique_ptr<bool[]> t_on(KyNewArray<bool>(t_count + 1));
  if (t_on == nullptr) return false;
  const char *t_cursor = p_list.chars;
  uint32_t t_left = p_list.length;
  KyStringSkipSpaces(t_cursor, t_left);
  bool t_several = false;
  uint32_t t_first_line = 0;
  while (t_left != 0) {
    bool t_done = false;
    const int32_t t_line = KyNumberParseInteger(t_cursor, t_left, ',', t_done, false, false);
    if (!t_done) return false;
    if (t_line >= 1 && uint32_t(t_line) <= t_count) {
      // Without multipleHilites only the last line given stays hilited.
      if (!getflag(kKyFieldFlagMultipleHilites) && t_several)
        for (uint32_t i = 0; i <= t_count; i++) t_on[i] = false;
      t_on[t_line] = true;
      if (t_first_line == 0) t_first_line = uint32_t(t_line);
      t_several = true;
    }
  }
  uint32_t t_line = 1;
  KyParagraph *t_focus = nullptr;
  KyParagraphRingForEach(m_paragraphs, [&](KyParagraph *p) {
    if (t_focus == nullptr && t_first_line == t_line) t_focus = p;
    p->setstate(3, t_on[t_line++]);
    p->setselectionindices(kKyParagraphNoIndex, kKyParagraphNoIndex, kKyParagraphNoIndex);
  });
  t_on.reset();
  // The first line given holds the focus.
  if (t_focus != nullptr) {
    m_focus_paragraph = t_focus;
    m_focus_y = paragraphy(t_focus);
    // Another field's caret stays where it is.
    if (Kyfieldcaret.field == nullptr || Kyfieldcaret.field == this) placecaret(false, false);
  }
  return true;
}
