/*
 * Keeps one card's value of a control in a single untyped word, with the records linked in a
 * circular list that the control owns. What the word means depends on the button flag and the top
 * bit of the card id, so word, flag and bit have to change together. A field's text can be loaded
 * in either stored form; the first request for paragraphs turns compact text into a ring, and
 * saving a field writes whichever form is present. The ring functions that add or remove records
 * take the head by reference, because the head itself may be the record that goes.
 */
#include "objects/card_data.h"

#include <cstdio>
#include <cstring>

#include "core/memory.h"
#include "core/seam.h"
#include "core/stream.h"
#include "core/string_slice.h"
#include "core/typed_io.h"

namespace {

// The data word of a button record holds 0 or 1, never a pointer.
void *const kHilited = reinterpret_cast<void *>(uintptr_t{1});

KyCardDataParagraphs &Paragraphs() { return KySeam<KyCardDataParagraphs>(); }

// The compact form keeps at most 254 bytes: a 1-byte length counting the
// NUL.
enum : uint32_t { kMaxCompactText = 254 };

}  // namespace

KyCardData::KyCardData() : m_card_id(0), m_data(nullptr), m_is_button(false), m_valid(true) {}

KyCardData::KyCardData(uint32_t p_card_id) : m_card_id(p_card_id), m_data(nullptr), m_is_button(false), m_valid(true) {}

KyCardData::KyCardData(const KyCardData &p_source)
    : KyListNode(p_source),
      m_card_id(p_source.m_card_id),
      m_data(nullptr),
      m_is_button(p_source.m_is_button),
      m_valid(true) {
  // These words own no memory, so both records may hold the same value without either one freeing
  // the other's data.
  if (p_source.m_data == nullptr || p_source.m_data == kHilited || p_source.m_is_button) {
    m_data = p_source.m_data;
  } else if (p_source.iscompacttext()) {
    m_data = KyCStringDuplicate(static_cast<const char *>(p_source.m_data));
    // An empty source word was taken by the first branch, so null here can only mean that the text
    // was not copied.
    m_valid = m_data != nullptr;
  } else {
    m_data = Paragraphs().copyring(static_cast<KyParagraph *>(p_source.m_data));
    m_valid = m_data != nullptr;
  }
  // A copy that lost its text holds no paragraphs either.
  if (!m_valid) m_card_id &= ~kKyCardDataCompactText;
}

KyCardData::~KyCardData() { freedata(); }

void KyCardData::freedata() {
  // The 1 of a lit button must be caught before the frees below, since it is not an address.
  if (m_data == nullptr || m_data == kHilited || m_is_button) {
    m_data = nullptr;
    return;
  }
  if (iscompacttext()) {
    KyMemoryFree(m_data);
  } else {
    Paragraphs().destroyring(static_cast<KyParagraph *>(m_data));
  }
  m_data = nullptr;
}

// The old word is overwritten without being freed, so the record must not own text or paragraphs
// at this point.
void KyCardData::sethilite(bool p_hilite) {
  m_is_button = true;
  m_data = p_hilite ? kHilited : nullptr;
}

// Converts in place: after a success the top bit is clear, later calls return the same ring, and a
// pointer taken earlier from gettext is dead.
KyParagraph *KyCardData::getparagraphs(KyObject *p_field) {
  KyCardDataParagraphs &h = Paragraphs();
  if (iscompacttext()) {
    // Build the whole ring first, so that running out of memory leaves the
    // text as it was.
    KyParagraph *t_ring = nullptr;
    const char *t_text = static_cast<const char *>(m_data);
    const char *t_end = t_text != nullptr ? t_text + strlen(t_text) : nullptr;
    // Empty lines make no paragraph: "ab\n\ncd" gives "ab" and "cd", because at the second line
    // feed t_line_end equals t_line.
    for (const char *t_line = t_text; t_line != nullptr && t_line < t_end;) {
      const char *t_break = static_cast<const char *>(memchr(t_line, '\n', static_cast<size_t>(t_end - t_line)));
      const char *t_line_end = t_break != nullptr ? t_break : t_end;
      if (t_line_end > t_line) {
        KyParagraph *t_paragraph = h.make(p_field, t_line, static_cast<uint32_t>(t_line_end - t_line));
        if (t_paragraph == nullptr) {
          if (t_ring != nullptr) h.destroyring(t_ring);
          return nullptr;
        }
        h.append(t_ring, t_paragraph);
      }
      // After a last line without a line feed this is one past the NUL, which the loop test turns
      // away.
      t_line = t_line_end + 1;
    }
    KyMemoryFree(m_data);
    m_data = t_ring;
    // This must go with the swap of the word: with the bit still set, freedata would hand the ring
    // to KyMemoryFree as if it were a string.
    m_card_id &= ~kKyCardDataCompactText;
  }
  // Also reached after compact text that was empty or held nothing but line feeds, since the loop
  // then made no paragraph.
  if (m_data == nullptr) {
    KyParagraph *t_empty = h.make(p_field, "", 0);
    if (t_empty == nullptr) return nullptr;
    m_data = t_empty;
  }
  return static_cast<KyParagraph *>(m_data);
}

