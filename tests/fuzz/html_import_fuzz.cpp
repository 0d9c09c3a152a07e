// htmlText on arbitrary bytes: the reader must build a ring whose
// paragraphs keep their runs tiled and within the paragraph limit, and the
// paragraph walk over it must hand out slices inside the paragraphs, and
// what the writer makes of it must read back to the same writing.
#include <cstdint>
#include <cstdlib>

#include "core/names.h"
#include "interchange_check.h"
#include "text/field.h"
#include "program/wiring.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool s_ready = KyNameTableInitialize() && KyNamesInitialize() && (KyProgramWire(), true);
  if (!s_ready || size > 0x40000u) return 0;
  KyField t_field;
  KyParagraphRing t_ring =
      t_field.importhtml(KyStringSliceMake(reinterpret_cast<const char *>(data), static_cast<uint32_t>(size)));
  if (t_ring.empty()) abort();
  KyInterchangeCheckRing(t_field, t_ring.head());
  KyInterchangeCheckRoundTrip(
      t_field, std::move(t_ring), [&](KyEvalContext &r_text) { return t_field.exportcardhtml(0, r_text, 0, kKyExportWholeEnd, false); },
      [&](const KyStringSlice &p_text) { return t_field.importhtml(p_text); });
  return 0;
}
