// KyStyledText: paragraphs carried without a field, for copies, drags and
// the transfer boards' text kinds. Its pickle (record tag 25) is the
// "styles" kind of the boards.
//
// Record: the tag byte 25, then one paragraph record (tag 12 or 26) per
// paragraph; no count and no closing byte, so the list ends at the first
// byte that is not a paragraph tag, which is left to the next reader.
//
// Rules kept here:
// - the holder owns its ring from setparagraphs until takeparagraphs hands
//   it to a field; the destructor destroys what it still owns;
// - paragraphs read by load belong to the container given with
//   setcontainer (none: the defaults of text without one).
//
// Main thread only.
#ifndef KY_TEXT_STYLED_TEXT_H
#define KY_TEXT_STYLED_TEXT_H

#include <cstdint>

#include "objects/object.h"
#include "objects/object_record.h"
#include "script/shared_data.h"
#include "text/paragraph_ring.h"

class KyParagraph;
class KyTextContainer;
class KyField;

constexpr uint8_t kKyStyledTextRecordTag = 25;

class KyStyledText : public KyObject {
 public:
  KyStyledText() = default;
  ~KyStyledText() override;

  bool visit(uint32_t p_style, uint32_t p_part, KyObjectVisitor *p_visitor) override;
  int save(KyStream *p_stream, bool p_no_id, bool p_want_extended) override;
  // The tag has been read by the pickle reader.
  int load(KyStream *p_stream, const char *p_version) override;

  // Takes the ring in place of the one held.
  void setparagraphs(KyParagraphRing p_ring) { m_paragraphs = std::move(p_ring); }
  KyParagraph *getparagraphs() const { return m_paragraphs.head(); }
  // The ring, each paragraph now the field's; empty when none.
  KyParagraphRing takeparagraphs(KyField *p_field);
  void setcontainer(KyTextContainer *p_container) { m_container = p_container; }

 private:
  KyParagraphRing m_paragraphs;
  KyTextContainer *m_container = nullptr;
};

// The pickle reader's maker for tag 25.
KyObject *KyStyledTextNew();

// The holders pickled records are read into (objects/object_record.h).
class KyStyledTextHolderMaker : public KyStyledTextHolders {
 public:
  KyObject *newholder() override { return KyStyledTextNew(); }
};

// The ring in a holder whose parent is p_parent, pickled: the "styles"
// item of the transfer boards. Null when out of memory or the ring is
// empty.
KySharedData *KyStyledTextPickle(KyObject *p_parent, KyParagraphRing p_ring);
// The paragraphs of styles that unpickle (with every check of the stack
// loader) as exactly one holder, now the field's; r_ring is empty for an
// empty holder. False when the styles are anything else.
bool KyStyledTextUnpickle(KySharedData *p_styles, KyObject *p_parent, KyField *p_field, KyParagraphRing &r_ring);

#endif