void KyCardData::setparagraphs(KyParagraph *p_ring) {
  m_card_id &= ~kKyCardDataCompactText;
  m_is_button = false;
  m_data = p_ring;
}

// The form written follows p_tag and not m_is_button, so the caller must pass the tag that fits
// the record.
int KyCardData::save(KyStream *p_stream, uint8_t p_tag, uint32_t p_card_filter) {
  // A record still in the compact form is its card's text too: a
  // single-card save (a copied card) that passed it over would lose it. It
  // goes out under the filter's id with the top bit kept.
  if (p_card_filter != 0 && getid() != (p_card_filter & ~kKyCardDataCompactText)) return kKyStreamDone;
  // load chooses the form to read from this bit alone, so it must match what is written below.
  // With filter 5, compact text goes out under 0x80000005 and paragraphs under 5.
  const uint32_t t_id = p_card_filter != 0 ? (p_card_filter & ~kKyCardDataCompactText) | (m_card_id & kKyCardDataCompactText)
                                           : m_card_id;
  int t_status = KyStreamWriteUInt8(p_tag, p_stream);
  if (t_status == kKyStreamDone) t_status = KyStreamWriteUInt32(t_id, p_stream);
  if (t_status != kKyStreamDone) return t_status;

  if (p_tag == kKyCardDataTagButton) return KyStreamWriteUInt8(m_data != nullptr ? 1 : 0, p_stream);

  if (iscompacttext()) {
    const char *t_text = static_cast<const char *>(m_data);
    uint32_t t_length = t_text != nullptr ? static_cast<uint32_t>(strlen(t_text)) : 0;
    // The 1-byte length would cut a longer text short without a word.
    if (t_length > kMaxCompactText) return kKyStreamError;
    return KyStreamWriteCString(t_text, 1, p_stream);
  }
  // A field without data ends after its id; load then meets no paragraph tag and leaves the word
  // null.
  if (m_data == nullptr) return kKyStreamDone;
  KyParagraph *t_first = static_cast<KyParagraph *>(m_data);
  KyParagraph *t_paragraph = t_first;
  do {
    t_status = Paragraphs().save(t_paragraph, p_stream, p_card_filter);
    if (t_status != kKyStreamDone) return t_status;
    t_paragraph = Paragraphs().next(t_paragraph);
  } while (t_paragraph != t_first);
  return kKyStreamDone;
}

int KyCardData::load(KyStream *p_stream, KyObject *p_owner, bool p_is_button) {
  // Must come before the flag and the id are overwritten, since freedata needs the old ones to
  // tell what the word holds.
  freedata();
  m_is_button = p_is_button;
  int t_status = KyStreamReadUInt32(m_card_id, p_stream);
  if (t_status != kKyStreamDone) return t_status;

  if (p_is_button) {
    uint8_t t_hilite;
    t_status = KyStreamReadUInt8(t_hilite, p_stream);
    if (t_status == kKyStreamDone) m_data = t_hilite != 0 ? kHilited : nullptr;
    return t_status;
  }

  if (iscompacttext()) {
    char *t_text = nullptr;
    t_status = KyStreamReadCString(t_text, 1, p_stream);
    if (t_status == kKyStreamDone) m_data = t_text;
    return t_status;
  }

  KyParagraph *t_ring = nullptr;
  // Paragraphs are stored without a count, so the tag bytes decide where the record ends. With
  // tags 12, 26, 11 two paragraphs are read and the 11 is put back for the caller, to whom the
  // next record belongs.
  for (;;) {
    uint8_t t_tag;
    t_status = KyStreamReadUInt8(t_tag, p_stream);
    // The record may end the stream.
    if (t_status == kKyStreamEnd) {
      t_status = kKyStreamDone;
      break;
    }
    if (t_status != kKyStreamDone) break;
    if (t_tag != kKyParagraphTag && t_tag != kKyParagraphTagUnicode) {
      t_status = KyStreamPutBack(t_tag, p_stream);
      break;
    }
    KyParagraph *t_paragraph = nullptr;
    t_status = Paragraphs().load(p_owner, t_tag == kKyParagraphTagUnicode, p_stream, t_paragraph);
    if (t_status != kKyStreamDone) break;
    Paragraphs().append(t_ring, t_paragraph);
  }
  // What was read stays attached, also after an error.
  m_data = t_ring;
  return t_status;
}

