// Owned rings of paragraphs, and walking a ring given by its head.
#ifndef KY_TEXT_PARAGRAPH_RING_H
#define KY_TEXT_PARAGRAPH_RING_H

#include "core/ring.h"
#include "text/paragraph.h"

// Paragraphs built or copied before a field or holder takes them.
using KyParagraphRing = KyRing<KyParagraph>;

// Calls p_do for each paragraph; p_do may take the one it is given out.
template <typename F>
void KyParagraphRingForEach(KyParagraph *p_ring, F p_do) {
  if (p_ring == nullptr) return;
  KyParagraph *t_paragraph = p_ring;
  do {
    KyParagraph *t_next = t_paragraph->next();
    p_do(t_paragraph);
    t_paragraph = t_next;
  } while (t_paragraph != p_ring);
}

// Copies of every paragraph of the ring given by its head, in order; empty
// when it is empty or memory runs out.
inline KyParagraphRing KyParagraphRingCopy(const KyParagraph *p_ring) {
  KyParagraphRing t_copy;
  if (p_ring == nullptr) return t_copy;
  const KyParagraph *p = p_ring;
  do {
    std::unique_ptr<KyParagraph> t_paragraph = KyMakeOwned<KyParagraph>(*p);
    if (t_paragraph == nullptr) return KyParagraphRing();
    t_copy.append(std::move(t_paragraph));
    p = p->next();
  } while (p != p_ring);
  return t_copy;
}

// For KY_ASSERT: the ring closes (each paragraph is its successor's
// predecessor) and every paragraph names p_parent as its container; a text
// that ends up with a stranger's paragraph asks the wrong field for fonts
// and widths.
inline bool KyParagraphRingIsSound(const KyParagraph *p_ring, const KyTextContainer *p_parent) {
  if (p_ring == nullptr) return true;
  const KyParagraph *p = p_ring;
  do {
    if (p->next() == nullptr || p->next()->prev() != p || p->getparent() != p_parent) return false;
    p = p->next();
  } while (p != p_ring);
  return true;
}

// For KY_ASSERT: p_paragraph is null or one of the ring's.
inline bool KyParagraphRingHolds(const KyParagraph *p_ring, const KyParagraph *p_paragraph) {
  if (p_paragraph == nullptr) return true;
  if (p_ring == nullptr) return false;
  const KyParagraph *p = p_ring;
  do {
    if (p == p_paragraph) return true;
    p = p->next();
  } while (p != p_ring);
  return false;
}

#endif
