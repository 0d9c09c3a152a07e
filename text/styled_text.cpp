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

KyStyledText::~KyStyledText() { KyParagraphRingDestroy(m_paragraphs); }

KyObject *KyStyledTextNew() { return KyNew<KyStyledText>(); }

KyParagraph *KyStyledText::takeparagraphs(KyField *p_field) {
  KyParagraph *t_ring = m_paragraphs;
  m_paragraphs = nullptr;
  KyParagraphRingForEach(t_ring, [p_field](KyParagraph *p) { p->setparent(p_field); });
  return t_ring;
}

bool KyStyledText::visit(uint32_t p_style, uint32_t p_part, KyObjectVisitor *p_visitor) {
  (void)p_part;
  // Style 1 lets the visitor take the holder's attributes before the runs.
  if (p_style == 1 && !p_visitor->onstyledtext(this)) return false;
  bool t_going = true;
  if (m_paragraphs != nullptr) {
    KyParagraph *t_paragraph = m_paragraphs;
    do {
      t_going = t_paragraph->visit(p_style, p_visitor);
      t_paragraph = t_paragraph->next();
    } while (t_going && t_paragraph != m_paragraphs);
  }
  if (p_style == 1) return t_going;
  return p_visitor->onstyledtext(this);
}

int KyStyledText::save(KyStream *p_stream, bool p_no_id, bool p_want_extended) {
  (void)p_no_id;
  (void)p_want_extended;
  int t_status = KyStreamWriteUInt8(kKyStyledTextRecordTag, p_stream);
  if (t_status != kKyStreamDone || m_paragraphs == nullptr) return t_status;
  KyParagraph *t_paragraph = m_paragraphs;
  do {
    t_status = t_paragraph->save(p_stream);
    t_paragraph = t_paragraph->next();
  } while (t_status == kKyStreamDone && t_paragraph != m_paragraphs);
  return t_status;
}

int KyStyledText::load(KyStream *p_stream, const char *p_version) {
  KyParagraphRingDestroy(m_paragraphs);
  m_paragraphs = nullptr;
  KyParagraph *t_ring = nullptr;
  for (;;) {
    uint8_t t_tag = 0;
    int t_status = KyStreamReadUInt8(t_tag, p_stream);
    if (t_status == kKyStreamDone && t_tag != kTagParagraph && t_tag != kTagParagraphWithAttributes) {
      // The byte belongs to whatever follows the record.
      t_status = KyStreamSeekRelative(p_stream, -1);
      if (t_status == kKyStreamDone) {
        m_paragraphs = t_ring;
        return kKyStreamDone;
      }
    }
    KyParagraph *t_paragraph = t_status == kKyStreamDone ? KyNew<KyParagraph>() : nullptr;
    if (t_status == kKyStreamDone && t_paragraph == nullptr) t_status = kKyStreamError;
    if (t_paragraph != nullptr) {
      t_paragraph->setparent(m_container);
      t_status = t_paragraph->load(p_stream, p_version, t_tag == kTagParagraphWithAttributes);
    }
    if (t_status != kKyStreamDone) {
      delete t_paragraph;
      KyParagraphRingDestroy(t_ring);
      return t_status;
    }
    t_paragraph->appendto(t_ring);
  }
}

KySharedData *KyStyledTextPickle(KyObject *p_parent, KyParagraph *p_ring) {
  if (p_ring == nullptr) return nullptr;
  std::unique_ptr<KyStyledText> t_holder(KyNew<KyStyledText>());
  if (t_holder == nullptr) {
    KyParagraphRingDestroy(p_ring);
    return nullptr;
  }
  t_holder->setparent(p_parent);
  HolderAttributes t_attributes(t_holder.get());
  KyParagraphRingForEach(p_ring, [&t_attributes](KyParagraph *p) { p->setparent(&t_attributes); });
  t_holder->setparagraphs(p_ring);
  return KyObjectPickle(t_holder.get(), 0);
}

bool KyStyledTextUnpickle(KySharedData *p_styles, KyObject *p_parent, KyField *p_field, KyParagraph *&r_ring) {
  r_ring = nullptr;
  KyUnpickledObjects t_objects;
  if (p_styles == nullptr || !KyObjectUnpickle(p_styles, p_parent, t_objects) || t_objects.count() != 1)
    return false;
  KyStyledText *t_holder = dynamic_cast<KyStyledText *>(t_objects.get(0));
  if (t_holder == nullptr) return false;
  r_ring = t_holder->takeparagraphs(p_field);
  return true;
}
