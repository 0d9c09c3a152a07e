// KyBitmap: the engine's plain bitmap. Every pixel image the runtime edits,
// decodes, encodes or converts passes through it, and the screen hands out
// snapshots in it. 32 bits a pixel, 0xAARRGGBB with straight (not
// premultiplied) alpha; premultiplied pixels occur only transiently, where a
// caller says so. Rows of `stride` bytes, top row first. The two flags are a
// cache: whoever changes pixels sets them knowingly or calls
// KyBitmapCheckTransparency.
//
// A bitmap made by KyBitmapCreate owns its pixels and is freed with
// KyBitmapDestroy; one from KyBitmapFromRaster only views pixels someone
// else owns and is freed with KyBitmapDestroy too (the pixels stay).
#ifndef KY_GRAPHICS_BITMAP_H
#define KY_GRAPHICS_BITMAP_H

#include <cstddef>
#include <cstdint>

#include "core/screen_types.h"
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

// A new bitmap of cleared (transparent black) pixels, both flags false;
// false when the size passes 2^31 bytes or memory runs out (nothing is left
// allocated). A size of 0 gives a bitmap without pixels.
bool KyBitmapCreate(uint32_t p_width, uint32_t p_height, KyBitmap *&r_bitmap);
// Null allowed.
void KyBitmapDestroy(KyBitmap *p_bitmap);
// Same size, pixels and flags; false for null or when memory runs out.
bool KyBitmapCopy(const KyBitmap *p_bitmap, KyBitmap *&r_copy);
// Copies w x h pixels from (sx, sy) of the source to (tx, ty) of the target,
// clipped to both; rescans the target when either has transparency.
void KyBitmapCopyRect(const KyBitmap *p_source, KyBitmap *p_target, int32_t p_sx, int32_t p_sy, int32_t p_tx,
                      int32_t p_ty, int32_t p_width, int32_t p_height);
// A new bitmap of the part of the bitmap under the rectangle (clipped to it).
bool KyBitmapCopySubrect(const KyBitmap *p_bitmap, const KyRectangle &p_rect, KyBitmap *&r_copy);

// Every pixel transparent black; sets has-transparency, keeps has-alpha.
void KyBitmapClear(KyBitmap *p_bitmap);
// The pixels under the rectangle (clipped to the bitmap) transparent black;
// sets has-transparency.
void KyBitmapClearRect(KyBitmap *p_bitmap, const KyRectangle &p_rect);
// Every pixel the value; flags untouched.
void KyBitmapFill(KyBitmap *p_bitmap, uint32_t p_pixel);
// Writes the pixel under every set bit of 1-bit rows (most significant bit
// first, rows p_step bytes apart); flags untouched.
void KyBitmapSetFromMonochromeRows(KyBitmap *p_bitmap, const uint8_t *p_rows, uint32_t p_step, uint32_t p_pixel);

inline uint32_t *KyBitmapRow(const KyBitmap *p_bitmap, uint32_t p_y) {
  return reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(p_bitmap->pixels) +
                                      static_cast<size_t>(p_y) * p_bitmap->stride);
}
// 0 for null or outside the bitmap.
uint32_t KyBitmapGetPixel(const KyBitmap *p_bitmap, uint32_t p_x, uint32_t p_y);
// No bounds test, no flag update.
inline void KyBitmapSetPixel(KyBitmap *p_bitmap, uint32_t p_x, uint32_t p_y, uint32_t p_pixel) {
  KyBitmapRow(p_bitmap, p_y)[p_x] = p_pixel;
}
// The pixel, false outside the bitmap.
bool KyBitmapReadPixel(const KyBitmap *p_bitmap, int32_t p_x, int32_t p_y, uint32_t &r_pixel);

void KyBitmapSetAllAlpha(KyBitmap *p_bitmap, uint8_t p_alpha);
// Recomputes both flags by scanning (stops at the first partial alpha);
// answers the bitmap (null for null).
KyBitmap *KyBitmapCheckTransparency(KyBitmap *p_bitmap);
// has-transparency; false for null.
bool KyBitmapHasTransparency(const KyBitmap *p_bitmap);
// has-transparency, with has-alpha; false for null (r_has_alpha untouched).
bool KyBitmapGetTransparency(const KyBitmap *p_bitmap, bool &r_has_alpha);

// Straight to premultiplied and back, in place; both act only when
// has-transparency is set and leave the flags. Premultiplying rounds
// (c x a / 255 to nearest); unpremultiplying truncates (c x 255 / a).
void KyBitmapPremultiply(KyBitmap *p_bitmap);
void KyBitmapUnpremultiply(KyBitmap *p_bitmap);
// One premultiplied pixel made straight (alpha 0 gives 0).
uint32_t KyBitmapUnpremultiplyPixel(uint32_t p_pixel);

// 1-bit rows and alpha. A set bit makes the pixel's alpha 255 (colour kept),
// a clear bit the whole pixel 0; p_first_bit (0-7, 0 the most significant)
// is where each row starts in its first byte.
void KyMaskRowsToAlpha(uint32_t *x_pixels, uint32_t p_pixel_stride, const uint8_t *p_rows, uint32_t p_row_step,
                       uint32_t p_first_bit, uint32_t p_width, uint32_t p_height);
// A bit is set where alpha > threshold; the unused low bits of a row's last
// byte are clear, bytes past ceil(width / 8) untouched.
void KyAlphaToMaskRows(const uint32_t *p_pixels, uint32_t p_pixel_stride, uint8_t *r_rows, uint32_t p_row_step,
                       uint32_t p_width, uint32_t p_height, uint8_t p_threshold);
void KyBitmapGetMaskRows(const KyBitmap *p_bitmap, uint8_t *r_rows, uint32_t p_row_step, uint8_t p_threshold);
void KyAlphaToBytes(const uint32_t *p_pixels, uint32_t p_pixel_stride, uint8_t *r_plane, uint32_t p_plane_step,
                    uint32_t p_width, uint32_t p_height);
// Bytes of a 1-bit row padded to 4 bytes, as the legacy form and stored
// masks keep them.
inline uint32_t KyMaskRowBytes(uint32_t p_width) { return (((p_width + 7) >> 3) + 3) & ~3u; }

// A record over the raster's pixels (formats 0 to 2), without copying; both
// flags are (format is not opaque).
bool KyBitmapFromRaster(const KyGfxRaster &p_raster, KyBitmap *&r_bitmap);
// The bitmap's pixels in place: opaque format without has-transparency,
// else premultiplied or straight as the caller knows.
KyGfxRaster KyBitmapGetRaster(const KyBitmap *p_bitmap, bool p_premultiplied);

#endif
