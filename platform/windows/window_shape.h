// KyWindowShape: a stack window's shape, made from its window-shape image.
// An image with only opaque and fully transparent pixels gives a region
// (the window is cut to it with the X shape extension); one with partial
// alpha keeps its alpha as a mask, and the window then needs a visual with
// alpha; an opaque image gives no shape at all.
#ifndef KY_PLATFORM_WINDOWS_WINDOW_SHAPE_H
#define KY_PLATFORM_WINDOWS_WINDOW_SHAPE_H

#include <cstdint>
#include <memory>

#include "core/memory.h"
#include "graphics/bitmap.h"
#include "graphics/gfx_pixels.h"
#include "objects/stack_view.h"

enum : uint32_t { kKyWindowShapeIsRegion = 0x1 };

struct KyWindowShape {
  KyWindowShape() = default;
  KyWindowShape(const KyWindowShape &) = delete;
  KyWindowShape &operator=(const KyWindowShape &) = delete;

  bool isregion() const { return (flags & kKyWindowShapeIsRegion) != 0; }
  // The alpha rows as an 8-bit raster (format 3); pixels null without.
  KyGfxRaster maskraster() const;

  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t flags = 0;
  // Bytes a row of the alpha mask: the width rounded up to 4.
  uint32_t stride = 0;
  KyOwnedBlock<uint8_t> alpha;
  // The window's pixels, window coordinates, with a region shape.
  KyOwnedGfxRegion region;
};

// The region of the pixels whose alpha is not 0, one rectangle a run of a
// row, collected 2000 at a time; null for an image without pixels or when
// out of memory.
KyOwnedGfxRegion KyWindowsCreateWindowShape(const KyGfxRaster &p_image);

// The shape a premultiplied bitmap gives (its transparency flags are set on
// the way); null for an opaque bitmap or when out of memory.
std::unique_ptr<KyWindowShape> KyWindowsWindowShapeFromImage(KyBitmap *p_bitmap);

#endif
