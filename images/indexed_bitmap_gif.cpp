// The indexed form the GIF writer takes: the exact conversion when the
// bitmap allows it, else the bitmap mapped onto the standard palette.
#include "core/color_names.h"
#include "images/indexed_bitmap.h"
#include "images/pixel_algorithms.h"

bool KyBitmapToIndexedForGif(const KyBitmap *p_bitmap, bool p_dither, KyIndexedBitmap *&r_indexed) {
  if (KyBitmapToIndexed(p_bitmap, r_indexed)) return true;
  // 255 standard colours leave index 255 for the transparent entry.
  KyColor t_palette[255];
  for (uint32_t i = 0; i < 255; i++) KyScreenGetStandardColor(i, t_palette[i]);
  return KyBitmapDither(p_bitmap, t_palette, 255, p_dither, true, r_indexed);
}
