// KyCardData: the value a background button or field has on one card (a
// button's hilite, a field's text). The control keeps a ring of them, one
// per card that has its own value.
//
// Rules kept here:
// - the data word is a button's hilite (0 or 1), or a field's paragraph
//   ring, or, while the top bit of the card id is set, the field's text in
//   the compact form (lines separated by line feeds), owned by the record;
// - 0 and 1 are never taken for pointers: copying and destroying leave them
//   alone;
// - the compact text becomes paragraphs on first use (getparagraphs).
//
// Paragraphs belong to fields, which come later: their copy, destruction,
// stored form and making from text are reached through the
// KyCardDataParagraphs seam.
//
// Stored form: tag 9 (a button) {card id u32, hilite byte}; tag 11 (a
// field) {card id u32, then the text with a 1-byte length when the top bit
// is set, else paragraph records of tag 12 or 26 until another byte}.
#ifndef KY_OBJECTS_CARD_DATA_H
#define KY_OBJECTS_CARD_DATA_H

#include <cstdint>

#include "core/list_node.h"

struct KyStream;
class KyObject;
class KyParagraph;

enum : uint8_t {
  kKyCardDataTagButton = 9,
  kKyCardDataTagField = 11,
  kKyParagraphTag = 12,
  kKyParagraphTagUnicode = 26,
};

enum : uint32_t {
  kKyCardDataCompactText = 0x80000000,
};

// The paragraphs of fields, which the field class (text/) answers; the
// program registers it (core/seam.h). Rings are given by their head. Main
// thread only.
class KyCardDataParagraphs {
 public:
  virtual ~KyCardDataParagraphs() = default;
  // A copy of the ring; null when out of memory.
  virtual KyParagraph *copyring(KyParagraph *p_ring) = 0;
  virtual void destroyring(KyParagraph *p_ring) = 0;
  // Stream statuses. Load reads one paragraph whose tag byte has been read
  // (26: the Unicode form), made with the field as its parent; null and an
  // error status on failure.
  virtual int save(KyParagraph *p_paragraph, KyStream *p_stream, uint32_t p_card_filter) = 0;
  virtual int load(KyObject *p_field, bool p_unicode, KyStream *p_stream, KyParagraph *&r_paragraph) = 0;
  // One paragraph with that text (empty allowed), parent the field; null
  // when out of memory.
  virtual KyParagraph *make(KyObject *p_field, const char *p_text, uint32_t p_length) = 0;
  // Appends p_paragraph to the ring.
  virtual void append(KyParagraph *&x_ring, KyParagraph *p_paragraph) = 0;
  virtual KyParagraph *next(KyParagraph *p_paragraph) = 0;
};

class KyCardData : public KyListNode {
 public:
  // Card id 0 (the loaders).
  KyCardData();
  explicit KyCardData(uint32_t p_card_id);
  // The same card id, the data copied; a record that cannot be copied whole
  // (out of memory) is left without data: check isvalid.
  KyCardData(const KyCardData &p_source);
  KyCardData &operator=(const KyCardData &) = delete;
  ~KyCardData() override;

  // The card id without the top bit; setid keeps the top bit.
  uint32_t getid() const { return m_card_id & ~kKyCardDataCompactText; }
  void setid(uint32_t p_card_id) {
    m_card_id = (m_card_id & kKyCardDataCompactText) | (p_card_id & ~kKyCardDataCompactText);
  }
  // The id as stored, with the top bit.
  uint32_t getstoredid() const { return m_card_id; }
  bool iscompacttext() const { return (m_card_id & kKyCardDataCompactText) != 0; }
  // The compact text, or null.
  const char *gettext() const { return iscompacttext() && !m_is_button ? static_cast<const char *>(m_data) : nullptr; }

  bool gethilite() const { return m_data != nullptr; }
  void sethilite(bool p_hilite);

  // The paragraph ring, made from the compact text or as one empty
  // paragraph when there is none; null when memory runs out, and then the
  // record is unchanged.
  KyParagraph *getparagraphs(KyObject *p_field);
  // Takes the ring and clears the top bit; the previous data is the
  // caller's.
  void setparagraphs(KyParagraph *p_ring);
  // The data word as it is (tests and the field class).
  bool hasparagraphs() const { return !m_is_button && !iscompacttext() && m_data != nullptr; }

  // Stream statuses (0 done). With a filter not 0 only the record of that
  // card is written, under the filter's id (a compact text keeps its top
  // bit).
  int save(KyStream *p_stream, uint8_t p_tag, uint32_t p_card_filter);
  // The tag byte has been read; p_is_button tells a button's record from a
  // field's. p_owner is the field the paragraphs are made for.
  int load(KyStream *p_stream, KyObject *p_owner, bool p_is_button);

  // Whether a copy came out whole.
  bool isvalid() const { return m_valid; }

 private:
  void freedata();

  uint32_t m_card_id;
  void *m_data;
  bool m_is_button;
  bool m_valid;
};

// Ring helpers for the owning control.
// The record of that card (id without the top bit) in the ring, or null.
KyCardData *KyCardDataFind(KyCardData *p_ring, uint32_t p_card_id);
// As find; when missing and p_create is set, a new record (data 0) is
// appended. Null when out of memory.
KyCardData *KyCardDataGet(KyCardData *&x_ring, uint32_t p_card_id, bool p_create);
// Replaces the card's record by p_record (taken), appending when the card
// has none; p_record null removes the card's record.
void KyCardDataReplace(KyCardData *&x_ring, uint32_t p_card_id, KyCardData *p_record);
// Destroys every record with a card id not 0 for which p_keep answers
// false (the card no longer shows the control).
void KyCardDataCompact(KyCardData *&x_ring, bool (*p_keep)(void *p_context, uint32_t p_card_id), void *p_context);
// Keeps only the head record, given p_card_id unless that is 0 (shared
// values keep theirs); answers the head or null.
KyCardData *KyCardDataReset(KyCardData *&x_ring, uint32_t p_card_id);
// Destroys every record of the ring.
void KyCardDataFreeRing(KyCardData *&x_ring);
// Writes every record (filter 0) or the filter's; the first error.
int KyCardDataSaveRing(KyCardData *p_ring, KyStream *p_stream, uint8_t p_tag, uint32_t p_card_filter);

#endif
