// The checks the text interchange fuzz targets share: every paragraph of a
// ring tiles its text with its runs within the length limit, and a walk
// with every flag hands out only slices inside the paragraph it visits.
#ifndef KY_TESTS_FUZZ_INTERCHANGE_CHECK_H
#define KY_TESTS_FUZZ_INTERCHANGE_CHECK_H

#include <cstdlib>

#include "paragraph_check.h"
#include "text/field.h"
#include "text/paragraph.h"
#include "text/text_interchange.h"

inline bool KyInterchangeCheckSlice(void *, uint32_t p_kind, KyTextExportRecord &p_record) {
  if (p_kind != kKyExportKindNativeRun && p_kind != kKyExportKindUnicodeRun) return true;
  const char *t_text = p_record.paragraph->peektext();
  const uint32_t t_length = p_record.paragraph->gettextlength();
  if (p_record.text < t_text || p_record.text + p_record.length > t_text + t_length) abort();
  if (p_kind == kKyExportKindUnicodeRun && (p_record.length & 1) != 0) abort();
  return true;
}

inline void KyInterchangeCheckRing(KyField &p_field, KyParagraph *p_ring) {
  KyParagraph *p = p_ring;
  do {
    if (p->gettextlength() > kKyParagraphMaxLength) abort();
    KyFuzzCheckTiles(*p);
    p = p->next();
  } while (p != p_ring);
  p_field.exportparagraphs(0x7D, p_ring, 0, kKyExportWholeEnd, KyInterchangeCheckSlice, nullptr);
  p_field.exportparagraphs(0x3D, p_ring, 3, 40, KyInterchangeCheckSlice, nullptr);
}

#endif
