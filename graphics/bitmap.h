// KyBitmap: the engine's plain bitmap, as the screen hands out snapshots and
// the pixel services convert for other programs. 32 bits a pixel in the
// graphics library's layout (alpha in the top byte, then red, green, blue;
// premultiplied unless a caller says otherwise), rows of `stride` bytes,
// top row first. The flags record what the pixels hold once
// KyBitmapCheckTransparency has looked at them.
//
// A bitmap made by KyBitmapCreate owns its pixels and is freed with
// KyBitmapDestroy; one from KyBitmapFromRaster only views pixels someone
// else owns and is freed with KyBitmapDestroy too (the pixels stay).
#ifndef KY_GRAPHICS_BITMAP_H
#define KY_GRAPHICS_BITMAP_H

#include <cstdint>

#include "graphics/gfx_pixels.h"

struct KyBitmap {
  uint32_t width;
  uint32_t height;
  uint32_t stride;
  uint32_t *pixels;
  // Some alpha below 255; some alpha strictly between 0 and 255.
  uint8_t has_transparency;
  uint8_t has_alpha;
  // The pixels are the bitmap's own.
  bool owns_pixels;
};

// A new bitmap of cleared (transparent black) pixels; false when the size
// overflows or memory runs out. A size of 0 gives a bitmap without pixels.
bool KyBitmapCreate(uint32_t p_width, uint32_t p_height, KyBitmap *&r_bitmap);
// Null allowed.
void KyBitmapDestroy(KyBitmap *p_bitmap);
// A record over the raster's pixels (formats 0 to 2), without copying.
bool KyBitmapFromRaster(const KyGfxRaster &p_raster, KyBitmap *&r_bitmap);
// The bitmap's pixels as a raster, premultiplied or not as the caller knows.
KyGfxRaster KyBitmapGetRaster(const KyBitmap *p_bitmap, bool p_premultiplied);

inline uint32_t *KyBitmapRow(const KyBitmap *p_bitmap, uint32_t p_y) {
  return reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(p_bitmap->pixels) + p_y * p_bitmap->stride);
}

void KyBitmapSetAllAlpha(KyBitmap *p_bitmap, uint8_t p_alpha);
// Sets both flags from the pixels.
void KyBitmapCheckTransparency(KyBitmap *p_bitmap);
// Divides the colour channels by alpha, rounded (alpha 0 gives 0).
void KyBitmapUnpremultiply(KyBitmap *p_bitmap);
// The pixel, false outside the bitmap.
bool KyBitmapReadPixel(const KyBitmap *p_bitmap, int32_t p_x, int32_t p_y, uint32_t &r_pixel);

// One premultiplied pixel made straight (alpha 0 gives 0).
uint32_t KyBitmapUnpremultiplyPixel(uint32_t p_pixel);

#endif