// ---------------------------------------------------------------------------
// The control's ring

KyCardData *KyCardDataFind(KyCardData *p_ring, uint32_t p_card_id) {
  if (p_ring == nullptr) return nullptr;
  KyCardData *t_record = p_ring;
  do {
    // getid drops the top bit, so p_card_id must come without it: 0x80000005 would match no
    // record.
    if (t_record->getid() == p_card_id) return t_record;
    t_record = static_cast<KyCardData *>(t_record->next());
  } while (t_record != p_ring);
  return nullptr;
}

KyCardData *KyCardDataGet(KyCardData *&x_ring, uint32_t p_card_id, bool p_create) {
  KyCardData *t_record = KyCardDataFind(x_ring, p_card_id);
  if (t_record != nullptr || !p_create) return t_record;
  t_record = KyNew<KyCardData>(p_card_id);
  if (t_record == nullptr) return nullptr;
  t_record->appendto(x_ring);
  return t_record;
}

void KyCardDataReplace(KyCardData *&x_ring, uint32_t p_card_id, KyCardData *p_record) {
  KyCardData *t_old = KyCardDataFind(x_ring, p_card_id);
  // Without this test, putting a record in its own place would delete it below and then append the
  // freed memory.
  if (t_old == p_record) return;
  if (t_old != nullptr) {
    t_old->remove(x_ring);
    delete t_old;
  }
  if (p_record == nullptr) return;
  p_record->setid(p_card_id);
  p_record->appendto(x_ring);
}

void KyCardDataCompact(KyCardData *&x_ring, bool (*p_keep)(void *p_context, uint32_t p_card_id), void *p_context) {
  if (x_ring == nullptr) return;
  KyCardData *t_record = x_ring;
  // The last record is fixed before the walk, because x_ring may move when the head is removed and
  // so cannot mark the end.
  KyCardData *t_last = static_cast<KyCardData *>(x_ring->previous());
  for (;;) {
    KyCardData *t_next = static_cast<KyCardData *>(t_record->next());
    // Taken before the delete, like t_next, since t_record may be gone when the loop test needs
    // the answer. In a ring of ids 5, 0, 7 where p_keep refuses both cards, only the record with
    // id 0 remains.
    bool t_at_end = t_record == t_last;
    if (t_record->getid() != 0 && !p_keep(p_context, t_record->getid())) {
      t_record->remove(x_ring);
      delete t_record;
    }
    if (t_at_end || x_ring == nullptr) break;
    t_record = t_next;
  }
}

KyCardData *KyCardDataReset(KyCardData *&x_ring, uint32_t p_card_id) {
  if (x_ring == nullptr) return nullptr;
  while (x_ring->next() != x_ring) {
    KyCardData *t_other = static_cast<KyCardData *>(x_ring->next());
    // The removal works on a copy of the head, so x_ring stays on the one record that is kept.
    KyListNode *t_head = x_ring;
    t_other->remove(t_head);
    delete t_other;
  }
  if (p_card_id != 0) x_ring->setid(p_card_id);
  return x_ring;
}

void KyCardDataFreeRing(KyCardData *&x_ring) {
  // Ends only because remove moves x_ring on to another record, and to null with the last one.
  while (x_ring != nullptr) {
    KyCardData *t_record = x_ring;
    t_record->remove(x_ring);
    delete t_record;
  }
}

int KyCardDataSaveRing(KyCardData *p_ring, KyStream *p_stream, uint8_t p_tag, uint32_t p_card_filter) {
  if (p_ring == nullptr) return kKyStreamDone;
  KyCardData *t_record = p_ring;
  do {
    // With a filter, records of other cards answer done without writing anything, so the walk
    // simply passes over them.
    int t_status = t_record->save(p_stream, p_tag, p_card_filter);
    if (t_status != kKyStreamDone) return t_status;
    t_record = static_cast<KyCardData *>(t_record->next());
  } while (t_record != p_ring);
  return kKyStreamDone;
}
