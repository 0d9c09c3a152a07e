// The pixel work of painting on premultiplied bitmaps: the bucket's
// coverage (an exact-match scanline fill whose pending spans sit in a
// table of fixed size), coverage masks stamped from a tool image and put
// on the bitmap as paint or as transparency, and quarter turns.
//
// Masks are one byte a pixel, stride = the bitmap's width. Paints are
// premultiplied: a colour word, or a tile raster repeated from the
// bitmap's origin.
#ifndef KY_IMAGES_PAINT_PIXELS_H
#define KY_IMAGES_PAINT_PIXELS_H

#include <cstdint>

#include "core/screen_types.h"
#include "graphics/bitmap.h"

// The bucket's table of pending spans.
enum : uint32_t { kKyPaintFillSpanLimit = 4096 };

// Sets to 255 every mask byte 4-connected to (x, y) whose pixel equals the
// pixel at (x, y) exactly. False when the span table filled up and spans
// were left unfollowed (what was reached stays set); true otherwise.
bool KyPaintFillMask(const KyBitmap *p_bitmap, int32_t p_x, int32_t p_y, uint8_t *x_mask);

struct KyPaintSource {
  uint32_t color;           // premultiplied, used without a tile
  const KyBitmap *tile;     // premultiplied, or null
};

// Paints the source through the mask over the rectangle (clipped to the
// bitmap), source over, the mask byte as coverage.
void KyPaintApplyMask(KyBitmap *x_bitmap, const uint8_t *p_mask, const KyRectangle &p_area,
                      const KyPaintSource &p_source);
// Removes the coverage: each pixel is scaled by 255 - mask.
void KyPaintClearMask(KyBitmap *x_bitmap, const uint8_t *p_mask, const KyRectangle &p_area);

// The alpha of a premultiplied stamp raster (w x h words) maxed into the
// mask with its top-left at (x, y), clipped to the mask's width x height.
// Answers the rectangle touched (empty when none).
KyRectangle KyPaintStampMask(uint8_t *x_mask, uint32_t p_width, uint32_t p_height, const uint32_t *p_stamp,
                             uint32_t p_stamp_stride, uint32_t p_stamp_width, uint32_t p_stamp_height, int32_t p_x,
                             int32_t p_y);

// Calls p_visit(x, y) at every point of the Bresenham line, both ends in.
template <typename F>
void KyPaintLinePoints(int32_t p_x1, int32_t p_y1, int32_t p_x2, int32_t p_y2, F p_visit) {
  const int32_t t_dx = p_x2 > p_x1 ? p_x2 - p_x1 : p_x1 - p_x2;
  const int32_t t_dy = p_y2 > p_y1 ? p_y1 - p_y2 : p_y2 - p_y1;
  const int32_t t_sx = p_x1 < p_x2 ? 1 : -1;
  const int32_t t_sy = p_y1 < p_y2 ? 1 : -1;
  int32_t t_error = t_dx + t_dy;
  for (;;) {
    p_visit(p_x1, p_y1);
    if (p_x1 == p_x2 && p_y1 == p_y2) return;
    const int32_t t_twice = 2 * t_error;
    if (t_twice >= t_dy) {
      t_error += t_dy;
      p_x1 += t_sx;
    }
    if (t_twice <= t_dx) {
      t_error += t_dx;
      p_y1 += t_sy;
    }
  }
}

// A new bitmap turned counter-clockwise by p_quarters x 90 degrees (any
// count; the turn by 90 sends (x, y) to (y, width - 1 - x)); flags kept.
bool KyPaintRotateQuarters(const KyBitmap *p_bitmap, uint32_t p_quarters, KyBitmap *&r_bitmap);

// The box of pixels whose alpha is above 0; empty (width 0) when none.
KyRectangle KyPaintOpaqueBounds(const KyBitmap *p_bitmap);

#endif
