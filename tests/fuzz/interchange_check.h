// The checks the text interchange fuzz targets share: every paragraph of a
// ring tiles its text with its runs within the length limit, and a walk
// with every flag hands out only slices inside the paragraph it visits.
#ifndef KY_TESTS_FUZZ_INTERCHANGE_CHECK_H
#define KY_TESTS_FUZZ_INTERCHANGE_CHECK_H

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/eval_context.h"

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

// The ring becomes the field's text; what the exporter writes must read
// back, and once read back write the same form again. (The first writing
// may differ: a reader can join what arrived as separate runs, and a base
// character then joins its combining marks in one UTF-16 run.)
template <typename Export, typename Import>
void KyInterchangeCheckRoundTrip(KyField &p_field, KyParagraphRing p_ring, Export p_export, Import p_import) {
  if (!p_field.replaceparagraphs(0, std::move(p_ring))) abort();
  KyEvalContext t_first;
  if (!p_export(t_first)) abort();
  KyParagraphRing t_again = p_import(t_first.getstring());
  if (t_again.empty()) abort();
  KyInterchangeCheckRing(p_field, t_again.head());
  if (!p_field.replaceparagraphs(0, std::move(t_again))) abort();
  KyEvalContext t_second;
  if (!p_export(t_second)) abort();
  KyParagraphRing t_third = p_import(t_second.getstring());
  if (t_third.empty() || !p_field.replaceparagraphs(0, std::move(t_third))) abort();
  t_first.takevalue(t_second);
  if (!p_export(t_second)) abort();
  const KyStringSlice a = t_first.getstring(), b = t_second.getstring();
  if (a.length != b.length || (a.length != 0 && memcmp(a.chars, b.chars, a.length) != 0)) {
    fprintf(stderr, "written:\n%.*s\nread back and written:\n%.*s\n", int(a.length), a.chars, int(b.length), b.chars);
    abort();
  }
}

#endif
