// What every fuzz target that builds paragraphs checks of each: its runs
// tile its text (the first at 0, each where the one before ends, the last
// at the length) and UTF-16 runs hold whole units. Aborts otherwise.
#ifndef KY_TESTS_FUZZ_PARAGRAPH_CHECK_H
#define KY_TESTS_FUZZ_PARAGRAPH_CHECK_H

#include <cstdint>
#include <cstdlib>

#include "text/block.h"
#include "text/paragraph.h"

inline void KyFuzzCheckTiles(KyParagraph &p_paragraph) {
  KyBlock *t_first = p_paragraph.getruns();
  if (t_first == nullptr) abort();
  uint32_t t_at = 0;
  KyBlock *r = t_first;
  do {
    if (r->getindex() != t_at || (r->isunicode() && (r->getsize() & 1) != 0)) abort();
    t_at = r->getend();
    r = r->next();
  } while (r != t_first);
  if (t_at != p_paragraph.gettextlength()) abort();
}

#endif
