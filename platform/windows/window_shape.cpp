/*
 * Derives a window's shape from the alpha of its image. The bitmap's transparency flags are worked
 * out first and choose the path: partial alpha is copied row by row into a byte mask, while
 * all-or-nothing alpha becomes a region built from runs of pixels. Either path fails as a whole,
 * so a caller gets a complete shape or null.
 */
#include "platform/windows/window_shape.h"

#include "graphics/gfx_region.h"
#include "platform/windows/growing_array.h"

namespace {

// The region is built batch by batch: one union of 2000 runs is far cheaper
// than 2000 unions of one.
constexpr uint32_t kBatch = 2000;

using RunBatch = KyGrowingArray<KyGfxIntegerRectangle>;

// The stride counts bytes, so the offset is added before the cast to 32-bit pixels.
const uint32_t *ImageRow(const KyGfxRaster &p_image, uint32_t p_y) {
  return reinterpret_cast<const uint32_t *>(static_cast<const uint8_t *>(p_image.pixels) +
                                            size_t(p_y) * p_image.stride);
}

// Empties the batch even when the union fails; CollectRuns gives up then anyway.
bool Flush(RunBatch &x_batch, KyGfxRegion *p_region) {
  bool t_done = KyGfxRegionAddRects(p_region, x_batch.data(), x_batch.count());
  x_batch.clear();
  return t_done;
}

// A row with the alphas 0, 255, 255, 0, 9 gives the runs {1, y, 2, 1} and {4, y, 1, 1}: even the
// faintest pixel counts as inside.
bool CollectRuns(const KyGfxRaster &p_image, KyGfxRegion *p_region) {
  RunBatch t_batch;
  for (uint32_t y = 0; y < p_image.height; y++) {
    const uint32_t *t_row = ImageRow(p_image, y);
    uint32_t x = 0;
    while (x < p_image.width) {
      while (x < p_image.width && (t_row[x] >> 24) == 0) x++;
      uint32_t t_start = x;
      while (x < p_image.width && (t_row[x] >> 24) != 0) x++;
      // The rest of the row was transparent; without this an empty run would be appended.
      if (x == t_start) continue;
      if (!t_batch.append({int32_t(t_start), int32_t(y), int32_t(x - t_start), 1})) return false;
      if (t_batch.count() == kBatch && !Flush(t_batch, p_region)) return false;
    }
  }
  return Flush(t_batch, p_region);
}

}  // namespace

KyGfxRaster KyWindowShape::maskraster() const {
  return KyGfxRaster{kKyGfxRasterFormatAlpha, width, height, stride, alpha.get()};
}

KyOwnedGfxRegion KyWindowsCreateWindowShape(const KyGfxRaster &p_image) {
  if (p_image.pixels == nullptr) return nullptr;
  KyGfxRegion *t_made;
  if (!KyGfxRegionCreate(t_made)) return nullptr;
  // Owned from here on, so a failed CollectRuns frees the region.
  KyOwnedGfxRegion t_region(t_made);
  if (!CollectRuns(p_image, t_made)) return nullptr;
  return t_region;
}

namespace {

bool CopyAlpha(const KyGfxRaster &p_image, KyWindowShape &x_shape) {
  // A width of 5 gives a stride of 8; the loop below runs to the stride and sets the 3 padding
  // bytes to 0.
  x_shape.stride = (p_image.width + 3) & ~3u;
  uint8_t *t_bytes;
  if (!KyMemoryAllocate(size_t(x_shape.stride) * p_image.height, t_bytes)) return false;
  x_shape.alpha.reset(t_bytes);
  for (uint32_t y = 0; y < p_image.height; y++) {
    const uint32_t *t_row = ImageRow(p_image, y);
    uint8_t *t_out = t_bytes + size_t(y) * x_shape.stride;
    for (uint32_t x = 0; x < x_shape.stride; x++) t_out[x] = x < p_image.width ? uint8_t(t_row[x] >> 24) : 0;
  }
  return true;
}

}  // namespace

std::unique_ptr<KyWindowShape> KyWindowsWindowShapeFromImage(KyBitmap *p_bitmap) {
  if (p_bitmap == nullptr || p_bitmap->pixels == nullptr || p_bitmap->width == 0 || p_bitmap->height == 0)
    return nullptr;
  KyBitmapCheckTransparency(p_bitmap);
  if (p_bitmap->has_transparency == 0) return nullptr;
  KyGfxRaster t_image = KyBitmapGetRaster(p_bitmap, true);
  std::unique_ptr<KyWindowShape> t_shape = KyMakeOwned<KyWindowShape>();
  if (t_shape == nullptr) return nullptr;
  t_shape->width = t_image.width;
  t_shape->height = t_image.height;
  if (p_bitmap->has_alpha != 0) {
    if (!CopyAlpha(t_image, *t_shape)) return nullptr;
  } else {
    t_shape->flags = kKyWindowShapeIsRegion;
    t_shape->region = KyWindowsCreateWindowShape(t_image);
    if (t_shape->region == nullptr) return nullptr;
  }
  return t_shape;
}
