// Screen snapshots are read from the graphics layer's bitmaps
// (core/color_names.h).
#include "graphics/bitmap.h"
#include "program/seams/program_seams.h"

bool KyProgramBitmapPixels::readpixel(KyBitmap *p_bitmap, int32_t p_x, int32_t p_y, uint32_t &r_pixel) {
  return KyBitmapReadPixel(p_bitmap, p_x, p_y, r_pixel);
}

void KyProgramBitmapPixels::free(KyBitmap *p_bitmap) { KyBitmapDestroy(p_bitmap); }
