// htmlText on arbitrary bytes: the reader must build a ring whose
// paragraphs keep their runs tiled and within the paragraph limit, and the
// paragraph walk over it must hand out slices inside the paragraphs.
#include <cstdint>
#include <cstdlib>

#include "core/names.h"
#include "interchange_check.h"
#include "text/field.h"
#include "text/paragraph_ring.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool s_ready = KyNameTableInitialize() && KyNamesInitialize();
  if (!s_ready || size > 0x40000u) return 0;
  KyField t_field;
  KyParagraph *t_ring =
      t_field.importhtml(KyStringSliceMake(reinterpret_cast<const char *>(data), static_cast<uint32_t>(size)));
  if (t_ring == nullptr) abort();
  KyInterchangeCheckRing(t_field, t_ring);
  KyParagraphRingDestroy(t_ring);
  return 0;
}
