/*
 * Works directly on the 32-bit pixels of a raster, either zeroing a rectangle or cutting the whole
 * raster by an 8-bit mask. Both first intersect their rectangles with the raster, so the row loops
 * need no bounds tests of their own. The cut zeroes everything around the covered part and
 * rewrites the pixels within it.
 */
#include "platform/windows/raster_mask.h"

#include "core/memory.h"

namespace {

uint32_t *RowOf(const KyGfxRaster &p_raster, int32_t p_y) {
  // The stride is in bytes, so it is added before the cast to pixels.
  return reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(p_raster.pixels) + size_t(p_y) * p_raster.stride);
}

void ClearRows(KyGfxRaster &x_raster, int32_t p_x, int32_t p_y, int32_t p_width, int32_t p_height) {
  // Callers pass empty strips freely, such as the one above a mask that starts at row 0.
  if (p_width <= 0 || p_height <= 0) return;
  for (int32_t y = p_y; y < p_y + p_height; y++) KyMemoryClear(RowOf(x_raster, y) + p_x, size_t(p_width) * 4);
}

}  // namespace

void KyWindowsRasterClearRect(KyGfxRaster &x_raster, const KyGfxIntegerRectangle &p_rect) {
  KyGfxIntegerRectangle t_part = KyGfxIntegerRectangleIntersection(
      p_rect, {0, 0, int32_t(x_raster.width), int32_t(x_raster.height)});
  ClearRows(x_raster, t_part.x, t_part.y, t_part.width, t_part.height);
}

void KyWindowsRasterApplyMask(KyGfxRaster &x_raster, const KyGfxRaster &p_mask, int32_t p_offset_x,
                              int32_t p_offset_y) {
  int32_t t_width = int32_t(x_raster.width), t_height = int32_t(x_raster.height);
  KyGfxIntegerRectangle t_inside = KyGfxIntegerRectangleIntersection(
      {0, 0, t_width, t_height}, {p_offset_x, p_offset_y, int32_t(p_mask.width), int32_t(p_mask.height)});
  x_raster.format = kKyGfxRasterFormatPremultiplied;
  if (t_inside.width <= 0 || t_inside.height <= 0) {
    ClearRows(x_raster, 0, 0, t_width, t_height);
    return;
  }
  int32_t t_right = t_inside.x + t_inside.width, t_bottom = t_inside.y + t_inside.height;
  ClearRows(x_raster, 0, 0, t_width, t_inside.y);
  ClearRows(x_raster, 0, t_bottom, t_width, t_height - t_bottom);
  for (int32_t y = t_inside.y; y < t_bottom; y++) {
    uint32_t *t_row = RowOf(x_raster, y);
    const uint8_t *t_mask = static_cast<const uint8_t *>(p_mask.pixels) + size_t(y - p_offset_y) * p_mask.stride;
    KyMemoryClear(t_row, size_t(t_inside.x) * 4);
    KyMemoryClear(t_row + t_right, size_t(t_width - t_right) * 4);
    for (int32_t x = t_inside.x; x < t_right; x++) {
      // With an offset of -3, column 0 reads mask byte 3.
      uint32_t t_m = t_mask[x - p_offset_x];
      // The pixel's old alpha is dropped and m takes its place: 0xFF804020 with m = 128 becomes
      // 0x80402010.
      t_row[x] = (KyGfxPixelScale(t_row[x], t_m) & 0x00FFFFFFu) | (t_m << 24);
    }
  }
}
