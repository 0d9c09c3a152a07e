// Finding text in a field and sorting its lines or items.
//
// Rules kept here:
// - a match never spans a line end: each paragraph is searched on its own,
//   and a search with the record flag resumes after the text found last;
//   it ends after the last paragraph, never going round to the first;
// - a separator is a space or a punctuation byte of the native character
//   classes; UTF-16 text is searched as its native bytes at their own byte
//   offsets (a character's second byte never matches);
// - sorting lines moves whole paragraphs, runs and attributes with them;
//   an empty last line stays last. Sorting items goes through plain text,
//   so the styles are lost.
#include <cstring>
#include <memory>

#include "core/eval_context.h"
#include "core/memory.h"
#include "core/cstring.h"
#include "objects/card_data.h"
#include "objects/interface_state.h"
#include "platform/host/charclass.h"
#include "script/expression.h"
#include "text/field.h"
#include "text/paragraph.h"
#include "text/paragraph_ring.h"

namespace {

bool IsSeparator(char p_byte) {
  const uint8_t c = static_cast<uint8_t>(p_byte);
  return KyCharIsSpace(c) || KyCharIsPunct(c);
}

bool MatchesAt(const char *p_text, const KyStringSlice &p_pattern, bool p_case_sensitive) {
  if (p_case_sensitive) return memcmp(p_text, p_pattern.chars, p_pattern.length) == 0;
  for (uint32_t i = 0; i < p_pattern.length; i++)
    if (KyCharLower(p_text[i]) != KyCharLower(p_pattern.chars[i])) return false;
  return true;
}

// The first match at or after p_from that the mode accepts; its offset and
// the length the found text takes.
bool FindInText(const char *p_text, uint32_t p_length, uint32_t p_from, uint32_t p_mode,
                const KyStringSlice &p_pattern, bool p_case_sensitive, uint32_t &r_at, uint32_t &r_length) {
  enum : uint32_t { kNormal = 1, kWhole = 2, kWord = 3 };
  for (uint32_t c = p_from; c + p_pattern.length <= p_length; c++) {
    if (!MatchesAt(p_text + c, p_pattern, p_case_sensitive)) continue;
    const bool t_starts = c == 0 || IsSeparator(p_text[c - 1]);
    const uint32_t t_after = c + p_pattern.length;
    const bool t_ends = t_after == p_length || IsSeparator(p_text[t_after]);
    if ((p_mode == kNormal || p_mode == kWhole || p_mode == kWord) && !t_starts) continue;
    if ((p_mode == kWhole || p_mode == kWord) && !t_ends) continue;
    r_at = c;
    r_length = p_pattern.length;
    if (p_mode == kNormal) {
      // The whole word the match begins.
      uint32_t e = t_after;
      while (e < p_length && !IsSeparator(p_text[e])) e++;
      r_length = e - c;
    }
    return true;
  }
  return false;
}

}  // namespace

bool KyField::find(KyEvalContext &p_context, uint32_t p_card_id, uint32_t p_mode, const KyStringSlice &p_pattern,
                   bool p_record) {
  if (getflag(kKyFieldFlagDontSearch) || m_card_texts == nullptr || p_pattern.length == 0) return false;
  KyParagraph *t_ring = nullptr;
  if (isopen() && (p_card_id == 0 || p_card_id == m_card_texts->getid() || getflag(kKyFieldFlagSharedText))) {
    t_ring = m_paragraphs;
  } else {
    KyCardData *t_record = findcarddata(p_card_id != 0 ? p_card_id : currentcardid(), false);
    if (t_record == nullptr) return false;
    t_ring = t_record->getparagraphs(this);
  }
  if (t_ring == nullptr) return false;
  uint32_t t_resume = 0;
  if (p_record && Kyfoundfield == this && m_found_length != 0 && t_ring == m_paragraphs)
    t_resume = uint32_t(m_found_index) + m_found_length;

  char *t_buffer = nullptr;
  // A paragraph read from a file may be longer than an edit makes one.
  if (!KyMemoryAllocate(size_t{0xFFFF} + 1, t_buffer)) return false;
  KyOwnedBlock<char> t_owned(t_buffer);
  bool t_found = false;
  uint32_t t_index = 0, t_at = 0, t_length = 0;
  KyParagraph *p = t_ring;
  do {
    const uint32_t t_size = p->gettextlength();
    if (t_resume <= t_index + t_size) {
      const uint32_t t_from = t_resume > t_index ? t_resume - t_index : 0;
      uint32_t t_used = 0;
      p->getplaintext(false, t_buffer, t_used);
      if (FindInText(t_buffer, t_size, t_from, p_mode, p_pattern, p_context.getcasesensitive(), t_at, t_length)) {
        t_found = true;
        break;
      }
    }
    t_index += t_size + 1u;
    p = p->next();
  } while (p != t_ring);
  if (!t_found || !p_record) return t_found;
  clearfound();
  setfound(t_index + t_at, static_cast<uint16_t>(t_length));
  return true;
}

