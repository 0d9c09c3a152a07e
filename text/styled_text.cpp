/*
 * Moves paragraphs between fields by way of a temporary holder object. On the way out, a ring is
 * given to a new holder, its paragraphs are pointed at that holder's attributes, and the holder is
 * pickled. On the way back, the pickle must yield exactly one holder, whose ring is then passed to
 * the field. In between, save and load are mirror images: load tells from each tag byte whether
 * another paragraph follows, so the stream must allow a step back of one byte.
 */
#include "text/styled_text.h"

#include <memory>

#include "core/memory.h"
#include "core/stream.h"
#include "core/typed_io.h"
#include "objects/object_pickle.h"
#include "text/field.h"
#include "text/paragraph.h"
#include "text/paragraph_ring.h"
#include "text/text_container.h"

namespace {

constexpr uint8_t kTagParagraph = 12;
constexpr uint8_t kTagParagraphWithAttributes = 26;

// While the holder is written its runs resolve inherited attributes
// exactly as the font table's collector sees the holder, so every run
// finds its entry in the table written before them.
class HolderAttributes : public KyTextContainer {
 public:
  explicit HolderAttributes(KyObject *p_holder) : m_holder(p_holder) {}
  void gettextattrs(KyName *&r_face, uint16_t &r_size, uint16_t &r_style) override {
    m_holder->gettextattrs(r_face, r_size, r_style);
  }

 private:
  KyObject *m_holder;
};

}  // namespace

KyStyledText::~KyStyledText() = default;

KyObject *KyStyledTextNew() { return KyNew<KyStyledText>(); }

KyParagraphRing KyStyledText::takeparagraphs(KyField *p_field) {
  // The parents are changed while m_paragraphs still holds the ring, because the move on the next
  // line takes the paragraphs out of it.
  for (KyParagraph *p : m_paragraphs) p->setparent(p_field);
  return std::move(m_paragraphs);
}

bool KyStyledText::visit(uint32_t p_style, uint32_t p_part, KyObjectVisitor *p_visitor) {
  (void)p_part;
  // Style 1 lets the visitor take the holder's attributes before the runs.
  if (p_style == 1 && !p_visitor->onstyledtext(this)) return false;
  bool t_going = true;
  for (KyParagraph *t_paragraph : m_paragraphs) {
    t_going = t_paragraph->visit(p_style, p_visitor);
    if (!t_going) break;
  }
  if (p_style == 1) return t_going;
  return p_visitor->onstyledtext(this);
}

int KyStyledText::save(KyStream *p_stream, bool p_no_id, bool p_want_extended) {
  (void)p_no_id;
  (void)p_want_extended;
  int t_status = KyStreamWriteUInt8(kKyStyledTextRecordTag, p_stream);
  for (KyParagraph *t_paragraph : m_paragraphs) {
    // The first write that fails ends the loop, and its status is what the caller gets.
    if (t_status != kKyStreamDone) break;
    t_status = t_paragraph->save(p_stream);
  }
  return t_status;
}

int KyStyledText::load(KyStream *p_stream, const char *p_version) {
  m_paragraphs.clear();
  // Paragraphs gather in a local ring that reaches m_paragraphs only at the end of the list. A
  // read that fails halfway therefore leaves the holder empty, not half filled.
  KyParagraphRing t_ring;
  for (;;) {
    uint8_t t_tag = 0;
    int t_status = KyStreamReadUInt8(t_tag, p_stream);
    if (t_status == kKyStreamDone && t_tag != kTagParagraph && t_tag != kTagParagraphWithAttributes) {
      // The byte belongs to whatever follows the record.
      t_status = KyStreamSeekRelative(p_stream, -1);
      if (t_status == kKyStreamDone) {
        m_paragraphs = std::move(t_ring);
        return kKyStreamDone;
      }
    }
    std::unique_ptr<KyParagraph> t_paragraph = t_status == kKyStreamDone ? KyMakeOwned<KyParagraph>() : nullptr;
    if (t_status == kKyStreamDone && t_paragraph == nullptr) t_status = kKyStreamError;
    if (t_paragraph != nullptr) {
      t_paragraph->setparent(m_container);
      t_status = t_paragraph->load(p_stream, p_version, t_tag == kTagParagraphWithAttributes);
    }
    if (t_status != kKyStreamDone) return t_status;
    t_ring.append(std::move(t_paragraph));
  }
}

KySharedData *KyStyledTextPickle(KyObject *p_parent, KyParagraphRing p_ring) {
  if (p_ring.empty()) return nullptr;
  std::unique_ptr<KyStyledText> t_holder(KyNew<KyStyledText>());
  if (t_holder == nullptr) return nullptr;
  t_holder->setparent(p_parent);
  HolderAttributes t_attributes(t_holder.get());
  // This loop has to come before setparagraphs, which moves the ring out of p_ring.
  for (KyParagraph *p : p_ring) p->setparent(&t_attributes);
  t_holder->setparagraphs(std::move(p_ring));
  return KyObjectPickle(t_holder.get(), 0);
}

bool KyStyledTextUnpickle(KySharedData *p_styles, KyObject *p_parent, KyField *p_field, KyParagraphRing &r_ring) {
  r_ring.clear();
  KyUnpickledObjects t_objects;
  if (p_styles == nullptr || !KyObjectUnpickle(p_styles, p_parent, t_objects) || t_objects.count() != 1)
    return false;
  KyStyledText *t_holder = dynamic_cast<KyStyledText *>(t_objects.get(0));
  if (t_holder == nullptr) return false;
  // The ring must leave the holder here, since t_objects goes out of scope on return.
  r_ring = t_holder->takeparagraphs(p_field);
  return true;
}
