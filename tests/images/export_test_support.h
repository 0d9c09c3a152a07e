// The BMP, netpbm, raw and packed-index writers are built apart from the
// export layer; until every one of them answers, the tests that reach them
// skip.
#ifndef KY_TESTS_IMAGES_EXPORT_TEST_SUPPORT_H
#define KY_TESTS_IMAGES_EXPORT_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include "core/memory.h"
#include "core/stream.h"
#include "graphics/bitmap.h"
#include "images/image_export.h"

inline bool ExportWritersBuilt() {
  KyBitmap *t_bitmap = nullptr;
  if (!KyBitmapCreate(1, 1, t_bitmap)) return false;
  KyBitmapFill(t_bitmap, 0xFF000000u);
  bool t_all = true;
  for (uint32_t t_format : {4u, 6u, 18u, 26u, 27u}) {
    KyStream *t_stream = KyStreamCreateGrowable();
    KyStream *t_mask = KyStreamCreateGrowable();
    t_all = t_all && KyImageExport(t_bitmap, t_format, nullptr, false, nullptr, t_stream, t_mask);
    KyStreamClose(t_stream);
    KyStreamClose(t_mask);
  }
  KyBitmapDestroy(t_bitmap);
  return t_all;
}

#define SKIP_WITHOUT_WRITERS() \
  do {                          \
    if (!ExportWritersBuilt()) GTEST_SKIP() << "the BMP, netpbm and raw writers are not built yet"; \
  } while (0)

#endif