// ---------------------------------------------------------------------------
// Sort

namespace {

// The records of a sort and the keys the key rule made for them, freed
// together.
struct SortPieces {
  explicit SortPieces(uint32_t p_count)
      : records(KyNewArray<KySortRecord>(p_count)), keys(KyNewArray<char *>(p_count)) {}
  ~SortPieces() {
    for (uint32_t i = 0; keys != nullptr && i < made; i++) KyMemoryFree(keys[i]);
  }
  std::unique_ptr<KySortRecord[]> records;
  std::unique_ptr<char *[]> keys;  // null where none was made
  uint32_t made = 0;
};

}  // namespace

bool KyField::sort(KyEvalContext &p_context, uint32_t p_card_id, bool p_items, uint32_t p_direction,
                   uint32_t p_type, KyExpression *p_by, SortKeyRule p_key_rule) {
  if (getflag(kKyFieldFlagSharedText)) p_card_id = 0;
  const uint32_t t_card_id = p_card_id != 0 || getflag(kKyFieldFlagSharedText) ? p_card_id : currentcardid();
  KyEvalContext t_text;
  KyEvalContextCopySettings(t_text, p_context);
  if (!exporttext(t_card_id, false, t_text) || !t_text.ownstring()) return false;
  const KyStringSlice t_all = t_text.gettextorempty();
  const char t_delimiter = p_items ? p_context.getitemdelimiter() : '\n';
  if (t_delimiter == '\0') return true;
  // Each piece cut in place: the delimiters become NULs.
  char *t_chars = const_cast<char *>(t_all.chars);
  uint32_t t_count = 1;
  for (uint32_t i = 0; i < t_all.length; i++)
    if (t_chars[i] == t_delimiter) t_count++;
  KyParagraph *t_ring = getparagraphs(t_card_id);
  if (t_ring == nullptr) return false;
  // An empty last line is not sorted.
  const bool t_keep_last = !p_items && t_count > 1 && t_ring->prev()->gettextlength() == 0;
  const uint32_t t_sorted = t_keep_last ? t_count - 1 : t_count;
  SortPieces t_pieces(t_count);
  if (t_pieces.records == nullptr || t_pieces.keys == nullptr) return false;
  KySortRecord *t_records = t_pieces.records.get();
  KyParagraph *p = t_ring;
  uint32_t t_piece = 0;
  // Cut the text and make one record per piece.
  uint32_t t_from = 0;
  for (uint32_t i = 0; i <= t_all.length && t_piece < t_sorted; i++) {
    if (i != t_all.length && t_chars[i] != t_delimiter) continue;
    if (i != t_all.length) t_chars[i] = '\0';
    KyEvalContext t_scratch;
    KyEvalContextCopySettings(t_scratch, p_context);
    t_pieces.made = t_piece + 1;
    if (!p_key_rule(t_scratch, t_records[t_piece], p_type, t_chars + t_from, i - t_from, p_by,
                    t_pieces.keys[t_piece]))
      return false;
    t_records[t_piece].payload = p_items ? static_cast<void *>(t_chars + t_from) : static_cast<void *>(p);
    t_records[t_piece].spare = i - t_from;
    if (!p_items) p = p->next();
    t_piece++;
    t_from = i + 1;
  }
  KySortRecords(t_records, t_sorted, p_direction, p_type);

  bool t_done = true;
  if (p_items) {
    // Joined again, one delimiter between items.
    char *t_joined = nullptr;
    if (!KyMemoryAllocate(t_all.length + 1, t_joined)) {
      t_done = false;
    } else {
      KyOwnedBlock<char> t_owned(t_joined);
      uint32_t t_used = 0;
      for (uint32_t i = 0; i < t_sorted; i++) {
        if (i != 0) t_joined[t_used++] = t_delimiter;
        memcpy(t_joined + t_used, t_records[i].payload, t_records[i].spare);
        t_used += uint32_t(t_records[i].spare);
      }
      t_done = settext(t_card_id, KyStringSliceMake(t_joined, t_used), false);
    }
  } else {
    const bool t_live = isopen() && t_ring == m_paragraphs;
    KyParagraph *t_new = nullptr;
    KyParagraph *t_last = t_keep_last ? t_ring->prev() : nullptr;
    for (uint32_t i = 0; i < t_sorted; i++) {
      KyParagraph *t_line = static_cast<KyParagraph *>(t_records[i].payload);
      t_line->remove(t_ring);
      t_line->appendto(t_new);
    }
    if (t_last != nullptr) {
      t_last->remove(t_ring);
      t_last->appendto(t_new);
    }
    KyParagraph::notechange();
    KyCardData *t_record = t_live ? m_card_texts : findcarddata(t_card_id, true);
    if (t_live) {
      setlive(t_new);
      clearfound();
      resetselection();
      relayout(true);
      invalidateall();
    } else if (t_record != nullptr) {
      t_record->setparagraphs(t_new);
    }
  }
  return t_done;
}
