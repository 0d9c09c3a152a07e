// Walking and freeing a ring of paragraphs given by its head.
#ifndef KY_TEXT_PARAGRAPH_RING_H
#define KY_TEXT_PARAGRAPH_RING_H

#include "text/paragraph.h"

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

inline void KyParagraphRingDestroy(KyParagraph *p_ring) {
  while (p_ring != nullptr) delete p_ring->remove(p_ring);
}

#endif
